// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/audio_manual.h"

#include <chrono>
#include <thread>

bool ManualAudioDevice::open(std::int32_t rate) {
    // failOpen_ is not cleared here, so every open fails until failNextOpen(false) is called.
    if (failOpen_.load()) return false;
    rate_.store(rate);
    open_.store(true);
    opens_.fetch_add(1);
    return true;
}

bool ManualAudioDevice::start(const std::int16_t* ring, std::uint32_t bytes) {
    ring_.store(ring);
    ringBytes_.store(bytes);
    // Each start counts the position from 0 again; start does not check that the device is open.
    bytesPlayed_.store(0);
    started_.store(true);
    return true;
}

std::uint32_t ManualAudioDevice::position() {
    // Every query is counted; waitForQueries waits on this count.
    queries_.fetch_add(1);
    return bytesPlayed_.load();
}

void ManualAudioDevice::stop() {
    // The ring and position are kept, so a test can still read them after stop.
    started_.store(false);
}

void ManualAudioDevice::close() {
    started_.store(false);
    open_.store(false);
    closes_.fetch_add(1);
}

void ManualAudioDevice::setPosition(std::uint32_t bytes) {
    bytesPlayed_.store(bytes);
}

void ManualAudioDevice::advance(std::uint32_t bytes) {
    // Atomic addition on a 32-bit value wraps at 2^32, like a real device's counter.
    bytesPlayed_.fetch_add(bytes);
}

std::uint64_t ManualAudioDevice::positionQueries() const {
    return queries_.load();
}

bool ManualAudioDevice::waitForQueries(std::uint64_t count) const {
    // The target is relative to the count at the call, so earlier queries do not satisfy it; the
    // deadline is ten seconds, checked every 200 microseconds.
    const std::uint64_t target = queries_.load() + count;
    // Generous: sanitizer builds on a loaded machine poll slowly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queries_.load() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void ManualAudioDevice::failNextOpen(bool fail) {
    failOpen_.store(fail);
}
bool ManualAudioDevice::isOpen() const {
    return open_.load();
}
bool ManualAudioDevice::isStarted() const {
    return started_.load();
}
std::int32_t ManualAudioDevice::rate() const {
    return rate_.load();
}
std::uint32_t ManualAudioDevice::ringBytes() const {
    return ringBytes_.load();
}
const std::int16_t* ManualAudioDevice::ring() const {
    return ring_.load();
}
int ManualAudioDevice::openCount() const {
    return opens_.load();
}
int ManualAudioDevice::closeCount() const {
    return closes_.load();
}
