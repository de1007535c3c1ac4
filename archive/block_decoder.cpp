#include "archive/block_decoder.h"

#include "archive/huffman.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned endOfSet = 256;
constexpr unsigned firstLengthSymbol = 257;
constexpr unsigned longMatchSymbol = 286;
constexpr unsigned deltaMarkerSymbol = 287;

// Symbols that write nothing (ignored markers, dropped matches) are rare in
// a sound block. Past the input's end the bit reader repeats its last bytes
// forever, so a damaged block could cycle through such symbols without end;
// after this many in one block it is treated as ending there.
constexpr std::uint32_t idleSymbolLimit = 1u << 16;

struct LengthCode {
    std::uint16_t base;
    std::uint8_t extraBits;
};

struct DistanceCode {
    std::uint32_t base;
    std::uint8_t extraBits;
};

// Symbols 257 to 285: lengths 2 to 10 outright, then four bases for each
// extra-bit count 1 to 5. Symbol 286 carries its own 15-bit field.
constexpr std::array<LengthCode, 29> makeLengthCodes() {
    std::array<LengthCode, 29> codes{};
    for (unsigned i = 0; i < 9; ++i) codes[i] = {static_cast<std::uint16_t>(i + 2), 0};
    unsigned base = 11;
    for (unsigned i = 9; i < 29; ++i) {
        const auto extra = static_cast<std::uint8_t>((i - 9) / 4 + 1);
        codes[i] = {static_cast<std::uint16_t>(base), extra};
        base += 1u << extra;
    }
    return codes;
}
constexpr auto lengthCodes = makeLengthCodes();
static_assert(lengthCodes[28].base == 227 && lengthCodes[28].extraBits == 5);

// Symbols 6 to 41: symbol 6 + 2m has base 2^(m+2) + 1, symbol 7 + 2m has
// base 3 * 2^(m+1) + 1, both with m + 1 extra bits; the ranges join up from 5
// to 1,048,576.
constexpr std::array<DistanceCode, 42> makeDistanceCodes() {
    std::array<DistanceCode, 42> codes{};
    for (unsigned d = 6; d < 42; ++d) {
        const unsigned m = (d - 6) / 2;
        const std::uint32_t base = (d % 2 == 0) ? (1u << (m + 2)) + 1 : (3u << (m + 1)) + 1;
        codes[d] = {base, static_cast<std::uint8_t>(m + 1)};
    }
    return codes;
}
constexpr auto distanceCodes = makeDistanceCodes();
static_assert(distanceCodes[41].base + (1u << distanceCodes[41].extraBits) - 1 == 1048576);

// The accumulator of a BitReader, as plain values.
struct BitState {
    std::uint64_t buffer;
    unsigned count;
    const std::uint8_t* pointer;
    const std::uint8_t* end;
};

// The byte-at-a-time refill at the refill buffer's end and past the input's
// end. Takes and returns the state by value so that the caller's copy can
// stay in registers.
[[gnu::noinline]] BitState refillThroughReader(BitReader& reader, BitState state) {
    reader.bitBuffer = state.buffer;
    reader.bitCount = state.count;
    reader.readPointer = state.pointer;
    reader.refill();
    return {reader.bitBuffer, reader.bitCount, reader.readPointer, reader.readEnd};
}

// The accumulator of a BitReader held in locals for the symbol loop: stores
// into the window may alias anything a pointer can reach, so working on the
// reader's own fields would reload them after every byte written.
class LocalBits {
public:
    explicit LocalBits(BitReader& reader)
        : reader_(reader), state_{reader.bitBuffer, reader.bitCount, reader.readPointer,
                                  reader.readEnd} {}
    LocalBits(const LocalBits&) = delete;
    LocalBits& operator=(const LocalBits&) = delete;

