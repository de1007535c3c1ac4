#include "packer/block_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "packer/code_length_sets.h"
#include "packer/huffman.h"
#include "packer/match_finder.h"

namespace zavex::packer {

namespace {

constexpr int kLitLenSymbols = 288;
constexpr int kEndOfSet = 256;
constexpr int kLongLength = 286;
constexpr int kMarkerSymbol = 287;
constexpr std::array<int, 3> kDistSymbols = {42, 14, 28};
constexpr std::size_t kSetSizeType2 = 344;
constexpr std::size_t kSetSizeType3 = 372;
constexpr std::array<std::size_t, 3> kSetOffset = {288, 330, 344};
constexpr std::size_t kMaxMatch = 33026;
constexpr std::uint32_t kShort3Reach = 8192; // farthest distance of alphabet 2
constexpr std::uint32_t kPairReach = 64;     // farthest distance of alphabet 1
constexpr int kMaxSets = 63;

constexpr std::array<std::uint16_t, 20> kLenBase = {11, 13, 15, 17, 19, 23,  27,  31,  35,  43,
                                                    51, 59, 67, 83, 99, 115, 131, 163, 195, 227};

// Price unit: 1/16 bit.
constexpr std::uint32_t kBit = 16;
constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max() / 4;

struct Token {
    std::uint16_t sym = 0;     // literal/length symbol
    std::uint8_t lenBits = 0;  // extra bits after it (3 for a marker's distance)
    std::uint8_t alphabet = 0; // distance alphabet of a match
    std::uint16_t lenExtra = 0;
    std::uint8_t distSym = 0;
    std::uint8_t distBits = 0;
    std::uint32_t distExtra = 0;
};

struct LengthCode {
    int sym;
    int bits;
    std::uint32_t extra;
};

LengthCode lengthCode(std::size_t n) {
    if (n <= 10) return {static_cast<int>(n) + 255, 0, 0};
    if (n >= 259) return {kLongLength, 15, static_cast<std::uint32_t>(n - 259)};
    int i = 19;
    while (kLenBase[static_cast<std::size_t>(i)] > n) --i;
    return {266 + i, i / 4 + 1,
            static_cast<std::uint32_t>(n - kLenBase[static_cast<std::size_t>(i)])};
}

// Distance of 5 or more to its symbol (6 to 41) and extra bits.
LengthCode distanceCode(std::uint32_t d) {
    const std::uint32_t v = d - 1;
    const int hb = 31 - __builtin_clz(v);
    const int m = hb - 2;
    const std::uint32_t half = 3u << (m + 1);
    if (v < half) return {6 + 2 * m, m + 1, v - (1u << (m + 2))};
    return {7 + 2 * m, m + 1, v - half};
}

int alphabetFor(std::size_t length) {
    return length == 2 ? 1 : length == 3 ? 2 : 0;
}

struct Prices {
    std::array<std::uint32_t, kLitLenSymbols> lit{};
    std::array<std::array<std::uint32_t, 42>, 3> dist{};
    std::array<std::uint32_t, 259> length{}; // symbol and extra bits of lengths 2 to 258

