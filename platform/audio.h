// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An audio output that loops over one caller-owned ring of signed 16-bit
// interleaved stereo frames and reports how far it has played. The player
// needs nothing more: open at a rate, start looping, ask the position, stop,
// close.
//
// Thread safety: open, start, stop and close on one thread; position from
// any thread while started.

#include <cstdint>
#include <memory>

class AudioDevice {
public:
    virtual ~AudioDevice() = default;

    // Opens the output for 16-bit stereo at rate frames per second.
    virtual bool open(std::int32_t rate) = 0;

    // Starts looping over ring, bytes long, until stop. The ring stays the
    // caller's and must live until stop; the caller may rewrite any part of
    // it while it plays.
    virtual bool start(const std::int16_t* ring, std::uint32_t bytes) = 0;

    // Bytes played since start, wrapping at 2^32.
    virtual std::uint32_t position() = 0;

    // Stops playing; the ring is no longer read after this returns.
    virtual void stop() = 0;

    virtual void close() = 0;
};

// The sound card through SDL2's audio subsystem (its dummy and disk drivers
// serve machines without one, chosen by SDL_AUDIODRIVER).
std::unique_ptr<AudioDevice> makeSdlAudioDevice();

// The system's own sound output, the player's default: SDL2 on Linux,
// waveOut on Windows.
std::unique_ptr<AudioDevice> makeSystemAudioDevice();

// The same output for a program that must not wait for the sound system:
// open and start return at once, and the device starts playing the ring from
// its start when the system has it ready, its position staying at 0 until
// then. A device that cannot be had stays at 0 for good, and the ring is
// never heard. (On Linux SDL2 and its libraries load and the sound server is
// reached on a thread of the device's own; waveOut opens at once.)
std::unique_ptr<AudioDevice> makeSystemAudioDeviceInBackground();
