// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player as a value: one object owns everything the sound path keeps
// (the song context with its voices, rate, song list, lock and input
// callbacks, and the output device with its ring and mixer thread), in the
// manner of libxmp's context. Two players play side by side in one process
// and share nothing; a test or a tool makes its own.
//
// The design's free functions (loadSong, playSong, mixVoices, fillBlock,
// openSound, ...) are kept below as a thin front over one default player,
// because the design has one output per process and the viewer reads as the
// design does.
//
// Thread safety: as each operation states; a Player does not move.

#include "mixer/mixer.h"
#include "platform/audio_thread.h"
#include "xm/context.h"
#include "xm/input.h"
#include "xm/song.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class AudioDevice;

struct Player {
    Player();
    // A host that ends without closeSound must not die in the thread's
    // destructor: the mixer thread is stopped on the way out.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    XmContext xm;

    // For the next openSound.
    std::int32_t requestedLength = 200; // ms
    AudioDevice* chosenDevice = nullptr;
    std::unique_ptr<AudioDevice> systemDevice;

    // State of the open output. Written by the host thread only while no
    // mixer thread runs; the thread reads it.
    AudioDevice* device = nullptr;
    bool deviceOpen = false;
    std::int32_t lengthMs = 0;
    std::int32_t blockFrames = 0;
    std::int32_t ringFrames = 0;
    std::int32_t blockCount = 0;
    std::int16_t* outputBuffer = nullptr;
    float* mixBuffer = nullptr;    // aligned inside mixAllocation
    void* mixAllocation = nullptr; // what calloc gave, for free

    std::atomic<std::int32_t> next{0};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> mixing{false};
    std::atomic<bool> threadFinished{true};
    // The mixer thread; the destructor joins it before any member goes.
    ThreadHandle thread;
};

// The player behind the free functions below.
Player& defaultPlayer();

// The design's free functions, each the operation of the same name on the
// default player (see mixer/mixer.h, mixer/output_rate.h, xm/input.h,
// xm/song_life.h, player/block.h and player/output.h for what they do).
bool createVoicePool(std::int32_t outputRate);
void freeVoicePool();
bool voicePoolExists();
MixChannel* voiceAt(std::int32_t index);
std::int32_t bindSample(std::int32_t voiceIndex, const SampleView* sample);
bool stopVoice(std::int32_t voiceIndex);
bool setVoiceFrequency(MixChannel* voice, std::int32_t frequency);
void mixVoices(float* mix, std::int32_t frames);
void setOutputRate(std::int32_t rate);
std::int32_t outputRate();
std::int32_t rampFrames();
float rampFramesReciprocal();

void setFileCallbacks(InputOpenCallback open, InputCloseCallback close, InputReadCallback read,
                      InputSeekCallback seek, InputTellCallback tell);
bool fileCallbacksRegistered();
FileCallbacks fileCallbacks();
InputFile* openInput(InputName name);

XmSong* loadSong(InputName name, XmSampleDataReader sampleDataReader);
bool playSong(XmSong* song);
bool stopSong(XmSong* song);
bool freeSong(XmSong* song);
void freeSample(XmSample* sample);
// The head of the song list, for walking it while holding the player lock.
XmSong* songListHead();
PlayerMutex& playerMutex();

void fillBlock(float* mix, std::int16_t* out, std::int32_t frames);
