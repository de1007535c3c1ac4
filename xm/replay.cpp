// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/replay.h"

#include "xm/effects.h"
#include "xm/envelopes.h"
#include "xm/xm_format.h"

#include <algorithm>

namespace {

bool hasNote(const XmCell& cell) {
    return cell.note != 0 && cell.note != kXmKeyOff;
}

// Effects 3 and 5 glide to the cell's note instead of playing it.
bool isPortamento(const XmCell& cell) {
    return cell.effect == kEffectTonePortamento || cell.effect == kEffectTonePortamentoVolumeSlide;
}

const XmPattern& currentPattern(const XmSong& song) {
    return song.patterns[song.orderTable[song.orderPosition]];
}

// The cells of one row of the current pattern, or null when there is nothing
// to read there.
const XmCell* rowCells(const XmSong& song, std::int32_t row) {
    const XmPattern& pattern = currentPattern(song);
    if (!pattern.cells || song.channelCount == 0 || !song.channels) return nullptr;
    if (row < 0 || std::uint32_t(row) >= pattern.rowCount) return nullptr;
    return pattern.cells + std::size_t(row) * song.channelCount;
}

void fadeOut(XmChannel& c, const XmInstrument& ins) {
    c.fadeoutVolume = std::max(c.fadeoutVolume - ins.fadeout, 0);
    c.updateFlags |= kUpdateVolume;
}

void stepEnvelopes(XmChannel& c, const XmInstrument& ins) {
    if ((ins.volumeType & kEnvelopeOn) && !c.volumeEnvelopeDone)
        stepEnvelope(c, ins, EnvelopeKind::kVolume);
    if ((ins.panningType & kEnvelopeOn) && !c.panningEnvelopeDone)
        stepEnvelope(c, ins, EnvelopeKind::kPanning);
}

// Tick 0 for one channel and its cell.
void rowChannel(XmSong& song, XmChannel& c, const XmCell& cell) {
    const bool portamento = isPortamento(cell);
    if (cell.instrument != 0 && !portamento) c.instrument = std::uint8_t(cell.instrument - 1);
    if (hasNote(cell) && !portamento) c.note = std::uint8_t(cell.note - 1);
    const ChannelSources src = channelSources(song, c);
    const XmInstrument& ins = *src.instrument;
    XmSample& sample = *src.sample;
    const RowSnapshot saved{c.volume, c.period, c.panning};
    c.volumeDelta = 0;
    c.updateFlags = 0;
    if (hasNote(cell)) {
        c.realNote = std::uint8_t(cell.note - 1 + sample.relativeNote);
        c.notePeriod = notePeriod(song, c.realNote, sample.finetune);
        if (!portamento && cell.volumeColumn < 0xF0) c.period = c.notePeriod;
        c.updateFlags = kUpdateTrigger;
    }
    c.periodDelta = 0;
    c.updateFlags |= kUpdateFrequency | kUpdateVolume;
    if (cell.instrument != 0) resetInstrument(c, sample);
    if (cell.volumeColumn != 0) volumeColumnRow(c, cell.volumeColumn);
    if (cell.note == kXmKeyOff || cell.effect == kEffectKeyOff) c.keyOff = 1;
    if (ins.volumeType & kEnvelopeOn) {
        if (!c.volumeEnvelopeDone) stepEnvelope(c, ins, EnvelopeKind::kVolume);
    } else if (c.keyOff) {
        c.volumeEnvelopeOutput = 0; // a release without envelope cuts the note
    }
    if ((ins.panningType & kEnvelopeOn) && !c.panningEnvelopeDone)
        stepEnvelope(c, ins, EnvelopeKind::kPanning);
    if (c.keyOff) fadeOut(c, ins);
    effectRow({song, c, cell, ins, sample}, saved);
    autoVibrato(c, ins, song.pitch);
    applyToVoice(c, sample, song);
}

// A later tick for one channel and its cell.
void tickChannel(XmSong& song, XmChannel& c, const XmCell& cell) {
    const ChannelSources src = channelSources(song, c);
    const XmInstrument& ins = *src.instrument;
    XmSample& sample = *src.sample;
    c.volumeDelta = 0;
    c.periodDelta = 0;
    c.updateFlags = 0;
    stepEnvelopes(c, ins);
    if (c.keyOff) fadeOut(c, ins);
    volumeColumnTick(c, cell.volumeColumn, song.pitch);
    effectTick({song, c, cell, ins, sample});
    autoVibrato(c, ins, song.pitch);
    applyToVoice(c, sample, song);
}

int rowCount(const XmSong& song) {
    return int(currentPattern(song).rowCount);
}

} // namespace