    // Makes at least 56 bits valid.
    [[gnu::always_inline]] void refill() {
        if (state_.count >= 56) return;
        if (state_.end - state_.pointer >= 8) [[likely]] {
            std::uint64_t next;
            std::memcpy(&next, state_.pointer, 8);
            if constexpr (std::endian::native == std::endian::big) next = swapBytes(next);
            // Bits above count are zero or the very bits that follow, so
            // or-ing the next eight bytes in is exact.
            state_.buffer |= next << state_.count;
            state_.pointer += (63 - state_.count) >> 3;
            state_.count |= 56;
            return;
        }
        state_ = refillThroughReader(reader_, state_);
    }
    [[gnu::always_inline]] std::uint64_t buffer() const { return state_.buffer; }
    [[gnu::always_inline]] void drop(unsigned n) {
        state_.buffer >>= n;
        state_.count -= n;
    }
    // Takes an n-bit field (n up to 32) from bits made valid by refill.
    [[gnu::always_inline]] std::uint32_t take(unsigned n) {
        const auto value =
            static_cast<std::uint32_t>(state_.buffer & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }
    // Hands the accumulator back to the reader.
    void store() {
        reader_.bitBuffer = state_.buffer;
        reader_.bitCount = state_.count;
        reader_.readPointer = state_.pointer;
    }

private:
    static std::uint64_t swapBytes(std::uint64_t v) {
        v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
        return (v << 32) | (v >> 32);
    }

    BitReader& reader_;
    BitState state_;
};

// Decodes one symbol from bits made valid by refill (at least 16 of them);
// -1 when they match no code.
template <unsigned K, unsigned N>
[[gnu::always_inline]] inline int decode(const HuffmanTable<K, N>& table, LocalBits& bits) {
    const std::uint32_t entry = lookupCode(table, bits.buffer());
    if (entry & huffmanLinkFlag) [[unlikely]]
        return -1;
    bits.drop(entry >> 16);
    return static_cast<int>(entry & 0xFFFF);
}

struct BlockTables {
    LiteralTable literal;
    DistanceTable distance[3];
};

int buildSetTables(const std::uint8_t* set, unsigned alphabets, BlockTables& tables) {
    if (buildTable(std::span(set, literalAlphabetSize), tables.literal.view()) < 0)
        return blockMalformed;
    for (unsigned a = 0; a < alphabets; ++a) {
        const auto lengths = std::span(set + distanceSetOffsets[a], distanceAlphabetSizes[a]);
        if (buildTable(lengths, tables.distance[a].view()) < 0) return blockMalformed;
    }
    return 0;
}

// Copies n bytes from distance back, one byte after the other in effect, so
// an overlapping match repeats its pattern. Needs 0 < distance <= p and
// p + n within the window of windowSize bytes.
inline void copyMatch(std::uint8_t* window, std::size_t windowSize, std::uint32_t p,
                      std::uint32_t distance, std::uint32_t n) {
    std::uint8_t* to = window + p;
    const std::uint8_t* from = to - distance;
    if (distance >= 8) {
        // Each eight-byte piece lies wholly before the position it goes to.
        // With room after the match, the last piece may run over its end:
        // those bytes are rewritten by whatever comes next, or never used.
        if (p + std::size_t{n} + 8 <= windowSize) {
            std::uint8_t* const end = to + n;
            do {
                std::memcpy(to, from, 8);
                to += 8;
                from += 8;
            } while (to < end);
            return;
        }
        for (; n >= 8; n -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
    } else if (distance == 1) {
        std::memset(to, *from, n);
        return;
    }
    for (; n > 0; --n) *to++ = *from++;
}

// Adds each marked region onto itself d bytes back, in recording order. The
// last region ends at the block's end, but only produced bytes are touched.
void applyDelta(std::uint8_t* window, std::uint32_t produced_end, std::uint32_t block_end,
                const DeltaMarkers& markers) {
    const auto count = static_cast<std::uint32_t>(markers.deltaMarkerCount);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t marker = markers.deltaMarkers[i];
        const std::uint32_t d = (marker >> 24) & 7;
        if (d == 0) continue;
        const std::uint32_t start = std::max(marker & 0xFFFFFF, d);
        std::uint32_t end = i + 1 < count ? (markers.deltaMarkers[i + 1] & 0xFFFFFF) : block_end;
        end = std::min(end, produced_end);
        for (std::uint32_t x = start; x < end; ++x)
            window[x] = static_cast<std::uint8_t>(window[x] + window[x - d]);
    }
}

} // namespace