    void priceLengths();
    std::uint32_t lengthPrice(std::size_t len) const {
        return len <= 258 ? length[len] : lit[kLongLength] + 15 * kBit;
    }
};

struct Reps {
    std::uint32_t last = 0;
    std::uint32_t previous = 0;
};

// How a match is coded: its distance symbol, which also says how the
// remembered distances move.
struct MatchChoice {
    std::uint32_t price = kInfinite;
    int distSym = -1;
};

// The cheapest distance symbol for d in alphabet a, without the length.
MatchChoice priceDistance(const Prices& pr, int a, std::uint32_t d, const Reps& reps) {
    const auto& dp = pr.dist[static_cast<std::size_t>(a)];
    const int limit = kDistSymbols[static_cast<std::size_t>(a)];
    MatchChoice best;
    auto consider = [&](int sym, std::uint32_t extraBits) {
        if (sym >= limit) return;
        const std::uint32_t p = dp[static_cast<std::size_t>(sym)] + extraBits * kBit;
        if (p < best.price) best = {p, sym};
    };
    if (reps.last != 0 && d == reps.last) consider(0, 0);
    if (reps.previous != 0 && d == reps.previous) consider(1, 0);
    if (d <= 4) {
        consider(static_cast<int>(d) + 1, 0);
    } else {
        const LengthCode dc = distanceCode(d);
        consider(dc.sym, static_cast<std::uint32_t>(dc.bits));
    }
    return best;
}

MatchChoice priceMatch(const Prices& pr, std::size_t len, std::uint32_t d, const Reps& reps) {
    MatchChoice best = priceDistance(pr, alphabetFor(len), d, reps);
    if (best.distSym >= 0) best.price += pr.lengthPrice(len);
    return best;
}

void Prices::priceLengths() {
    for (std::size_t len = 2; len <= 258; ++len) {
        const LengthCode lc = lengthCode(len);
        length[len] =
            lit[static_cast<std::size_t>(lc.sym)] + static_cast<std::uint32_t>(lc.bits) * kBit;
    }
}

Token makeMatch(std::size_t len, std::uint32_t d, int distSym, Reps& reps) {
    Token t;
    const LengthCode lc = lengthCode(len);
    t.sym = static_cast<std::uint16_t>(lc.sym);
    t.lenBits = static_cast<std::uint8_t>(lc.bits);
    t.lenExtra = static_cast<std::uint16_t>(lc.extra);
    t.alphabet = static_cast<std::uint8_t>(alphabetFor(len));
    t.distSym = static_cast<std::uint8_t>(distSym);
    if (distSym == 1) {
        std::swap(reps.last, reps.previous);
    } else if (distSym >= 6) {
        const LengthCode dc = distanceCode(d);
        t.distBits = static_cast<std::uint8_t>(dc.bits);
        t.distExtra = dc.extra;
        reps.previous = reps.last;
        reps.last = d;
    }
    return t;
}

Token makeLiteral(std::uint8_t b) {
    Token t;
    t.sym = b;
    return t;
}

Token makeMarker(int d) {
    Token t;
    t.sym = kMarkerSymbol;
    t.lenBits = 3;
    t.lenExtra = static_cast<std::uint16_t>(d);
    return t;
}

// ---------------------------------------------------------------- statistics

struct Histogram {
    std::array<std::uint32_t, kLitLenSymbols> lit{};
    std::array<std::array<std::uint32_t, 42>, 3> dist{};

    void add(const Token& t) {
        ++lit[t.sym];
        if (t.sym > kEndOfSet && t.sym != kMarkerSymbol) ++dist[t.alphabet][t.distSym];
    }
    void add(const Histogram& h) {
        for (int i = 0; i < kLitLenSymbols; ++i)
            lit[static_cast<std::size_t>(i)] += h.lit[static_cast<std::size_t>(i)];
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t i = 0; i < 42; ++i) dist[a][i] += h.dist[a][i];
        }
    }
};

// The code lengths of one set, laid out as the reader addresses them.
std::vector<std::uint8_t> setLengths(const Histogram& h, std::size_t setSize) {
    std::vector<std::uint8_t> set(setSize, 0);
    const auto lit = limitedCodeLengths(h.lit);
    std::copy(lit.begin(), lit.end(), set.begin());
    const std::size_t alphabets = setSize == kSetSizeType3 ? 3 : 2;
    for (std::size_t a = 0; a < alphabets; ++a) {
        const std::span<const std::uint32_t> f(h.dist[a].data(),
                                               static_cast<std::size_t>(kDistSymbols[a]));
        const auto d = limitedCodeLengths(f);
        std::copy(d.begin(), d.end(), set.begin() + static_cast<std::ptrdiff_t>(kSetOffset[a]));
    }
    return set;
}

std::size_t symbolBits(const Histogram& h, const std::vector<std::uint8_t>& set) {
    std::size_t bits = 0;
    for (std::size_t i = 0; i < kLitLenSymbols; ++i) bits += std::size_t{h.lit[i]} * set[i];
    const std::size_t alphabets = set.size() == kSetSizeType3 ? 3 : 2;
    for (std::size_t a = 0; a < alphabets; ++a) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kDistSymbols[a]); ++i) {
            bits += std::size_t{h.dist[a][i]} * set[kSetOffset[a] + i];
        }
    }
    return bits;
}

// Bits of a set on its own: its lengths plus its symbols.
std::size_t standaloneBits(Histogram h, std::size_t setSize) {
    ++h.lit[kEndOfSet];
    const auto set = setLengths(h, setSize);
    return codeLengthSetsBits(set, setSize) + symbolBits(h, set);
}

