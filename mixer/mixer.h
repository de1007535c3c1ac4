// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The software mixer: 256 voices, each playing one sample view with linear
// interpolation, forward / ping-pong / no looping, and a short linear ramp
// whenever its gains change, summed into an interleaved stereo float area.
//
// Thread safety: the voice operations, mixVoices and convertBlock run on the
// mixer thread (or on the host thread when no mixer thread runs, as in an
// offline render); stopVoice also runs on the host thread while the mixer is
// kept from starting a block. createVoicePool and freeVoicePool only while no
// mixer thread runs.
//
// Every operation works on one Mixer: a player owns one, tests and tools make
// their own, and nothing here is shared between two of them.

#include "mixer/sample_view.h"

#include <atomic>
#include <cstdint>

inline constexpr int kVoiceCount = 256;

// MixChannel::direction values.
inline constexpr std::int32_t kVoiceForward = 1;
inline constexpr std::int32_t kVoiceBackward = 2;

// One voice. Position and step are unsigned 32.32 fixed point in frames.
struct MixChannel {
    MixChannel* next; // voiceList links
    MixChannel* prev;
    std::int32_t index;        // 0..255
    std::int32_t volume;       // last volume set, 0..127 from the replay
    std::int32_t panning;      // 0 left .. 255 right (256 occurs)
    std::uint32_t startOffset; // frame the next bindSample starts at, then 0
    const SampleView* sample;  // null while idle
    std::uint8_t leftGain;     // target gains from volume and panning
    std::uint8_t rightGain;
    std::uint32_t position;
    std::uint32_t positionFraction;
    std::uint32_t stepFraction;
    std::uint32_t step;
    std::int32_t direction; // kVoiceForward or kVoiceBackward
    std::uint8_t rampTargetLeft;
    std::uint8_t rampTargetRight;
    std::uint8_t rampLeft; // audible gains
    std::uint8_t rampRight;
    float rampStepLeft; // per-frame gain change of the running ramp, full scale 1
    float rampStepRight;
    std::int32_t rampFramesLeft; // 0 when no ramp runs
};

// The ways mixVoices can run its frame loops, from the plainest up. Every one
// gives the same bits; a processor without SSE2 or AVX2 simply has fewer.
enum class MixPath : std::uint8_t { kScalar, kSse2, kAvx2 };

// The widest path this processor (and its system) runs.
MixPath bestMixPath();
bool mixPathSupported(MixPath path);

// The voices of one player and the rate they play at. It does not move: the
// voices link to the list head inside it.
struct Mixer {
    Mixer() = default;
    ~Mixer(); // frees the pool
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    MixChannel* voicePool = nullptr;
    // Empty (null links) until the first pool is made; only walked while a pool exists.
    MixChannel voiceList{};
    // Written only while no mixer thread runs (mixer/output_rate.h); relaxed
    // atomics keep the odd read from another thread (a status line) well
    // defined.
    std::atomic<std::int32_t> rate{0};
    std::atomic<std::int32_t> ramp{0};
    std::atomic<float> rampReciprocal{0.0f};
    // The rate's reciprocal for setVoiceFrequency (mixer/output_rate.h),
    // written with the rate.
    std::uint64_t stepMultiplier = 0;
    std::uint32_t stepShift = 0;
    MixPath mixPath = bestMixPath(); // see setMixPath
};

// Sets the output rate (setOutputRate) and makes the 256 zeroed voices, index
// 0 to 255, linked in index order into the voice list. An existing pool is
// freed first. False when the pool cannot be allocated.
bool createVoicePool(Mixer& mixer, std::int32_t outputRate);

// Empties the voice list and frees the pool; harmless without a pool.
void freeVoicePool(Mixer& mixer);

bool voicePoolExists(const Mixer& mixer);

// Voice number index (0..255), or null without a pool or for another index.
MixChannel* voiceAt(Mixer& mixer, std::int32_t index);

// Starts the sample on the voice at its startOffset (0 when that is not below
// the loop end), forward. Gains, step and ramp stay, so a new note ramps from
// what the voice was playing. Returns the index, or -1 without a pool, for a
// null sample or an index outside 0..255.
std::int32_t bindSample(Mixer& mixer, std::int32_t voiceIndex, const SampleView* sample);

// Makes the voice idle at position 0; gains and ramp stay. Always true.
bool stopVoice(Mixer& mixer, std::int32_t voiceIndex);

// Frequency in Hz, clamped to 100..705600, as a step of frequency/outputRate.
bool setVoiceFrequency(const Mixer& mixer, MixChannel* voice, std::int32_t frequency);

// Store the value and recompute both gains (linear pan law).
bool setVoiceVolume(MixChannel* voice, std::int32_t volume);
bool setVoicePanning(MixChannel* voice, std::int32_t panning);

// Makes the mixer take another path, to compare them (tests, benchmarks).
// False, and nothing changes, when this processor cannot run it.
bool setMixPath(Mixer& mixer, MixPath path);

// Adds every playing voice into frames interleaved stereo float frames.
void mixVoices(Mixer& mixer, float* mix, std::int32_t frames);

// Rounds (ties to even), clamps and stores 2 * frames samples.
void convertBlock(std::int16_t* out, const float* mix, std::int32_t frames);