ChannelSources channelSources(const XmSong& song, const XmChannel& c) {
    if (c.instrument >= song.instrumentCount || !song.instruments)
        return {&emptyInstrument, emptySampleSlot()};
    const XmInstrument& ins = song.instruments[c.instrument];
    // Notes beyond the map (only a damaged cell gives them) play nothing.
    const unsigned slot = c.note < kXmNoteCount ? ins.sampleMap[c.note] : kXmMaxSamples;
    XmSample* sample = slot < kXmMaxSamples ? ins.samples[slot] : nullptr;
    return {&ins, sample ? sample : emptySampleSlot()};
}

void resetInstrument(XmChannel& c, const XmSample& sample) {
    c.volume = sample.volume;
    c.panning = std::int32_t(sample.panning);
    c.volumeEnvelopeOutput = 64;
    c.volumeEnvelopePoint = 0;
    c.volumeEnvelopeTick = 0;
    c.volumeEnvelopeStep = 0;
    c.volumeEnvelopeDone = 0;
    c.panningEnvelopeOutput = 32;
    c.panningEnvelopePoint = 0;
    c.panningEnvelopeTick = 0;
    c.panningEnvelopeStep = 0;
    c.panningEnvelopeDone = 0;
    c.keyOff = 0;
    c.fadeoutVolume = 65536;
    c.autoVibratoSweepTicks = 0;
    c.autoVibratoPosition = 0;
    c.tremorCounter = 0;
    if ((c.vibratoControl & 15) < 4) c.vibratoPosition = 0;
    c.updateFlags |= kUpdateVolume | kUpdatePanning;
}

void processRow(XmSong* song) {
    song->nextOrderPosition = -1;
    song->nextRow = -1;
    song->positionJumped = 0;
    // Effect E6 may move row while the row is being worked on; the cells of
    // all channels, and of the later ticks, stay those of the row read here.
    song->cellRow = song->row;
    const XmCell* cells = rowCells(*song, song->cellRow);
    if (!cells) return;
    for (int i = 0; i < song->channelCount; ++i) rowChannel(*song, song->channels[i], cells[i]);
}

void processTick(XmSong* song) {
    // The later ticks read the current row, which E6 may have moved back to
    // the row before its loop start. A loop that starts at row 0 moves it to
    // -1, where there are no cells: those ticks keep the row read at tick 0.
    const XmCell* cells = rowCells(*song, song->row);
    if (!cells) cells = rowCells(*song, song->cellRow);
    if (!cells) return;
    for (int i = 0; i < song->channelCount; ++i) tickChannel(*song, song->channels[i], cells[i]);
}

void replayTick(XmSong* song) {
    if (song->tick != 0) {
        processTick(song);
    } else {
        if (song->nextOrderPosition >= 0) song->orderPosition = song->nextOrderPosition;
        if (song->nextRow >= 0) song->row = song->nextRow;
        // A break may name a row the target pattern does not have.
        if (song->orderPosition >= song->songLength) song->orderPosition = 0;
        if (song->row < 0 || song->row >= rowCount(*song)) song->row = 0;
        processRow(song);
        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            if (song->nextRow >= rowCount(*song)) {
                song->nextOrderPosition = song->orderPosition + 1;
                if (song->nextOrderPosition >= song->songLength)
                    song->nextOrderPosition = song->restartPosition;
                song->nextRow = 0;
            }
        }
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}
