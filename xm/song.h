// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The in-memory form of an Extended Module song and the replay state of its
// channels. Plain data only: the player's block fill walks these records.

#include "mixer/sample_view.h"

#include <cstdint>

struct MixChannel;  // one mixer voice, see mixer/mixer.h
struct PitchTables; // xm/pitch_tables.h
struct Mixer;
struct XmSong;
struct XmChannel;

// Upper bounds the loader holds every song to.
inline constexpr int kXmMaxChannels = 256; // one mixer voice per channel
inline constexpr int kXmMaxInstruments = 128;
inline constexpr int kXmMaxSamples = 16;         // per instrument
inline constexpr int kXmEnvelopeFilePoints = 12; // points an instrument stores
inline constexpr int kXmEnvelopeCapacity = 20;
inline constexpr int kXmNoteCount = 96;
inline constexpr std::uint8_t kXmKeyOff = 255; // cell note of a key release

// Bits of XmChannel::updateFlags: what applyToVoice hands to the voice this tick.
inline constexpr std::uint8_t kUpdateFrequency = 1;
inline constexpr std::uint8_t kUpdateVolume = 2;
inline constexpr std::uint8_t kUpdatePanning = 4;
inline constexpr std::uint8_t kUpdateTrigger = 8;
inline constexpr std::uint8_t kUpdateStop = 32;

// XmInstrument::volumeType / panningType bits.
inline constexpr std::uint8_t kEnvelopeOn = 1;
inline constexpr std::uint8_t kEnvelopeSustain = 2;
inline constexpr std::uint8_t kEnvelopeLoop = 4;

// XmSong::flags bit 0: linear frequency table (else the Amiga table).
inline constexpr std::uint16_t kXmLinearFrequencies = 1;

using XmTickHandler = void (*)(XmSong* song);

// Delivers the plain (not delta-coded) frame bytes of one sample instead of
// the input: buffer, byte count, bits per frame (8 or 16), instrument index
// and sample index, both counted from 0.
using XmSampleDataReader = void (*)(void* buffer, std::int32_t byteCount, std::int32_t bits,
                                    std::int32_t instrumentIndex, std::int32_t sampleIndex);

struct XmCell {
    std::uint8_t note;         // 0 none, 1..96, kXmKeyOff
    std::uint8_t instrument;   // 0 none, 1..128
    std::uint8_t volumeColumn; // as in the file
    std::uint8_t effect;       // 0..35
    std::uint8_t parameter;
};

struct XmPattern {
    std::uint32_t rowCount;
    XmCell* cells; // rowCount x channelCount, row by row
};

struct EnvelopePoint {
    std::uint16_t tick;
    std::uint16_t value; // 0..64; panning centre 32
};

// A sample as the song uses it: the frames and loop the mixer plays (data,
// length, loopStart, loopLength, loopType; loopType 0 only in emptySample)
// and what the replay adds when it starts a note.
struct XmSample : SampleView {
    std::uint8_t volume;   // 0..64
    std::int8_t finetune;  // 1/128 semitone
    std::uint32_t panning; // 0..255
    std::uint8_t bits;     // 16 once loaded
    std::int8_t relativeNote;
};

struct XmInstrument {
    std::uint32_t sampleCount; // 0..16
    XmSample* samples[kXmMaxSamples];
    std::uint8_t sampleMap[kXmNoteCount];
    EnvelopePoint volumeEnvelope[kXmEnvelopeCapacity];
    EnvelopePoint panningEnvelope[kXmEnvelopeCapacity];
    std::uint8_t volumePointCount;
    std::uint8_t panningPointCount;
    std::uint8_t volumeSustainPoint;
    std::uint8_t volumeLoopStart;
    std::uint8_t volumeLoopEnd;
    std::uint8_t panningSustainPoint;
    std::uint8_t panningLoopStart;
    std::uint8_t panningLoopEnd;
    std::uint8_t volumeType;
    std::uint8_t panningType;
    std::uint8_t vibratoType;
    std::uint8_t vibratoSweep;
    std::uint8_t vibratoDepth;
    std::uint8_t vibratoRate;
    std::uint16_t fadeout; // file value doubled
};

