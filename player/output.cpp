// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/output.h"

#include "mixer/mixer.h"
#include "mixer/output_rate.h"
#include "platform/audio.h"
#include "platform/audio_thread.h"
#include "player/block.h"
#include "player/input.h"
#include "xm/player_lock.h"
#include "xm/song_life.h"
#include "xm/tempo.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr std::int32_t kBlockMilliseconds = 20;
constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr auto kCloseCheckInterval = std::chrono::milliseconds(50);
// The mixing area starts on a 16-byte boundary. The aligned operator new
// serves on every C library (the Windows one has no aligned_alloc).
constexpr auto kMixAlignment = std::align_val_t{16};

std::int32_t requestedLength = 200; // ms, for the next openSound

// State of the open output. Written by the host thread only while no mixer
// thread runs; the thread reads it.
struct Output {
    AudioDevice* device = nullptr;
    bool deviceOpen = false;
    std::int32_t lengthMs = 0;
    std::int32_t blockFrames = 0;
    std::int32_t ringFrames = 0;
    std::int32_t blockCount = 0;
    std::int16_t* outputBuffer = nullptr;
    float* mixBuffer = nullptr;
    std::thread thread;

    // A host that ends without closeSound must not die in the thread's
    // destructor: stop the thread on the way out.
    ~Output();
};

// Declared before the output so that they outlive its thread at exit.
AudioDevice* chosenDevice = nullptr;
std::unique_ptr<AudioDevice> systemDevice;

std::atomic<std::int32_t> next{0};
std::atomic<bool> stopRequested{false};
std::atomic<bool> mixing{false};
std::atomic<bool> threadFinished{true};

Output output;

Output::~Output() {
    if (thread.joinable()) {
        stopRequested.store(true);
        thread.join();
    }
}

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
void fillNextBlockIfDue(PlayClock& clock) {
    const std::uint64_t framesPlayed = clock.framesPlayed(output.device->position());
    const auto playing =
        static_cast<std::int32_t>((framesPlayed % static_cast<std::uint64_t>(output.ringFrames)) /
                                  static_cast<std::uint64_t>(output.blockFrames));
    const std::int32_t d = next.load(std::memory_order_relaxed);
    if (!shouldFillBlock(d, playing)) return;

    PlayerLock lock(playerMutex());
    mixing.store(true);
    const std::ptrdiff_t offset = 2 * static_cast<std::ptrdiff_t>(d) * output.blockFrames;
    fillBlock(output.mixBuffer + offset, output.outputBuffer + offset, output.blockFrames);
    mixing.store(false);
    next.store(d + 1 == output.blockCount ? 0 : d + 1, std::memory_order_relaxed);
}

void mixerThread() {
    raiseThreadPriority();
    threadFinished.store(false);
    PlayClock clock;
    while (!stopRequested.load()) {
        fillNextBlockIfDue(clock);
        std::this_thread::sleep_for(kPollInterval);
    }
    threadFinished.store(true);
}

void releaseBuffers() {
    ::operator delete(output.mixBuffer, kMixAlignment);
    std::free(output.outputBuffer);
    output.mixBuffer = nullptr;
    output.outputBuffer = nullptr;
    output.blockFrames = output.ringFrames = output.blockCount = output.lengthMs = 0;
}

void releaseDevice() {
    if (output.deviceOpen) {
        output.device->stop();
        output.device->close();
    }
    output.deviceOpen = false;
    output.device = nullptr;
}

AudioDevice* deviceForOpen() {
    if (chosenDevice) return chosenDevice;
    if (!systemDevice) systemDevice = makeSystemAudioDevice();
    return systemDevice.get();
}

// Tick lengths follow the new rate, and channels left bound to a pool that
// closeSound freed are bound to the new one.
void adoptListedSongs() {
    XmSong* head = songListHead();
    for (XmSong* song = head->next; song != head; song = song->next) {
        setBpm(song, song->bpm);
        if (!song->channels) continue;
        for (std::int32_t i = 0; i < song->channelCount; ++i) song->channels[i].voice = voiceAt(i);
    }
}

} // namespace

bool setBufferLength(std::int32_t milliseconds) {
    if (milliseconds < kBlockMilliseconds) milliseconds = kBlockMilliseconds;
    requestedLength = milliseconds / kBlockMilliseconds * kBlockMilliseconds;
    return true;
}

bool shouldFillBlock(std::int32_t nextToFill, std::int32_t playing) {
    return nextToFill != playing && (nextToFill < playing || playing == 0 || playing == 1);
}

bool openSound(std::int32_t rate) {
    if (!fileCallbacksRegistered()) return false;
    closeSound();

    setOutputRate(rate);
    output.device = deviceForOpen();
    if (!output.device || rate <= 0 || !output.device->open(rate)) {
        output.device = nullptr;
        return false;
    }
    output.deviceOpen = true;

    output.lengthMs = requestedLength;
    output.blockFrames = blockFramesForRate(rate);
    output.blockCount = requestedLength / (kBlockMilliseconds / 2);
    output.ringFrames = output.blockCount * output.blockFrames;
    const std::size_t values = 2 * static_cast<std::size_t>(output.ringFrames);
    // Rounded up to whole 16-byte units, the alignment asked for.
    const std::size_t mixBytes = (values * sizeof(float) + 15) / 16 * 16;
    output.mixBuffer = static_cast<float*>(::operator new(mixBytes, kMixAlignment, std::nothrow));
    output.outputBuffer = static_cast<std::int16_t*>(std::calloc(values, sizeof(std::int16_t)));
    // A pool or buffer that cannot be had leaves nothing open behind.
    if (!output.mixBuffer || !output.outputBuffer || !createVoicePool(rate)) {
        freeVoicePool();
        releaseBuffers();
        releaseDevice();
        return false;
    }
    std::memset(output.mixBuffer, 0, mixBytes);

    output.device->start(output.outputBuffer,
                         static_cast<std::uint32_t>(values * sizeof(std::int16_t)));
    adoptListedSongs();

    next.store(0);
    stopRequested.store(false);
    threadFinished.store(false);
    try {
        output.thread = std::thread(mixerThread);
    } catch (const std::system_error&) {
        threadFinished.store(true);
        freeVoicePool();
        releaseBuffers();
        releaseDevice();
        return false;
    }
    return true;
}

void closeSound() {
    stopRequested.store(true);
    if (output.thread.joinable()) {
        while (!threadFinished.load()) std::this_thread::sleep_for(kCloseCheckInterval);
        output.thread.join();
    }
    PlayerLock lock(playerMutex());
    freeVoicePool();
    releaseDevice();
    releaseBuffers();
}

void setAudioDevice(AudioDevice* device) {
    chosenDevice = device;
}

std::int32_t bufferLength() {
    return output.lengthMs;
}
std::int32_t blockFrames() {
    return output.blockFrames;
}
std::int32_t ringFrames() {
    return output.ringFrames;
}
std::int32_t blockCount() {
    return output.blockCount;
}
std::int32_t nextBlock() {
    return next.load();
}
const std::int16_t* outputRing() {
    return output.outputBuffer;
}
bool mixerThreadRunning() {
    return output.thread.joinable() && !threadFinished.load();
}

double mixerThreadCpuSeconds() {
    return threadCpuSeconds(output.thread);
}