// The lengths a block with no transmitted set uses.
std::vector<std::uint8_t> defaultSet(std::size_t extent) {
    std::vector<std::uint8_t> set(kSetSizeType2, 0);
    for (std::size_t s = 0; s < 288; ++s) {
        set[s] = s < 244 ? 8 : s < 256 ? 9 : s == 256 ? 0 : s < 261 ? 9 : s < 266 ? 10 : 11;
    }
    for (std::size_t s = 0; s < 42; ++s) {
        std::uint8_t l;
        if (extent <= 8192) {
            l = s < 4 ? 4 : s < 28 ? 5 : 0;
        } else {
            l = s < 22 ? 5 : 6;
        }
        set[288 + s] = l;
    }
    for (std::size_t s = 0; s < 14; ++s) set[330 + s] = s < 2 ? 3 : 4;
    return set;
}

// ---------------------------------------------------------------- parsing

Prices pricesFromSet(const std::vector<std::uint8_t>& set, std::uint32_t missingLit,
                     std::uint32_t missingDist) {
    Prices p;
    for (std::size_t i = 0; i < kLitLenSymbols; ++i) {
        p.lit[i] = set[i] ? set[i] * kBit : missingLit;
    }
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kDistSymbols[a]); ++i) {
            const std::uint8_t l = kSetOffset[a] + i < set.size() ? set[kSetOffset[a] + i] : 0;
            p.dist[a][i] = l ? l * kBit : missingDist;
        }
    }
    p.priceLengths();
    return p;
}

// First guess before any statistics of the block exist: literals by their
// order-0 entropy, matches by a rough table.
Prices initialPrices(const BlockJob& job) {
    Prices p;
    std::array<std::uint32_t, 256> count{};
    for (std::size_t i = job.start; i < job.end; ++i) ++count[job.data[i]];
    const double total = static_cast<double>(job.end - job.start);
    for (std::size_t b = 0; b < 256; ++b) {
        const double bits = count[b] ? -std::log2(count[b] / total) : 12.0;
        p.lit[b] = static_cast<std::uint32_t>(std::clamp(bits, 1.0, 14.0) * kBit);
    }
    for (std::size_t s = 256; s < kLitLenSymbols; ++s) {
        p.lit[s] = static_cast<std::uint32_t>((6 + (s - 257) / 5) * kBit);
    }
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t i = 0; i < 42; ++i) {
            const std::uint32_t bits = i < 2 ? 3 : i < 6 ? 5 : a == 1 ? 4 : 6;
            p.dist[a][i] = bits * kBit;
        }
    }
    p.priceLengths();
    return p;
}

struct Effort {
    int chain;
    std::size_t nice;
    int passes;
    bool optimal; // price every path through the block instead of lazy matching
};

// Chain depth, nice length, parse passes and parser per effort level: the
// first pass of a multi-pass level is lazy and only gathers statistics.
Effort effortOf(int level) {
    switch (level) {
    case 0:
        return {8, 32, 1, false};
    case 1:
        return {48, 96, 1, false};
    case 2:
        return {96, 128, 2, true};
    default:
        return {512, 512, 3, true};
    }
}

class Parser {
public:
    Parser(const BlockJob& job, const Prices& prices, const Effort& effort)
        : job_(job), prices_(prices), optimal_(effort.optimal),
          finder_(job.data, job.size, job.end - job.lowest, effort.chain, effort.nice) {
        litPrefix_.resize(job.end - job.start + 1);
        litPrefix_[0] = 0;
        for (std::size_t i = job.start; i < job.end; ++i) {
            litPrefix_[i - job.start + 1] = litPrefix_[i - job.start] + prices.lit[job.data[i]];
        }
        for (std::size_t i = job.lowest; i < job.start; ++i) finder_.insert(i);
        nice_ = effort.nice;
    }

