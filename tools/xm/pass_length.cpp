// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/xm/pass_length.h"

#include "mixer/mixer.h"
#include "xm/context.h"
#include "xm/song.h"
#include "xm/song_life.h"

#include <algorithm>
#include <vector>

std::int64_t passFrames(XmContext& context, XmSong* song, std::int32_t rate, std::int32_t passes) {
    if (!createVoicePool(context.mixer, rate) || !playSong(context, song)) {
        freeVoicePool(context.mixer);
        return -1;
    }
    // One bit per order position and row seen in the current pass, as many
    // rows to an order position as the longest pattern of the order table has.
    // (An empty order table plays its first entry.)
    const std::size_t orders = std::max<std::size_t>(song->songLength, 1);
    std::size_t rows = 1;
    for (std::size_t order = 0; order < orders; ++order)
        rows = std::max<std::size_t>(rows, song->patterns[song->orderTable[order]].rowCount);
    std::vector<std::uint8_t> seen((orders * rows + 7) / 8, 0);
    auto mark = [&](int order, int row) {
        const std::size_t bit = std::size_t(order) * rows + std::size_t(row);
        const bool was = seen[bit / 8] & (1u << (bit % 8));
        seen[bit / 8] = std::uint8_t(seen[bit / 8] | (1u << (bit % 8)));
        return was;
    };
    const std::int64_t passLimit = std::int64_t(2) * 3600 * rate;
    std::int64_t frames = 0;
    std::int64_t passStart = 0;
    std::int32_t passesDone = 0;
    while (passesDone < passes) {
        if (frames - passStart >= passLimit) {
            frames = -1;
            break;
        }
        if (song->tick == 0) {
            // The position this tick will play, as replayTick chooses it.
            int order =
                song->nextOrderPosition >= 0 ? song->nextOrderPosition : song->orderPosition;
            int row = song->nextRow >= 0 ? song->nextRow : song->row;
            if (order >= song->songLength) order = 0;
            const XmPattern& p = song->patterns[song->orderTable[order]];
            if (row < 0 || std::uint32_t(row) >= p.rowCount) row = 0;
            // A move to an order position (the pattern's end, B or D) counts,
            // also back to the same position in a one-order song; a pattern
            // loop (E6) moves only the row and does not.
            const bool orderMoved = song->nextOrderPosition >= 0;
            if (mark(order, row) && orderMoved) {
                ++passesDone;
                if (passesDone == passes) break;
                // The next pass starts here, with nothing seen yet.
                std::fill(seen.begin(), seen.end(), 0);
                mark(order, row);
                passStart = frames;
            }
        }
        replayTick(song);
        frames += song->samplesPerTick;
    }
    stopSong(context, song);
    freeVoicePool(context.mixer);
    return frames;
}
