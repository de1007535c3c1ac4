#include "packer/parser.h"

#include <algorithm>
#include <array>
#include <limits>

#include "packer/match_finder.h"

namespace zavex::packer {

namespace {

// The farthest distances of the alphabets of 3-byte and 2-byte matches.
constexpr std::uint32_t kShort3Reach = distanceReach(2);
constexpr std::uint32_t kPairReach = distanceReach(1);

} // namespace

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

namespace {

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
        const std::size_t maxLen = std::min<std::size_t>(segEnd - pos, kMaxMatchLength);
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
        const std::size_t room = std::min<std::size_t>(end - begin, kWindow + kMaxMatchLength) + 1;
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
                const std::size_t maxLen = std::min<std::size_t>(end - pos, kMaxMatchLength);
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

} // namespace

std::vector<Token> parseBlock(const BlockJob& job, const Prices& prices, const Effort& effort) {
    Parser parser(job, prices, effort);
    return parser.run();
}

} // namespace zavex::packer