    std::vector<Token> run() {
        std::vector<Token> tokens;
        tokens.reserve((job_.end - job_.start) / 2 + 16);
        std::size_t seg = job_.start;
        std::size_t m = 0;
        while (seg < job_.end) {
            if (m < job_.markers.size() && job_.markers[m].position == seg) {
                tokens.push_back(makeMarker(job_.markers[m].distance));
                ++m;
            }
            const std::size_t segEnd =
                m < job_.markers.size() ? job_.markers[m].position : job_.end;
            if (optimal_) {
                parseOptimal(seg, segEnd, tokens);
            } else {
                parseSegment(seg, segEnd, tokens);
            }
            seg = segEnd;
        }
        return tokens;
    }

private:
    struct Candidate {
        std::size_t len = 0;
        std::uint32_t dist = 0;
        std::int64_t gain = 0;
        int distSym = -1;
    };

    std::int64_t literalRun(std::size_t pos, std::size_t len) const {
        return static_cast<std::int64_t>(litPrefix_[pos + len - job_.start] -
                                         litPrefix_[pos - job_.start]);
    }

    void consider(Candidate& best, std::size_t pos, std::size_t len, std::uint32_t d) const {
        if (len < 2) return;
        const MatchChoice c = priceMatch(prices_, len, d, reps_);
        if (c.distSym < 0) return;
        const std::int64_t gain = literalRun(pos, len) - static_cast<std::int64_t>(c.price);
        if (gain > best.gain) best = {len, d, gain, c.distSym};
    }

    Candidate find(std::size_t pos, std::size_t segEnd) const {
        Candidate best;
        const std::size_t maxLen = std::min(segEnd - pos, kMaxMatch);
        if (maxLen < 2 || job_.literalsOnly) return best;
        for (std::uint32_t r : {reps_.last, reps_.previous}) {
            if (r == 0 || pos - job_.lowest < r) continue;
            const std::size_t len =
                MatchFinder::matchLength(job_.data + pos - r, job_.data + pos, maxLen);
            consider(best, pos, len, r);
        }
        MatchFinder::Match short3;
        std::array<MatchFinder::Match, MatchFinder::kMaxMatches> found;
        const std::size_t n =
            finder_.find(pos, job_.lowest, maxLen, kShort3Reach, short3, found.data());
        for (std::size_t k = 0; k < n; ++k) consider(best, pos, found[k].length, found[k].distance);
        if (n > 0 && found[n - 1].length > 4) consider(best, pos, 4, found[n - 1].distance);
        if (short3.length) consider(best, pos, 3, short3.distance);
        const std::uint32_t d2 = finder_.pair(pos, job_.lowest);
        if (d2 != 0 && d2 <= kPairReach) consider(best, pos, 2, d2);
        return best;
    }

    // Lazy matching: a match is put off by one literal when the match at the
    // next byte saves more; long matches are taken as they come, since
    // looking one further byte ahead rarely pays for them.
    void parseSegment(std::size_t begin, std::size_t end, std::vector<Token>& tokens) {
        std::size_t i = begin;
        Candidate cur = find(i, end);
        while (i < end) {
            finder_.insert(i);
            if (cur.len == 0) {
                tokens.push_back(makeLiteral(job_.data[i]));
                ++i;
                if (i < end) cur = find(i, end);
                continue;
            }
            if (i + 1 < end && cur.len < 128) {
                const Candidate next = find(i + 1, end);
                if (next.gain > cur.gain + static_cast<std::int64_t>(kBit)) {
                    tokens.push_back(makeLiteral(job_.data[i]));
                    ++i;
                    cur = next;
                    continue;
                }
            }
            tokens.push_back(makeMatch(cur.len, cur.dist, cur.distSym, reps_));
            for (std::size_t k = 1; k < cur.len; ++k) finder_.insert(i + k);
            i += cur.len;
            if (i < end) cur = find(i, end);
        }
    }

    // One step of the cheapest path found so far to a position.
    struct Arrival {
        std::uint64_t cost = std::numeric_limits<std::uint64_t>::max();
        std::uint32_t length = 0; // 0 for a literal
        std::uint32_t dist = 0;
        int distSym = -1;
        Reps reps; // the remembered distances after this step
    };

    void arrive(std::size_t at, std::uint64_t cost, std::uint32_t length, std::uint32_t dist,
                int distSym, const Reps& from) {
        Arrival& a = path_[at];
        if (cost >= a.cost) return;
        a.cost = cost;
        a.length = length;
        a.dist = dist;
        a.distSym = distSym;
        a.reps = from;
        if (length != 0) {
            if (distSym == 1) {
                std::swap(a.reps.last, a.reps.previous);
            } else if (distSym >= 6) {
                a.reps.previous = a.reps.last;
                a.reps.last = dist;
            }
        }
    }

