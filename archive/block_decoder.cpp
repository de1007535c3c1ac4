// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/block_decoder.h"

#include "archive/huffman.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Symbols that write nothing (ignored markers, dropped matches) are rare in
// a sound block. Past the input's end the bit reader repeats its last bytes
// forever, so a damaged block could cycle through such symbols without end;
// after this many in one block it is treated as ending there.
constexpr std::uint32_t kIdleSymbolLimit = 1u << 16;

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
    if (entry & kHuffmanLinkFlag) [[unlikely]]
        return -1;
    bits.drop(entry >> 16);
    return static_cast<int>(entry & 0xFFFF);
}

struct BlockTables {
    LiteralTable literal;
    DistanceTable distance[3];
};

int buildSetTables(const std::uint8_t* set, unsigned alphabets, BlockTables& tables) {
    if (buildTable(std::span(set, kLiteralAlphabetSize), tables.literal.view()) < 0)
        return kImpMalformed;
    for (unsigned a = 0; a < alphabets; ++a) {
        const auto lengths = std::span(set + kDistanceSetOffsets[a], kDistanceAlphabetSizes[a]);
        if (buildTable(lengths, tables.distance[a].view()) < 0) return kImpMalformed;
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
        const std::uint32_t d = deltaMarkerDistance(marker);
        if (d == 0) continue;
        const std::uint32_t start = std::max(deltaMarkerPosition(marker), d);
        std::uint32_t end =
            i + 1 < count ? deltaMarkerPosition(markers.deltaMarkers[i + 1]) : block_end;
        end = std::min(end, produced_end);
        for (std::uint32_t x = start; x < end; ++x)
            window[x] = static_cast<std::uint8_t>(window[x] + window[x - d]);
    }
}

} // namespace

int decodeBlock(BitReader& reader, std::span<std::uint8_t> window, std::uint32_t h, std::uint32_t u,
                DeltaMarkers* markers) {
    if (std::uint64_t{h} + u > window.size()) return kImpMalformed;
    if (markers) markers->deltaMarkerCount = 0;

    const std::uint32_t type = reader.readBits(kBlockTypeBits);
    if (type == 0) return kImpMalformed;
    const std::uint32_t setCount = reader.readBits(kSetCountBits);
    // The default set has no lengths for distance alphabet 2, which type 3
    // needs for every length-3 match.
    if (type == 3 && setCount == 0) return kImpMalformed;
    const unsigned setSize = type == 3 ? kLongSetSize : kShortSetSize;
    const std::size_t setBytes = setCount ? std::size_t{setCount} * setSize : kShortSetSize;
    std::unique_ptr<std::uint8_t[]> sets(new (std::nothrow) std::uint8_t[setBytes]);
    if (!sets) return kImpOutOfMemory;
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
    // put to use); later sets take over at the end-of-set symbol.
    if (p < e) {
        if (buildSetTables(nextSet, type, tables) < 0) return kImpMalformed;
        nextSet += setSize;
        --setsLeft;
    }

    LocalBits bits(reader);
    while (p < e) {
        // At most 16 code bits and 15 extra bits before the next refill.
        bits.refill();
        const int symbol = decode(tables.literal, bits);
        if (symbol < 0) break;
        if (symbol < static_cast<int>(kEndOfSetSymbol)) {
            w[p++] = static_cast<std::uint8_t>(symbol);
            // Two more codes of at most 16 bits fit the 40 bits left; take
            // them here while they are literals.
            for (int more = 0; more < 2 && p < e; ++more) {
                const std::uint32_t entry = lookupCode(tables.literal, bits.buffer());
                if ((entry & kHuffmanLinkFlag) || (entry & 0xFFFF) >= kEndOfSetSymbol) break;
                bits.drop(entry >> 16);
                w[p++] = static_cast<std::uint8_t>(entry);
            }
            continue;
        }
        if (symbol == kEndOfSetSymbol) {
            // The next set takes over when there is more to produce.
            if (p >= e || setsLeft == 0) break;
            if (buildSetTables(nextSet, type, tables) < 0) return kImpMalformed;
            nextSet += setSize;
            --setsLeft;
            continue;
        }
        if (symbol == kDeltaMarkerSymbol) {
            const std::uint32_t d = bits.take(kDeltaDistanceBits);
            if (!markers) {
                if (++idleSymbols > kIdleSymbolLimit) break;
                continue;
            }
            if (markers->deltaMarkerCount >= static_cast<std::int32_t>(kMaxDeltaMarkers))
                return kImpMalformed;
            markers->deltaMarkers[markers->deltaMarkerCount++] = packDeltaMarker(p, d);
            continue;
        }
        std::uint32_t length;
        if (symbol == kLongMatchSymbol) {
            length = kLongMatchBase + bits.take(kLongMatchBits);
        } else {
            const LengthCode& code = kLengthCodes[symbol - kFirstLengthSymbol];
            length = code.base + bits.take(code.extraBits);
        }
        // Type 1 builds no table for alphabet 1, which length-2 matches use.
        const unsigned alphabet = distanceAlphabetFor(length, type);
        if (alphabet >= type) return kImpMalformed;
        // At most 16 code bits and 18 extra bits.
        bits.refill();
        const int distanceSymbol = decode(tables.distance[alphabet], bits);
        if (distanceSymbol < 0) break;
        std::uint32_t distance;
        if (distanceSymbol == kLastDistanceSymbol) {
            distance = lastDistance;
        } else if (distanceSymbol == kPreviousDistanceSymbol) {
            distance = previousDistance;
            std::swap(lastDistance, previousDistance);
        } else if (distanceSymbol < static_cast<int>(kFirstFarDistanceSymbol)) {
            distance = static_cast<std::uint32_t>(distanceSymbol) - 1;
        } else {
            const DistanceCode& code = kDistanceCodes[distanceSymbol];
            distance = code.base + bits.take(code.extraBits);
            previousDistance = lastDistance;
            lastDistance = distance;
        }
        // A match that reaches before the window start, or a repeat distance
        // that was never set, would copy bytes nobody produced: drop it.
        if (distance == 0 || distance > p) {
            if (++idleSymbols > kIdleSymbolLimit) break;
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
        const std::uint32_t position = deltaMarkerPosition(marker);
        const std::uint32_t d = deltaMarkerDistance(marker);
        if (d == 0) continue;
        std::uint32_t end =
            i + 1 < markers.deltaMarkerCount
                ? deltaMarkerPosition(markers.deltaMarkers[static_cast<std::size_t>(i) + 1])
                : c;
        end = std::min(end, c);
        const std::uint32_t start = std::max({position, r, d});
        for (std::uint32_t x = end; x > start; --x)
            w[x - 1] = static_cast<std::uint8_t>(w[x - 1] - w[x - 1 - d]);
        if (position <= r) break;
    }
}
