// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio.h"
#include "platform/sdl/sdl_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

namespace sdl = zavex::platform::sdl;

// Sound libraries below SDL (ALSA above all) print their complaints to
// stderr when a machine has no sound device. A missing device is an
// ordinary answer here (the caller goes on silently), so the probe runs with
// stderr pointed at /dev/null and put back afterwards.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// Loops over the caller's ring from SDL's audio callback. The position is the
// count of bytes handed to SDL, which runs at most one SDL buffer (some 23 ms)
// ahead of the loudspeaker.
//
// SDL and the fifty libraries behind it are loaded when the first device
// opens (sdl_library.h): a program that only renders never loads them. A
// device made to start in the background does that loading, SDL's sound
// set-up and the opening on a thread of its own, from start() on; until it
// plays, its position stays at 0.
class SdlAudioDevice : public AudioDevice {
public:
    explicit SdlAudioDevice(bool inBackground) : inBackground_(inBackground) {}
    ~SdlAudioDevice() override { close(); }

    bool open(std::int32_t rate) override {
        close();
        if (!inBackground_) return openNow(rate);
        rate_ = rate;
        return rate > 0;
    }

    bool start(const std::int16_t* ring, std::uint32_t bytes) override {
        if (!ring || bytes == 0) return false;
        if (!inBackground_) return startNow(ring, bytes);
        if (rate_ <= 0 || opener_.joinable()) return false;
        // A device that cannot be had leaves the position at 0: the ring is
        // never heard, as with no sound card at all.
        opener_ = std::thread([this, ring, bytes] {
            if (openNow(rate_)) startNow(ring, bytes);
            // SDL frees what it keeps per thread (its error text) only for
            // threads it made itself; this one is ours.
            if (sdl::load()) sdl::SDL_TLSCleanup();
        });
        return true;
    }

    std::uint32_t position() override { return played_.load(std::memory_order_relaxed); }

    void stop() override {
        if (opener_.joinable()) opener_.join();
        if (device_ == 0) return;
        sdl::SDL_PauseAudioDevice(device_, 1);
        // Holding the device lock waits out a callback in progress.
        sdl::SDL_LockAudioDevice(device_);
        ring_ = nullptr;
        ringBytes_ = 0;
        sdl::SDL_UnlockAudioDevice(device_);
    }

    void close() override {
        if (opener_.joinable()) opener_.join();
        if (device_ != 0) {
            stop();
            sdl::SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (subsystem_) {
            sdl::quitSubsystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
        rate_ = 0;
    }

private:
    bool openNow(std::int32_t rate) {
        if (!sdl::load()) return false;
        // Taken before stderr is turned away, so that nothing the window host
        // says while it starts is lost: it waits for the lock.
        const std::lock_guard<std::mutex> hold(sdl::initLock());
        const QuietStderr quiet;
        if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // The position moves a buffer at a time, and the mixer thread finds
        // the ring's wrap by seeing block 0 or 1 play: a buffer must stay
        // shorter than those two blocks (1768 frames at 44100 Hz), or a
        // step can jump over both and the blocks at the ring's end are not
        // refilled. 4096 frames, which would wake SDL's thread a quarter as
        // often, did that.
        want.samples = 1024;
        want.callback = &SdlAudioDevice::feed;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts if the card wants another format.
        device_ = sdl::SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
            return false;
        }
        return true;
    }

    bool startNow(const std::int16_t* ring, std::uint32_t bytes) {
        if (device_ == 0) return false;
        sdl::SDL_LockAudioDevice(device_);
        ring_ = reinterpret_cast<const std::uint8_t*>(ring);
        ringBytes_ = bytes;
        readOffset_ = 0;
        played_.store(0);
        sdl::SDL_UnlockAudioDevice(device_);
        sdl::SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    static void SDLCALL feed(void* self, Uint8* stream, int length) {
        static_cast<SdlAudioDevice*>(self)->copyOut(stream, length);
    }

    void copyOut(Uint8* stream, int length) {
        if (!ring_ || ringBytes_ == 0) {
            std::memset(stream, 0, static_cast<std::size_t>(length));
            return;
        }
        auto left = static_cast<std::uint32_t>(length);
        while (left > 0) {
            const std::uint32_t chunk = std::min(left, ringBytes_ - readOffset_);
            std::memcpy(stream, ring_ + readOffset_, chunk);
            stream += chunk;
            left -= chunk;
            readOffset_ += chunk;
            if (readOffset_ == ringBytes_) readOffset_ = 0;
        }
        played_.fetch_add(static_cast<std::uint32_t>(length), std::memory_order_relaxed);
    }

    const bool inBackground_;
    std::int32_t rate_ = 0; // the rate asked for, in the background
    std::thread opener_;    // opens and starts the device in the background
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    const std::uint8_t* ring_ = nullptr; // guarded by the SDL device lock
    std::uint32_t ringBytes_ = 0;
    std::uint32_t readOffset_ = 0;
    std::atomic<std::uint32_t> played_{0};
};

} // namespace

std::unique_ptr<AudioDevice> makeSdlAudioDevice() {
    return std::make_unique<SdlAudioDevice>(false);
}

std::unique_ptr<AudioDevice> makeSystemAudioDevice() {
    return makeSdlAudioDevice();
}

std::unique_ptr<AudioDevice> makeSystemAudioDeviceInBackground() {
    return std::make_unique<SdlAudioDevice>(true);
}