    // Offers every length from `from` to `to` of a match at distance d.
    // Lengths of 4 and more share one distance alphabet, so the distance is
    // priced once for all of them.
    void arriveMatch(std::size_t pos, std::size_t base, std::size_t from, std::size_t to,
                     std::uint32_t d) {
        const Arrival& here = path_[pos - base];
        std::size_t len = from;
        for (; len <= to && len < 4; ++len) {
            const MatchChoice c = priceMatch(prices_, len, d, here.reps);
            if (c.distSym < 0) continue;
            arrive(pos - base + len, here.cost + c.price, static_cast<std::uint32_t>(len), d,
                   c.distSym, here.reps);
        }
        if (len > to) return;
        const MatchChoice c = priceDistance(prices_, 0, d, here.reps);
        if (c.distSym < 0) return;
        const std::uint64_t cost = here.cost + c.price;
        for (; len <= to; ++len) {
            arrive(pos - base + len, cost + prices_.lengthPrice(len),
                   static_cast<std::uint32_t>(len), d, c.distSym, here.reps);
        }
    }

    // Cheapest coding of [begin, end) under the current prices, worked out in
    // windows of kWindow positions: every position gets its literal, its
    // remembered distances and all matches the finder knows, at every length,
    // and the path back from the window's end is emitted. A match of at least
    // the nice length is taken at once.
    void parseOptimal(std::size_t begin, std::size_t end, std::vector<Token>& tokens) {
        constexpr std::size_t kWindow = 4096;
        std::array<MatchFinder::Match, MatchFinder::kMaxMatches> found;
        // Arrivals never pass the segment's end, nor a window plus the longest match.
        const std::size_t room = std::min(end - begin, kWindow + kMaxMatch) + 1;
        if (path_.size() < room) path_.resize(room);
        std::size_t base = begin;
        while (base < end) {
            const std::size_t stop = std::min(end, base + kWindow);
            // Arrivals past stop come only from matches shorter than nice.
            const std::size_t reset = std::min(stop - base + nice_, end - base) + 1;
            std::fill(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(reset), Arrival{});
            path_[0].cost = 0;
            path_[0].reps = reps_;
            std::size_t last = stop;
            for (std::size_t pos = base; pos < stop; ++pos) {
                const Arrival here = path_[pos - base];
                const std::size_t maxLen = std::min(end - pos, kMaxMatch);
                arrive(pos - base + 1, here.cost + prices_.lit[job_.data[pos]], 0, 0, -1,
                       here.reps);
                if (job_.literalsOnly || maxLen < 2) {
                    finder_.insert(pos);
                    continue;
                }
                std::array<std::size_t, 2> repLen{};
                const std::array<std::uint32_t, 2> rep = {here.reps.last, here.reps.previous};
                for (std::size_t k = 0; k < 2; ++k) {
                    if (rep[k] == 0 || pos - job_.lowest < rep[k]) continue;
                    repLen[k] =
                        MatchFinder::matchLength(job_.data + pos - rep[k], job_.data + pos, maxLen);
                }
                MatchFinder::Match short3;
                const std::size_t n =
                    finder_.find(pos, job_.lowest, maxLen, kShort3Reach, short3, found.data());
                finder_.insert(pos);

                // A long repeat: take the longest match at once and start over after it.
                std::size_t longLen = std::max(repLen[0], repLen[1]);
                std::uint32_t longDist = repLen[0] >= repLen[1] ? rep[0] : rep[1];
                if (n > 0 && found[n - 1].length > longLen) {
                    longLen = found[n - 1].length;
                    longDist = found[n - 1].distance;
                }
                if (longLen >= nice_) {
                    const MatchChoice c = priceMatch(prices_, longLen, longDist, here.reps);
                    Arrival& a = path_[pos - base + longLen];
                    a = Arrival{};
                    arrive(pos - base + longLen, here.cost + c.price,
                           static_cast<std::uint32_t>(longLen), longDist, c.distSym, here.reps);
                    for (std::size_t k = 1; k < longLen; ++k) finder_.insert(pos + k);
                    last = pos + longLen;
                    break;
                }
                for (std::size_t k = 0; k < 2; ++k) {
                    if (repLen[k] >= 2) arriveMatch(pos, base, 2, repLen[k], rep[k]);
                }
                const std::uint32_t d2 = finder_.pair(pos, job_.lowest);
                if (d2 != 0 && d2 <= kPairReach) arriveMatch(pos, base, 2, 2, d2);
                if (short3.length) arriveMatch(pos, base, 3, 3, short3.distance);
                std::size_t from = 3;
                for (std::size_t k = 0; k < n; ++k) {
                    arriveMatch(pos, base, from, found[k].length, found[k].distance);
                    from = found[k].length + 1;
                }
            }
            emitPath(base, last, tokens);
            base = last;
        }
    }

