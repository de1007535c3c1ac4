// SPDX-License-Identifier: GPL-3.0-or-later
// The sound card through the system's waveOut: the ring is one wave header
// that the device loops over endlessly, so while it plays the only call is
// the position query.

#include "platform/audio.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

class WaveOutAudioDevice : public AudioDevice {
public:
    ~WaveOutAudioDevice() override { close(); }

    bool open(std::int32_t rate) override {
        close();
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = static_cast<DWORD>(rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 4 * static_cast<DWORD>(rate);
        format.cbSize = 0;
        return waveOutOpen(&device_, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
    }

    bool start(const std::int16_t* ring, std::uint32_t bytes) override {
        if (!device_ || !ring || bytes == 0) return false;
        stop();
        header_ = WAVEHDR{};
        // The device only reads the buffer; the header's field is not const.
        header_.lpData = reinterpret_cast<LPSTR>(const_cast<std::int16_t*>(ring));
        header_.dwBufferLength = bytes;
        header_.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        header_.dwLoops = 0xFFFFFFFF;
        if (waveOutPrepareHeader(device_, &header_, sizeof header_) != MMSYSERR_NOERROR)
            return false;
        prepared_ = true;
        return waveOutWrite(device_, &header_, sizeof header_) == MMSYSERR_NOERROR;
    }

    std::uint32_t position() override {
        if (!device_) return 0;
        MMTIME time{};
        time.wType = TIME_BYTES;
        if (waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
        // A driver that cannot count bytes answers in samples (frames).
        if (time.wType == TIME_SAMPLES) return time.u.sample * 4;
        return time.u.cb;
    }

    void stop() override {
        if (!device_) return;
        waveOutReset(device_);
        if (prepared_) waveOutUnprepareHeader(device_, &header_, sizeof header_);
        prepared_ = false;
    }

    void close() override {
        if (!device_) return;
        stop();
        waveOutClose(device_);
        device_ = nullptr;
    }

private:
    HWAVEOUT device_ = nullptr;
    WAVEHDR header_{};
    bool prepared_ = false;
};

} // namespace

std::unique_ptr<AudioDevice> makeSystemAudioDevice() {
    return std::make_unique<WaveOutAudioDevice>();
}

// waveOutOpen returns at once: there is nothing to wait for in the background.
std::unique_ptr<AudioDevice> makeSystemAudioDeviceInBackground() {
    return makeSystemAudioDevice();
}
