// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/output.h"

#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "platform/audio.h"
#include "platform/audio_thread.h"
#include "player/block.h"
#include "player/player.h"
#include "xm/song_life.h"
#include "xm/tempo.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kPollIntervalMs = 2;
constexpr int kCloseCheckIntervalMs = 50;
// The mixing area starts on a 16-byte boundary.
constexpr std::size_t kMixAlignment = 16;

// The device counts bytes in 32 bits, which wrap after some 6.8 hours at
// 44100 Hz; summing the differences keeps the ring position continuous.
struct PlayClock {
    std::uint32_t lastReported = 0;
    std::uint64_t bytesPlayed = 0;

    std::uint64_t framesPlayed(std::uint32_t reported) {
        bytesPlayed += static_cast<std::uint32_t>(reported - lastReported);
        lastReported = reported;
        return bytesPlayed / 4;
    }
};

// One pass of the fill-behind rule: fill the next block once the device has
// moved past it.
void fillNextBlockIfDue(Player& p, PlayClock& clock) {
    const std::uint64_t framesPlayed = clock.framesPlayed(p.device->position());
    const auto playing =
        static_cast<std::int32_t>((framesPlayed % static_cast<std::uint64_t>(p.ringFrames)) /
                                  static_cast<std::uint64_t>(p.blockFrames));
    const std::int32_t d = p.next.load(std::memory_order_relaxed);
    if (!shouldFillBlock(d, playing)) return;

    PlayerLock lock(p.xm.lock);
    p.mixing.store(true);
    const std::ptrdiff_t offset = 2 * static_cast<std::ptrdiff_t>(d) * p.blockFrames;
    fillBlock(p, p.mixBuffer + offset, p.outputBuffer + offset, p.blockFrames);
    p.mixing.store(false);
    p.next.store(d + 1 == p.blockCount ? 0 : d + 1, std::memory_order_relaxed);
}

void mixerThread(void* argument) {
    auto* p = static_cast<Player*>(argument);
    p->threadFinished.store(false);
    PlayClock clock;
    while (!p->stopRequested.load()) {
        fillNextBlockIfDue(*p, clock);
        sleepMilliseconds(kPollIntervalMs);
    }
    p->threadFinished.store(true);
}

void releaseBuffers(Player& p) {
    std::free(p.mixAllocation);
    std::free(p.outputBuffer);
    p.mixAllocation = nullptr;
    p.mixBuffer = nullptr;
    p.outputBuffer = nullptr;
    p.blockFrames = p.ringFrames = p.blockCount = p.lengthMs = 0;
}

void releaseDevice(Player& p) {
    if (p.deviceOpen) {
        p.device->stop();
        p.device->close();
    }
    p.deviceOpen = false;
    p.device = nullptr;
}

AudioDevice* deviceForOpen(Player& p) {
    if (p.chosenDevice) return p.chosenDevice;
    if (!p.systemDevice) p.systemDevice = makeSystemAudioDevice();
    return p.systemDevice.get();
}

// Tick lengths follow the new rate, and channels left bound to a pool that
// closeSound freed are bound to the new one.
void adoptListedSongs(Player& p) {
    XmSong* head = &p.xm.songList;
    for (XmSong* song = head->next; song != head; song = song->next) {
        setBpm(song, song->bpm);
        if (!song->channels) continue;
        for (std::int32_t i = 0; i < song->channelCount; ++i)
            song->channels[i].voice = voiceAt(p.xm.mixer, i);
    }
}

} // namespace

Player::Player() = default;

Player::~Player() {
    if (threadStarted(thread)) {
        stopRequested.store(true);
        joinThread(thread);
    }
}

bool setBufferLength(Player& p, std::int32_t milliseconds) {
    if (milliseconds < kBlockMilliseconds) milliseconds = kBlockMilliseconds;
    p.requestedLength = milliseconds / kBlockMilliseconds * kBlockMilliseconds;
    return true;
}

bool shouldFillBlock(std::int32_t nextToFill, std::int32_t playing) {
    return nextToFill != playing && (nextToFill < playing || playing == 0 || playing == 1);
}