    void emitPath(std::size_t base, std::size_t last, std::vector<Token>& tokens) {
        steps_.clear();
        for (std::size_t at = last - base; at > 0;) {
            const Arrival& a = path_[at];
            steps_.push_back(at);
            at -= a.length == 0 ? 1 : a.length;
        }
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            const Arrival& a = path_[*it];
            if (a.length == 0) {
                tokens.push_back(makeLiteral(job_.data[base + *it - 1]));
            } else {
                tokens.push_back(makeMatch(a.length, a.dist, a.distSym, reps_));
            }
        }
    }

    const BlockJob& job_;
    const Prices& prices_;
    bool optimal_;
    std::size_t nice_ = 0;
    std::vector<Arrival> path_;
    std::vector<std::size_t> steps_;
    MatchFinder finder_;
    std::vector<std::uint64_t> litPrefix_;
    Reps reps_;
};

// ---------------------------------------------------------------- writing

// Splits the tokens into runs that each get their own code-length set where
// the statistics change enough to pay for another set.
std::vector<std::size_t> splitSets(const std::vector<Token>& tokens, std::size_t setSize) {
    const std::size_t n = tokens.size();
    const std::size_t chunk = std::max<std::size_t>(4096, (n + kMaxSets - 1) / kMaxSets);
    std::vector<std::size_t> bounds = {0};
    Histogram cur;
    std::size_t curBits = 0;
    for (std::size_t c = 0; c < n; c += chunk) {
        Histogram h;
        const std::size_t e = std::min(n, c + chunk);
        for (std::size_t i = c; i < e; ++i) h.add(tokens[i]);
        if (c == 0) {
            cur = h;
            curBits = standaloneBits(cur, setSize);
            continue;
        }
        Histogram merged = cur;
        merged.add(h);
        const std::size_t mergedBits = standaloneBits(merged, setSize);
        const std::size_t alone = standaloneBits(h, setSize);
        if (mergedBits <= curBits + alone) {
            cur = merged;
            curBits = mergedBits;
        } else {
            bounds.push_back(c);
            cur = h;
            curBits = alone;
        }
    }
    bounds.push_back(n);
    return bounds;
}

void putToken(BitWriter& out, const Token& t, const std::vector<std::uint8_t>& set,
              const std::vector<std::uint16_t>& codes, bool type3) {
    out.put(codes[t.sym], set[t.sym]);
    out.put(t.lenExtra, t.lenBits);
    if (t.sym <= kEndOfSet || t.sym == kMarkerSymbol) return;
    const std::size_t a = (t.alphabet == 2 && !type3) ? 0 : t.alphabet;
    out.put(codes[kSetOffset[a] + t.distSym], set[kSetOffset[a] + t.distSym]);
    out.put(t.distExtra, t.distBits);
}

std::size_t extraBits(const std::vector<Token>& tokens) {
    std::size_t bits = 0;
    for (const Token& t : tokens) bits += t.lenBits + t.distBits;
    return bits;
}

// Bits of the block coded with the default set, or nothing when some symbol
// has no default code.
std::size_t defaultBits(const std::vector<Token>& tokens, const std::vector<std::uint8_t>& set) {
    std::size_t bits = 8 + extraBits(tokens);
    for (const Token& t : tokens) {
        if (!set[t.sym]) return std::numeric_limits<std::size_t>::max();
        bits += set[t.sym];
        if (t.sym <= kEndOfSet || t.sym == kMarkerSymbol) continue;
        const std::size_t a = t.alphabet == 2 ? 0 : t.alphabet;
        const std::uint8_t l = set[kSetOffset[a] + t.distSym];
        if (!l) return std::numeric_limits<std::size_t>::max();
        bits += l;
    }
    return bits;
}

