// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An audio device whose clock a test advances by hand, so the mixer thread's
// choice of blocks can be followed step by step. It plays nothing; the ring
// it was given stays readable through ring().
//
// Thread safety: all operations from any thread.

#include "platform/audio.h"

#include <atomic>
#include <cstdint>

class ManualAudioDevice : public AudioDevice {
public:
    bool open(std::int32_t rate) override;
    bool start(const std::int16_t* ring, std::uint32_t bytes) override;
    std::uint32_t position() override;
    void stop() override;
    void close() override;

    // Sets the play position in bytes (wrapping like a real device).
    void setPosition(std::uint32_t bytes);
    void advance(std::uint32_t bytes);

    // How often position() was asked; a test waits for two more queries to
    // know that one whole pass of the mixer thread saw its last change.
    std::uint64_t positionQueries() const;

    // Blocks until position() has been asked count more times than when the
    // call began, or about two seconds pass. False on the timeout.
    bool waitForQueries(std::uint64_t count) const;

    // Makes the next open fail.
    void failNextOpen(bool fail);

    bool isOpen() const;
    bool isStarted() const;
    std::int32_t rate() const;
    std::uint32_t ringBytes() const;
    const std::int16_t* ring() const;
    int openCount() const;
    int closeCount() const;

private:
    std::atomic<std::uint32_t> bytesPlayed_{0};
    std::atomic<std::uint64_t> queries_{0};
    std::atomic<bool> failOpen_{false};
    std::atomic<bool> open_{false};
    std::atomic<bool> started_{false};
    std::atomic<std::int32_t> rate_{0};
    std::atomic<std::uint32_t> ringBytes_{0};
    std::atomic<const std::int16_t*> ring_{nullptr};
    std::atomic<int> opens_{0};
    std::atomic<int> closes_{0};
};