int decodeBlock(BitReader& reader, std::span<std::uint8_t> window, std::uint32_t h, std::uint32_t u,
                DeltaMarkers* markers) {
    if (std::uint64_t{h} + u > window.size()) return blockMalformed;
    if (markers) markers->deltaMarkerCount = 0;

    const std::uint32_t type = reader.readBits(2);
    if (type == 0) return blockMalformed;
    const std::uint32_t setCount = reader.readBits(6);
    // The default set has no lengths for distance alphabet 2, which type 3
    // needs for every length-3 match.
    if (type == 3 && setCount == 0) return blockMalformed;
    const unsigned setSize = type == 3 ? longSetSize : shortSetSize;
    const std::size_t setBytes = setCount ? std::size_t{setCount} * setSize : shortSetSize;
    std::unique_ptr<std::uint8_t[]> sets(new (std::nothrow) std::uint8_t[setBytes]);
    if (!sets) return blockOutOfMemory;
    if (int rc = readCodeLengths(reader, setSize, setCount, h + u, std::span(sets.get(), setBytes));
        rc < 0)
        return rc;

    BlockTables tables;
    std::uint8_t* const w = window.data();
    std::uint32_t p = h;
    const std::uint32_t e = h + u;
    std::uint32_t setsLeft = std::max<std::uint32_t>(setCount, 1);
    const std::uint8_t* nextSet = sets.get();
    std::uint32_t lastDistance = 0;
    std::uint32_t previousDistance = 0;
    std::uint32_t idleSymbols = 0;

    // The first set's tables, built only when the block is to produce
    // anything (an empty block decodes no symbol, so its lengths are never
    // put to use); later sets take over at symbol 256.
    if (p < e) {
        if (buildSetTables(nextSet, type, tables) < 0) return blockMalformed;
        nextSet += setSize;
        --setsLeft;
    }

    LocalBits bits(reader);
    while (p < e) {
        // At most 16 code bits and 15 extra bits before the next refill.
        bits.refill();
        const int symbol = decode(tables.literal, bits);
        if (symbol < 0) break;
        if (symbol < 256) {
            w[p++] = static_cast<std::uint8_t>(symbol);
            // Two more codes of at most 16 bits fit the 40 bits left; take
            // them here while they are literals.
            for (int more = 0; more < 2 && p < e; ++more) {
                const std::uint32_t entry = lookupCode(tables.literal, bits.buffer());
                if ((entry & huffmanLinkFlag) || (entry & 0xFFFF) >= 256) break;
                bits.drop(entry >> 16);
                w[p++] = static_cast<std::uint8_t>(entry);
            }
            continue;
        }
        if (symbol == endOfSet) {
            // The next set takes over when there is more to produce.
            if (p >= e || setsLeft == 0) break;
            if (buildSetTables(nextSet, type, tables) < 0) return blockMalformed;
            nextSet += setSize;
            --setsLeft;
            continue;
        }
        if (symbol == deltaMarkerSymbol) {
            const std::uint32_t d = bits.take(3);
            if (!markers) {
                if (++idleSymbols > idleSymbolLimit) break;
                continue;
            }
            if (markers->deltaMarkerCount >= static_cast<std::int32_t>(maxDeltaMarkers))
                return blockMalformed;
            markers->deltaMarkers[markers->deltaMarkerCount++] = p | (d << 24);
            continue;
        }
        std::uint32_t length;
        if (symbol == longMatchSymbol) {
            length = 259 + bits.take(15);
        } else {
            const LengthCode& code = lengthCodes[symbol - firstLengthSymbol];
            length = code.base + bits.take(code.extraBits);
        }
        unsigned alphabet = 0;
        if (length == 2) {
            // Type 1 builds no table for alphabet 1, which length-2 matches use.
            if (type == 1) return blockMalformed;
            alphabet = 1;
        } else if (length == 3 && type == 3) {
            alphabet = 2;
        }
        // At most 16 code bits and 18 extra bits.
        bits.refill();
        const int distanceSymbol = decode(tables.distance[alphabet], bits);
        if (distanceSymbol < 0) break;
        std::uint32_t distance;
        if (distanceSymbol == 0) {
            distance = lastDistance;
        } else if (distanceSymbol == 1) {
            distance = previousDistance;
            std::swap(lastDistance, previousDistance);
        } else if (distanceSymbol <= 5) {
            distance = static_cast<std::uint32_t>(distanceSymbol) - 1;
        } else {
            const DistanceCode& code = distanceCodes[distanceSymbol];
            distance = code.base + bits.take(code.extraBits);
            previousDistance = lastDistance;
            lastDistance = distance;
        }
        // A match that reaches before the window start, or a repeat distance
        // that was never set, would copy bytes nobody produced: drop it.
        if (distance == 0 || distance > p) {
            if (++idleSymbols > idleSymbolLimit) break;
            continue;
        }
        const std::uint32_t n = std::min(length, e - p);
        copyMatch(w, window.size(), p, distance, n);
        p += n;
    }
    bits.store();

    if (markers) applyDelta(w, p, e, *markers);
    return static_cast<int>(p - h);
}

void undoDelta(std::span<std::uint8_t> window, std::uint32_t contentLength, std::uint32_t k,
               const DeltaMarkers& markers) {
    const std::uint32_t c = std::min<std::uint64_t>(contentLength, window.size());
    const std::uint32_t r = c > k ? c - k : 0;
    std::uint8_t* const w = window.data();
    for (std::int32_t i = markers.deltaMarkerCount - 1; i >= 0; --i) {
        const std::uint32_t marker = markers.deltaMarkers[static_cast<std::size_t>(i)];
        const std::uint32_t position = marker & 0xFFFFFF;
        const std::uint32_t d = (marker >> 24) & 7;
        if (d == 0) continue;
        std::uint32_t end = i + 1 < markers.deltaMarkerCount
                                ? (markers.deltaMarkers[static_cast<std::size_t>(i) + 1] & 0xFFFFFF)
                                : c;
        end = std::min(end, c);
        const std::uint32_t start = std::max({position, r, d});
        for (std::uint32_t x = end; x > start; --x)
            w[x - 1] = static_cast<std::uint8_t>(w[x - 1] - w[x - 1 - d]);
        if (position <= r) break;
    }
}