// Splits the table of all codes of one set into the per-alphabet codes.
std::vector<std::uint16_t> setCodes(const std::vector<std::uint8_t>& set) {
    std::vector<std::uint16_t> codes(set.size(), 0);
    const auto lit = canonicalCodes(std::span(set).first(288));
    std::copy(lit.begin(), lit.end(), codes.begin());
    for (std::size_t a = 0; a < 3; ++a) {
        if (kSetOffset[a] >= set.size()) break;
        const auto d = canonicalCodes(
            std::span(set).subspan(kSetOffset[a], static_cast<std::size_t>(kDistSymbols[a])));
        std::copy(d.begin(), d.end(), codes.begin() + static_cast<std::ptrdiff_t>(kSetOffset[a]));
    }
    return codes;
}

PackStats countTokens(const std::vector<Token>& tokens) {
    PackStats st;
    for (const Token& t : tokens) {
        if (t.sym < kEndOfSet) {
            ++st.literals;
        } else if (t.sym == kMarkerSymbol) {
            ++st.markers;
        } else if (t.sym > kEndOfSet) {
            ++st.matches;
            if (t.alphabet == 1) ++st.pairMatches;
            if (t.alphabet == 2) ++st.tripleMatches;
            if (t.distSym < 2) ++st.repeatMatches;
        }
    }
    return st;
}

void writeTokens(BitWriter& out, const BlockJob& job, const std::vector<Token>& tokens,
                 PackStats& st) {
    const std::size_t extent = job.end - job.lowest;
    const std::vector<std::uint8_t> fallback = defaultSet(extent);
    const std::size_t defBits = defaultBits(tokens, fallback);

    const std::vector<std::size_t> bounds = splitSets(tokens, kSetSizeType3);
    const std::size_t sets = bounds.size() - 1;
    std::vector<std::uint8_t> all;
    std::vector<std::vector<std::uint8_t>> perSet;
    std::size_t symbols = 0;
    for (std::size_t s = 0; s < sets; ++s) {
        Histogram h;
        for (std::size_t i = bounds[s]; i < bounds[s + 1]; ++i) h.add(tokens[i]);
        if (s + 1 < sets) ++h.lit[kEndOfSet];
        perSet.push_back(setLengths(h, kSetSizeType3));
        all.insert(all.end(), perSet.back().begin(), perSet.back().end());
        symbols += symbolBits(h, perSet.back());
    }
    const std::size_t explicitBits =
        8 + codeLengthSetsBits(all, kSetSizeType3) + symbols + extraBits(tokens);

    if (defBits <= explicitBits) {
        ++st.defaultSetBlocks;
        out.put(2, 2);
        out.put(0, 6);
        const auto codes = setCodes(fallback);
        for (const Token& t : tokens) putToken(out, t, fallback, codes, false);
        return;
    }
    st.sets = sets;
    out.put(3, 2);
    out.put(static_cast<std::uint32_t>(sets), 6);
    writeCodeLengthSets(out, all, kSetSizeType3);
    for (std::size_t s = 0; s < sets; ++s) {
        const auto codes = setCodes(perSet[s]);
        for (std::size_t i = bounds[s]; i < bounds[s + 1]; ++i) {
            putToken(out, tokens[i], perSet[s], codes, true);
        }
        if (s + 1 < sets) out.put(codes[kEndOfSet], perSet[s][kEndOfSet]);
    }
}

} // namespace

PackStats encodeBlock(BitWriter& out, const BlockJob& job) {
    const Effort effort = effortOf(job.effort);
    Prices prices = initialPrices(job);
    std::vector<Token> tokens;
    for (int pass = 0; pass < effort.passes; ++pass) {
        if (pass > 0) {
            Histogram h;
            for (const Token& t : tokens) h.add(t);
            prices = pricesFromSet(setLengths(h, kSetSizeType3), 13 * kBit, 10 * kBit);
        }
        // Statistics first come from a quick lazy parse.
        Effort step = effort;
        if (pass == 0 && effort.passes > 1) {
            step.optimal = false;
            step.chain = std::max(8, step.chain / 2);
        }
        Parser parser(job, prices, step);
        tokens = parser.run();
    }
    PackStats st = countTokens(tokens);
    writeTokens(out, job, tokens, st);
    return st;
}

} // namespace zavex::packer
