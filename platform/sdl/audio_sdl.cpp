// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio.h"

#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>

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

// The few SDL functions the sound output calls, found at run time: a program
// that only renders (zavex-xm render, info) then never loads SDL and the fifty
// libraries behind it, which cost more to map than a short song takes to
// render. A program that shows a window has SDL loaded already and gets the
// same library back. The library stays loaded to the end of the process:
// SDL is not made to be unloaded under a running program.
struct SdlAudioApi {
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
    decltype(&SDL_LockAudioDevice) lockAudioDevice = nullptr;
    decltype(&SDL_UnlockAudioDevice) unlockAudioDevice = nullptr;

    // False when SDL or one of its functions is missing: no sound then.
    bool load() {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        auto find = [library](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        const bool found = find(quitSubSystem, "SDL_QuitSubSystem") &&
                           find(openAudioDevice, "SDL_OpenAudioDevice") &&
                           find(closeAudioDevice, "SDL_CloseAudioDevice") &&
                           find(pauseAudioDevice, "SDL_PauseAudioDevice") &&
                           find(lockAudioDevice, "SDL_LockAudioDevice") &&
                           find(unlockAudioDevice, "SDL_UnlockAudioDevice") &&
                           find(initSubSystem, "SDL_InitSubSystem");
        // initSubSystem, found last, marks the whole set as loaded.
        if (!found) initSubSystem = nullptr;
        return found;
    }
};

// Loops over the caller's ring from SDL's audio callback. The position is the
// count of bytes handed to SDL, which runs at most one SDL buffer (some 93 ms)
// ahead of the loudspeaker.
class SdlAudioDevice : public AudioDevice {
public:
    ~SdlAudioDevice() override { close(); }

    bool open(std::int32_t rate) override {
        close();
        const QuietStderr quiet;
        if (!sdl_.initSubSystem && !sdl_.load()) return false;
        if (sdl_.initSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystem_ = true;
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // SDL's thread wakes once a buffer: 4096 frames (93 ms) keep it to
        // some ten times a second. The ring ahead of the device is two
        // seconds long, so the latency this adds is of no account.
        want.samples = 4096;
        want.callback = &SdlAudioDevice::feed;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts if the card wants another format.
        device_ = sdl_.openAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            close();
            return false;
        }
        return true;
    }

    bool start(const std::int16_t* ring, std::uint32_t bytes) override {
        if (device_ == 0 || !ring || bytes == 0) return false;
        sdl_.lockAudioDevice(device_);
        ring_ = reinterpret_cast<const std::uint8_t*>(ring);
        ringBytes_ = bytes;
        readOffset_ = 0;
        played_.store(0);
        sdl_.unlockAudioDevice(device_);
        sdl_.pauseAudioDevice(device_, 0);
        return true;
    }

    std::uint32_t position() override { return played_.load(std::memory_order_relaxed); }

    void stop() override {
        if (device_ == 0) return;
        sdl_.pauseAudioDevice(device_, 1);
        // Holding the device lock waits out a callback in progress.
        sdl_.lockAudioDevice(device_);
        ring_ = nullptr;
        ringBytes_ = 0;
        sdl_.unlockAudioDevice(device_);
    }

    void close() override {
        if (device_ != 0) {
            stop();
            sdl_.closeAudioDevice(device_);
            device_ = 0;
        }
        if (subsystem_) {
            sdl_.quitSubSystem(SDL_INIT_AUDIO);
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

    SdlAudioApi sdl_;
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