// Replay state of one song channel; made zeroed by playSong, freed by stopSong.
struct XmChannel {
    std::uint8_t note; // last note without portamento, from 0
    std::uint8_t updateFlags;
    MixChannel* voice;
    std::int32_t voiceIndex;
    std::int32_t period;
    std::int32_t volume;  // 0..64
    std::int32_t panning; // 0..255
    std::int32_t volumeDelta;
    std::int32_t periodDelta;
    std::int32_t volumeEnvelopeTick;
    std::int32_t volumeEnvelopePoint;
    std::int32_t volumeEnvelopeValue; // 16.16
    std::int32_t volumeEnvelopeOutput;
    std::int32_t volumeEnvelopeStep; // 16.16
    std::uint8_t volumeEnvelopeDone;
    std::int32_t panningEnvelopeTick;
    std::int32_t panningEnvelopePoint;
    std::int32_t panningEnvelopeValue;
    std::int32_t panningEnvelopeOutput;
    std::int32_t panningEnvelopeStep;
    std::uint8_t panningEnvelopeDone;
    std::int32_t fadeoutVolume; // 65536 down to 0
    std::int32_t autoVibratoPosition;
    std::int32_t autoVibratoSweepTicks;
    std::uint8_t keyOff;
    std::uint8_t instrument; // from 0
    std::uint8_t realNote;
    std::int32_t notePeriod;
    std::int32_t sampleOffset;
    std::uint8_t portaDownMemory;
    std::uint8_t portaUpMemory;
    std::uint8_t extraFineDownMemory;
    std::uint8_t extraFineUpMemory;
    std::uint8_t volumeSlideMemory;
    std::uint8_t panningSlideMemory;
    std::uint8_t retrigVolume;
    std::uint8_t retrigInterval;
    std::int32_t portaTarget;
    std::uint8_t portaSpeed;
    std::int8_t vibratoPosition; // -32..31
    std::uint8_t vibratoSpeed;
    std::uint8_t vibratoDepth;
    std::uint8_t tremorCounter;
    std::uint8_t tremorOn;
    std::uint8_t tremorOff;
    std::int32_t loopStartRow;
    std::int32_t loopCount;
    std::uint8_t vibratoControl;
    std::uint8_t fineVolumeSlideMemory;
    // The frequency last worked out, for period + periodDelta = frequencySum
    // (0: none yet, a sum that never has a frequency): most ticks send the
    // same one again.
    std::int64_t frequencySum;
    std::int32_t frequencyHz;
};

// Bits of XmSong::loaderRepairs: what the loader changed to keep an
// out-of-range file playable and inside its own memory.
enum XmRepair : std::uint32_t {
    kRepairSongLength = 1u << 0,      // song length 0 or above 256 brought into 1..256
    kRepairRestartPosition = 1u << 1, // restart position beyond the song set to 0
    kRepairDefaultBpm = 1u << 2,      // default BPM below 1 replaced by 125
    kRepairEmptyPattern = 1u << 3,    // pattern of 0 rows given 64 empty rows
    kRepairEnvelope = 1u << 4,        // more than 12 points, or sustain/loop beyond them
    kRepairSampleLoop = 1u << 5,      // loop reaching past the sample end cut back
    kRepairInstrumentCount = 1u << 6, // instruments beyond 128 ignored
    kRepairTruncatedSample = 1u << 7, // sample data cut short by the end of the input
    kRepairSampleVolume = 1u << 8,    // sample volume above 64 set to 64
};

// Why readXmSong refused a file (XmSong::loadError).
enum XmLoadError : std::uint8_t {
    kLoadOk = 0,
    kLoadBadMagic,
    kLoadTooManySamples,  // an instrument with more than 16 samples
    kLoadBadChannelCount, // 0 or more than 256 channels
    kLoadTruncated,       // the input ended inside a header or a pattern
    kLoadTooLarge,        // offsets or pattern sizes beyond what the player holds
    kLoadOutOfMemory,
};

struct XmSong {
    XmSong* next;
    XmSong* prev;
    XmPattern* patterns;       // allocatedPatternCount entries
    XmInstrument* instruments; // instrumentCount entries
    XmChannel* channels;       // channelCount entries while playing, else null
    std::int32_t samplesLeftInTick;
    std::int32_t samplesPerTick;
    std::uint16_t songLength;
    std::uint16_t restartPosition;
    std::uint16_t channelCount;
    std::int32_t usedPatternCount;
    std::int32_t allocatedPatternCount;
    std::uint16_t instrumentCount;
    std::uint16_t flags;
    std::uint16_t defaultSpeed;
    std::uint16_t defaultBpm;
    std::uint8_t orderTable[256];
    std::uint8_t initialGlobalVolume;
    // Replay position and global state.
    std::int32_t globalVolume; // 0..64
    std::uint8_t globalVolumeSlide;
    std::uint8_t playing;
    std::int32_t tick;
    std::int32_t speed;
    std::int32_t bpm;
    std::int32_t row;
    std::int32_t orderPosition;
    std::int32_t patternDelayTicks;
    std::int32_t nextRow;           // -1 while not chosen
    std::int32_t nextOrderPosition; // -1 while not chosen
    XmTickHandler tickHandler;      // replayTick once loaded
    XmSampleDataReader sampleDataReader;
    std::uint8_t positionJumped; // a position jump was seen on the current row
    std::int32_t cellRow; // row read at tick 0; later ticks fall back to it where E6 left no row
    std::uint32_t loaderRepairs; // XmRepair bits
    std::uint8_t loadError;      // XmLoadError of a refused file
    // The voices the song plays on and whose rate its ticks are counted in;
    // set by playSong, null before.
    Mixer* mixer;
    // The pitch tables of the context that plays it (xm/pitch_tables.h); set
    // by playSong, null before (the formulas are then worked out directly).
    const PitchTables* pitch;
};

// Shared stand-ins for a missing sample or instrument; never freed and never
// written (the one write into a sample, the E5x finetune, passes it by), so
// they are constant and every player shares them.
extern const XmSample emptySample;
extern const XmInstrument emptyInstrument;

// The stand-in where a song keeps sample pointers.
inline XmSample* emptySampleSlot() {
    return const_cast<XmSample*>(&emptySample);
}

// One tick of the song: reads a row at its first tick, runs the effects and
// envelopes and hands every channel's state to its voice. Mixer thread only
// (or the host thread while no mixer runs).
void replayTick(XmSong* song);