bool openSound(Player& p, std::int32_t rate) {
    if (!fileCallbacksRegistered(p.xm.callbacks)) return false;
    closeSound(p);

    setOutputRate(p.xm.mixer, rate);
    p.device = deviceForOpen(p);
    if (!p.device || rate <= 0 || !p.device->open(rate)) {
        p.device = nullptr;
        return false;
    }
    p.deviceOpen = true;

    p.lengthMs = p.requestedLength;
    p.blockFrames = blockFramesForRate(rate);
    p.blockCount = p.requestedLength / (kBlockMilliseconds / 2);
    p.ringFrames = p.blockCount * p.blockFrames;
    const std::size_t values = 2 * static_cast<std::size_t>(p.ringFrames);
    // Both zeroed by calloc, which hands buffers this large over as fresh
    // pages from the system, zero already: they cost nothing until the mixer
    // thread first fills a block (a memset of the 700 kB mixing area was
    // most of what opening the output cost). The C library's own
    // alignment may be 8 bytes: the area is placed on the next 16-byte
    // boundary of a block one unit longer.
    p.mixAllocation = std::calloc(values * sizeof(float) + kMixAlignment, 1);
    if (p.mixAllocation) {
        const auto at = reinterpret_cast<std::uintptr_t>(p.mixAllocation);
        p.mixBuffer = reinterpret_cast<float*>((at + kMixAlignment - 1) & ~(kMixAlignment - 1));
    }
    p.outputBuffer = static_cast<std::int16_t*>(std::calloc(values, sizeof(std::int16_t)));
    // A pool or buffer that cannot be had leaves nothing open behind.
    if (!p.mixBuffer || !p.outputBuffer || !createVoicePool(p.xm.mixer, rate)) {
        freeVoicePool(p.xm.mixer);
        releaseBuffers(p);
        releaseDevice(p);
        return false;
    }

    p.device->start(p.outputBuffer, static_cast<std::uint32_t>(values * sizeof(std::int16_t)));
    adoptListedSongs(p);

    p.next.store(0);
    p.stopRequested.store(false);
    p.threadFinished.store(false);
    if (!startTimeCriticalThread(p.thread, mixerThread, &p)) {
        p.threadFinished.store(true);
        freeVoicePool(p.xm.mixer);
        releaseBuffers(p);
        releaseDevice(p);
        return false;
    }
    return true;
}

void closeSound(Player& p) {
    p.stopRequested.store(true);
    if (threadStarted(p.thread)) {
        while (!p.threadFinished.load()) sleepMilliseconds(kCloseCheckIntervalMs);
        joinThread(p.thread);
    }
    PlayerLock lock(p.xm.lock);
    freeVoicePool(p.xm.mixer);
    releaseDevice(p);
    releaseBuffers(p);
}

void setAudioDevice(Player& p, AudioDevice* device) {
    p.chosenDevice = device;
}

std::int32_t bufferLength(const Player& p) {
    return p.lengthMs;
}
std::int32_t blockFrames(const Player& p) {
    return p.blockFrames;
}
std::int32_t ringFrames(const Player& p) {
    return p.ringFrames;
}
std::int32_t blockCount(const Player& p) {
    return p.blockCount;
}
std::int32_t nextBlock(const Player& p) {
    return p.next.load();
}
const std::int16_t* outputRing(const Player& p) {
    return p.outputBuffer;
}
bool mixerThreadRunning(const Player& p) {
    return threadStarted(p.thread) && !p.threadFinished.load();
}
double mixerThreadCpuSeconds(Player& p) {
    return threadCpuSeconds(p.thread);
}

// The design's front over the default player.
bool setBufferLength(std::int32_t milliseconds) {
    return setBufferLength(defaultPlayer(), milliseconds);
}
bool openSound(std::int32_t rate) {
    return openSound(defaultPlayer(), rate);
}
void closeSound() {
    closeSound(defaultPlayer());
}
void setAudioDevice(AudioDevice* device) {
    setAudioDevice(defaultPlayer(), device);
}
std::int32_t bufferLength() {
    return bufferLength(defaultPlayer());
}
std::int32_t blockFrames() {
    return blockFrames(defaultPlayer());
}
std::int32_t ringFrames() {
    return ringFrames(defaultPlayer());
}
std::int32_t blockCount() {
    return blockCount(defaultPlayer());
}
std::int32_t nextBlock() {
    return nextBlock(defaultPlayer());
}
const std::int16_t* outputRing() {
    return outputRing(defaultPlayer());
}
bool mixerThreadRunning() {
    return mixerThreadRunning(defaultPlayer());
}
double mixerThreadCpuSeconds() {
    return mixerThreadCpuSeconds(defaultPlayer());
}
