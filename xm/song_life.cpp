// SPDX-License-Identifier: GPL-3.0-or-later
#include "xm/song_life.h"

#include "common/list.h"
#include "mixer/mixer.h"
#include "xm/loader.h"
#include "xm/tempo.h"

#include <cstdlib>
#include <new>

XmSong* loadSong(XmContext& context, InputName name, XmSampleDataReader sampleDataReader) {
    auto* song = static_cast<XmSong*>(std::calloc(1, sizeof(XmSong)));
    if (!song) return nullptr;
    clearList(song);
    InputFile* input = openInput(context.callbacks, name);
    if (!input) {
        std::free(song);
        return nullptr;
    }
    song->sampleDataReader = sampleDataReader;
    const bool loaded = readXmSong(song, input);
    closeInput(input);
    if (!loaded) {
        freeSong(context, song);
        return nullptr;
    }
    return song;
}

bool playSong(XmContext& context, XmSong* song) {
    if (!song) return false;
    PlayerLock lock(context.lock);
    stopSong(context, song);
    song->mixer = &context.mixer;
    // The tables are made with the first song a context plays (every program
    // has a default player, most never play on it). Without memory for them
    // the formulas are worked out directly, to the same values.
    if (!context.pitch) context.pitch.reset(new (std::nothrow) PitchTables);
    song->pitch = context.pitch.get();
    song->globalVolume = song->initialGlobalVolume;
    song->nextRow = -1;
    song->nextOrderPosition = -1;
    song->speed = static_cast<std::int16_t>(song->defaultSpeed);
    song->row = 0;
    song->orderPosition = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->samplesLeftInTick = 0;
    setBpm(song, static_cast<std::int16_t>(song->defaultBpm));
    if (song->channelCount > 0) {
        song->channels =
            static_cast<XmChannel*>(std::calloc(song->channelCount, sizeof(XmChannel)));
        if (!song->channels) return false;
    }
    for (std::int32_t i = 0; i < song->channelCount; ++i) {
        song->channels[i].voice = voiceAt(context.mixer, i);
        song->channels[i].voiceIndex = i;
    }
    linkAtTail(&context.songList, song);
    song->playing = 1;
    return true;
}

bool stopSong(XmContext& context, XmSong* song) {
    if (!song) return false;
    PlayerLock lock(context.lock);
    if (song->next) unlinkNode(song); // a song never linked anywhere has null links
    song->playing = 0;
    if (song->channels) {
        for (std::int32_t i = 0; i < song->channelCount; ++i) stopVoice(context.mixer, i);
        std::free(song->channels);
        song->channels = nullptr;
    }
    return true;
}

bool freeSong(XmContext& context, XmSong* song) {
    if (!song) return false;
    PlayerLock lock(context.lock);
    stopSong(context, song);
    if (song->instruments) {
        for (std::int32_t i = 0; i < song->instrumentCount; ++i) {
            XmInstrument& instrument = song->instruments[i];
            const std::uint32_t count =
                instrument.sampleCount < kXmMaxSamples ? instrument.sampleCount : kXmMaxSamples;
            for (std::uint32_t s = 0; s < count; ++s) {
                // The shared empty sample is never ours to free.
                if (instrument.samples[s] != &emptySample)
                    freeSample(context, instrument.samples[s]);
            }
        }
    }
    std::free(song->instruments);
    if (song->patterns) {
        for (std::int32_t p = 0; p < song->allocatedPatternCount; ++p)
            std::free(song->patterns[p].cells);
    }
    std::free(song->patterns);
    std::free(song);
    return true;
}

void freeSample(XmContext& context, XmSample* sample) {
    if (!sample) return;
    PlayerLock lock(context.lock);
    // A voice still playing the sample would read freed frames in the next
    // block; silence it.
    for (std::int32_t i = 0; i < kVoiceCount; ++i) {
        if (const MixChannel* voice = voiceAt(context.mixer, i); voice && voice->sample == sample)
            stopVoice(context.mixer, i);
    }
    std::free(sample->data);
    std::free(sample);
}
