// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/parser.h"

#include <algorithm>
#include <array>
#include <limits>

namespace zavex::packer {

Effort effortOf(int level) {
    switch (level) {
    case kTrialEffort:
        return {{16, 2, 32, 0, true}, 1, false};
    case 0:
        // One lazy pass over a shallow search; no far table, whose look-ups
        // miss the cache at every position.
        return {{20, 4, 32, 0}, 1, false};
    case 1:
        return {{19, 8, 128, 20}, 2, true};
    case 2:
        return {{20, 8, 48, 0}, 2, true};
    default:
        return {{20, 32, 256, 0}, 4, true};
    }
}

namespace {

constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
// Costs made unreached at a time ahead of the positions that need it.
constexpr std::size_t kUnreachedAhead = 64;

class Parser {
public:
    Parser(const BlockJob& job, const MatchTable& matches, const Prices& prices,
           const Effort& effort, ParseScratch& scratch)
        : job_(job), matches_(matches), prices_(prices), optimal_(effort.optimal),
          sample_(effort.sample), nice_(effort.finder.niceLength), path_(scratch.path),
          cost_(scratch.cost), steps_(scratch.steps), litPrefix_(scratch.litPrefix) {
        const auto& longDist = prices.distFull[0];
        lastWins_ = std::all_of(longDist.begin() + kFirstNearDistanceSymbol,
                                longDist.begin() + kDistanceAlphabetSizes[0], [&](std::uint32_t p) {
                                    return longDist[kLastDistanceSymbol] <= p;
                                });
        if (optimal_) return; // only lazy matching prices runs of literals
        const std::size_t n = job.end - job.start;
        litPrefix_.resize(n + 1);
        litPrefix_[0] = 0;
        // A sample reads the sums of its stretches and of the longest match
        // (and a look ahead) beyond each; the sums start over with each.
        const std::size_t step = sample_ ? kSampleStretch * kSampleEvery : n + 1;
        const std::size_t reach = sample_ ? kSampleStretch + kMaxMatchLength + 1 : n;
        for (std::size_t from = 0; from < n; from += step) {
            const std::size_t to = std::min(n, from + reach);
            litPrefix_[from] = 0;
            for (std::size_t i = from; i < to; ++i) {
                litPrefix_[i + 1] = litPrefix_[i] + prices.lit[job.data[job.start + i]];
            }
        }
    }

    void run(Tokens& tokens) {
        tokens.clear();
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
                MatchTable::matchLength(job_.data + pos - r, job_.data + pos, maxLen);
            consider(best, pos, len, r);
        }
        const Match* first = matches_.begin(pos);
        const Match* last = matches_.end(pos);
        for (const Match* m = first; m != last; ++m) {
            consider(best, pos, std::min<std::size_t>(m->length, maxLen), m->distance);
        }
        if (last != first && last[-1].length > 4 && maxLen >= 4) {
            consider(best, pos, 4, last[-1].distance);
        }
        if (matches_.near3(pos) && maxLen >= 3) consider(best, pos, 3, matches_.near3(pos));
        if (matches_.pair(pos)) consider(best, pos, 2, matches_.pair(pos));
        return best;
    }

