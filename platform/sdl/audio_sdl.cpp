// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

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
class SdlAudioDevice : public AudioDevice {
public:
    ~SdlAudioDevice() override { close(); }

    bool open(std::int32_t rate) override {
        close();
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioDevice::feed;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts if the card wants another format.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            close();
            return false;
        }
        return true;
    }

    bool start(const std::int16_t* ring, std::uint32_t bytes) override {
        if (device_ == 0 || !ring || bytes == 0) return false;
        SDL_LockAudioDevice(device_);
        ring_ = reinterpret_cast<const std::uint8_t*>(ring);
        ringBytes_ = bytes;
        readOffset_ = 0;
        played_.store(0);
        SDL_UnlockAudioDevice(device_);
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    std::uint32_t position() override { return played_.load(std::memory_order_relaxed); }

    void stop() override {
        if (device_ == 0) return;
        SDL_PauseAudioDevice(device_, 1);
        // Holding the device lock waits out a callback in progress.
        SDL_LockAudioDevice(device_);
        ring_ = nullptr;
        ringBytes_ = 0;
        SDL_UnlockAudioDevice(device_);
    }

    void close() override {
        if (device_ != 0) {
            stop();
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (subsystem_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            subsystem_ = false;
        }
    }

private:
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

    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    const std::uint8_t* ring_ = nullptr; // guarded by the SDL device lock
    std::uint32_t ringBytes_ = 0;
    std::uint32_t readOffset_ = 0;
    std::atomic<std::uint32_t> played_{0};
};

} // namespace

std::unique_ptr<AudioDevice> makeSdlAudioDevice() {
    return std::make_unique<SdlAudioDevice>();
}

std::unique_ptr<AudioDevice> makeSystemAudioDevice() {
    return makeSdlAudioDevice();
}