    // Lazy matching: a match is put off by one literal when the match at the
    // next byte saves more; long matches are taken as they come, since
    // looking one further byte ahead rarely pays for them.
    void parseSegment(std::size_t begin, std::size_t end, Tokens& tokens) {
        // Outside the sample the sums of literal prices are not kept: no
        // candidate is looked for there.
        const auto outside = [&](std::size_t at) {
            return sample_ && ((at - job_.start) / kSampleStretch) % kSampleEvery != 0;
        };
        const auto findAt = [&](std::size_t at) {
            return outside(at) ? Candidate{} : find(at, end);
        };
        std::size_t i = begin;
        Candidate cur = findAt(i);
        while (i < end) {
            if (outside(i)) {
                // Outside the sample: on to the next stretch taken.
                const std::size_t stretch = (i - job_.start) / kSampleStretch;
                i = job_.start + (stretch - stretch % kSampleEvery + kSampleEvery) * kSampleStretch;
                if (i >= end) break;
                cur = find(i, end);
                continue;
            }
            if (cur.len == 0) {
                tokens.push_back(makeLiteral(job_.data[i]));
                ++i;
                if (i < end) cur = findAt(i);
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
            i += cur.len;
            if (i < end) cur = findAt(i);
        }
    }

    // Takes the step to `at` if no cheaper path there is known; `after` is
    // what the remembered distances become.
    void arrive(std::size_t at, std::uint64_t cost, std::uint32_t length, std::uint32_t dist,
                int distSym, const Reps& after) {
        if (cost >= cost_[at]) return;
        cost_[at] = cost;
        path_[at] = {length, dist, distSym, after};
    }

    // Offers every length from `from` to `to` of a match at distance d.
    // Lengths of 4 and more share one distance alphabet, so the distance is
    // priced once for all of them.
    void arriveMatch(std::size_t pos, std::size_t base, std::size_t from, std::size_t to,
                     std::uint32_t d) {
        const Reps reps = path_[pos - base].reps;
        const std::uint64_t hereCost = cost_[pos - base];
        const int sym = distanceSymbol(d);
        std::size_t len = from;
        for (; len <= to && len < 4; ++len) {
            const MatchChoice c = priceDistance(prices_, alphabetFor(len), d, sym, reps);
            if (c.distSym < 0) continue;
            arrive(pos - base + len, hereCost + c.price + prices_.lengthPrice(len),
                   static_cast<std::uint32_t>(len), d, c.distSym, repsAfter(reps, c.distSym, d));
        }
        if (len > to) return;
        const MatchChoice c = priceDistance(prices_, 0, d, sym, reps);
        if (c.distSym < 0) return;
        const std::uint64_t cost = hereCost + c.price;
        const Reps after = repsAfter(reps, c.distSym, d);
        for (; len <= to; ++len) {
            arrive(pos - base + len, cost + prices_.lengthPrice(len),
                   static_cast<std::uint32_t>(len), d, c.distSym, after);
        }
    }

    // Cheapest coding of [begin, end) under the current prices, worked out in
    // windows of kWindow positions: every position gets its literal, its
    // remembered distances and all matches the finder knows, at every length,
    // and the path back from the window's end is emitted. A match of at least
    // the nice length is taken at once.
    void parseOptimal(std::size_t begin, std::size_t end, Tokens& tokens) {
        constexpr std::size_t kWindow = 4096;
        // Arrivals never pass the segment's end, nor a window plus the longest match.
        const std::size_t room = std::min<std::size_t>(end - begin, kWindow + kMaxMatchLength) + 1;
        if (path_.size() < room) {
            path_.resize(room);
            cost_.resize(room);
        }
        std::size_t base = begin;
        while (base < end) {
            const std::size_t stop = std::min(end, base + kWindow);
            // Arrivals past stop come only from matches shorter than nice,
            // and so do those from any position but a long match's, which
            // ends the window: the costs are made unreached as the positions
            // they may receive arrivals from come up. (A window ends early
            // wherever a long match starts: making all its costs unreached
            // at once would cost as much as parsing it.)
            const std::size_t reset = std::min(stop - base + nice_, end - base) + 1;
            std::size_t unreachedTo = 0;
            const auto reach = [&](std::size_t to) {
                to = std::min(to + kUnreachedAhead, reset);
                if (to <= unreachedTo) return;
                std::fill(cost_.begin() + static_cast<std::ptrdiff_t>(unreachedTo),
                          cost_.begin() + static_cast<std::ptrdiff_t>(to), kUnreached);
                unreachedTo = to;
            };
            reach(nice_ + 1);
            cost_[0] = 0;
            path_[0].reps = reps_;
            std::size_t last = stop;
            for (std::size_t pos = base; pos < stop; ++pos) {
                if (pos - base + nice_ + 1 > unreachedTo) reach(pos - base + nice_ + 1);
                const Reps hereReps = path_[pos - base].reps;
                const std::uint64_t hereCost = cost_[pos - base];
                const std::size_t maxLen = std::min<std::size_t>(end - pos, kMaxMatchLength);
                arrive(pos - base + 1, hereCost + prices_.lit[job_.data[pos]], 0, 0, -1, hereReps);
                if (job_.literalsOnly || maxLen < 2) continue;
                std::array<std::size_t, 2> repLen{};
                const std::array<std::uint32_t, 2> rep = {hereReps.last, hereReps.previous};
                for (std::size_t k = 0; k < 2; ++k) {
                    if (rep[k] == 0 || pos - job_.lowest < rep[k]) continue;
                    repLen[k] =
                        MatchTable::matchLength(job_.data + pos - rep[k], job_.data + pos, maxLen);
                }
                const Match* first = matches_.begin(pos);
                const Match* lastMatch = matches_.end(pos);

                // A long repeat: take the longest match at once and start over after it.
                std::size_t longLen = std::max(repLen[0], repLen[1]);
                std::uint32_t longDist = repLen[0] >= repLen[1] ? rep[0] : rep[1];
                if (lastMatch != first && lastMatch[-1].length > longLen) {
                    longLen = std::min<std::size_t>(lastMatch[-1].length, maxLen);
                    longDist = lastMatch[-1].distance;
                }
                if (longLen >= nice_) {
                    const MatchChoice c = priceMatch(prices_, longLen, longDist, hereReps);
                    cost_[pos - base + longLen] = kUnreached;
                    arrive(pos - base + longLen, hereCost + c.price,
                           static_cast<std::uint32_t>(longLen), longDist, c.distSym,
                           repsAfter(hereReps, c.distSym, longDist));
                    last = pos + longLen;
                    break;
                }
                for (std::size_t k = 0; k < 2; ++k) {
                    if (repLen[k] >= 2) arriveMatch(pos, base, 2, repLen[k], rep[k]);
                }
                if (matches_.pair(pos)) arriveMatch(pos, base, 2, 2, matches_.pair(pos));
                if (matches_.near3(pos) && maxLen >= 3) {
                    arriveMatch(pos, base, 3, 3, matches_.near3(pos));
                }
                // Where the last distance is the cheapest distance of long
                // matches, the lengths its repeat reached are already offered
                // at least as cheaply as any other distance could offer them:
                // only the lengths beyond are.
                const std::size_t covered = lastWins_ && repLen[0] >= 4 ? repLen[0] : 0;
                std::size_t from = 3;
                for (const Match* m = first; m != lastMatch && from <= maxLen; ++m) {
                    const std::size_t len = std::min<std::size_t>(m->length, maxLen);
                    if (from <= covered) {
                        if (from == 3) arriveMatch(pos, base, 3, 3, m->distance);
                        from = covered + 1;
                    }
                    if (from <= len) arriveMatch(pos, base, from, len, m->distance);
                    from = std::max(from, len + 1);
                }
            }
            emitPath(base, last, tokens);
            base = last;
        }
    }

    void emitPath(std::size_t base, std::size_t last, Tokens& tokens) {
        steps_.clear();
        for (std::size_t at = last - base; at > 0;) {
            const ParseScratch::Arrival& a = path_[at];
            steps_.push_back(at);
            at -= a.length == 0 ? 1 : a.length;
        }
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            const ParseScratch::Arrival& a = path_[*it];
            if (a.length == 0) {
                tokens.push_back(makeLiteral(job_.data[base + *it - 1]));
            } else {
                tokens.push_back(makeMatch(a.length, a.dist, a.distSym, reps_));
            }
        }
    }

    const BlockJob& job_;
    const MatchTable& matches_;
    const Prices& prices_;
    bool optimal_;
    bool sample_;
    std::size_t nice_ = 0;
    std::vector<ParseScratch::Arrival>& path_;
    std::vector<std::uint64_t>& cost_;
    std::vector<std::size_t>& steps_;
    LargeVector<std::uint64_t>& litPrefix_;
    // The last distance's symbol costs no more than any distance's own
    // among long matches (the lengths of 4 and more share their alphabet).
    bool lastWins_ = false;
    Reps reps_;
};

} // namespace

void parseBlock(const BlockJob& job, const MatchTable& matches, const Prices& prices,
                const Effort& effort, Tokens& tokens, ParseScratch& scratch) {
    Parser parser(job, matches, prices, effort, scratch);
    parser.run(tokens);
}

} // namespace zavex::packer
