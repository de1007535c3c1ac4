// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"

#include "common/list.h"
#include "mixer/output_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The AVX2 loop is compiled for that instruction set alone (a function
// attribute), so the rest of the program stays baseline x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZAVEX_MIX_AVX2 1
#endif
#if defined(ZAVEX_MIX_AVX2)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr std::uint64_t kBoundaryReach = std::uint64_t{1} << 24; // frames
constexpr std::int32_t kMinFrequency = 100;
constexpr std::int32_t kMaxFrequency = 705600; // 16 x 44100; below 2^20 for stepAtRate

std::uint64_t framePosition(std::uint32_t whole) {
    return std::uint64_t{whole} << 32;
}

void updateGains(MixChannel* voice) {
    voice->leftGain = static_cast<std::uint8_t>(((255 - voice->panning) * voice->volume) / 255);
    voice->rightGain = static_cast<std::uint8_t>((voice->panning * voice->volume) / 255);
}

std::uint8_t gainFromLevel(double level) {
    // Several cut passes of one ramp can drift a hair past the ends; a wrapped
    // byte would be a full-scale click.
    const double gain = std::nearbyint(255.0 * level);
    return static_cast<std::uint8_t>(std::clamp(gain, 0.0, 255.0));
}

float rampStep(std::uint8_t target, std::uint8_t current, std::int32_t rampFrames) {
    if (target == current) return 0.0f;
    return static_cast<float>(static_cast<double>(int{target} - int{current}) / 255.0 /
                              static_cast<double>(rampFrames));
}

// Starts a ramp toward the voice's gains unless the running one already heads
// there. Returns whether this pass runs under a ramp.
bool prepareRamp(MixChannel& voice, std::int32_t rampFrames) {
    if (voice.rampFramesLeft != 0 && voice.leftGain == voice.rampTargetLeft &&
        voice.rightGain == voice.rampTargetRight)
        return true;
    voice.rampTargetLeft = voice.leftGain;
    voice.rampTargetRight = voice.rightGain;
    voice.rampStepLeft = rampStep(voice.rampTargetLeft, voice.rampLeft, rampFrames);
    voice.rampStepRight = rampStep(voice.rampTargetRight, voice.rampRight, rampFrames);
    const bool changed =
        voice.rampTargetLeft != voice.rampLeft || voice.rampTargetRight != voice.rampRight;
    if (changed && rampFrames > 0) {
        voice.rampFramesLeft = rampFrames;
        return true;
    }
    // At rates too low for a ramp the gains simply jump.
    voice.rampLeft = voice.rampTargetLeft;
    voice.rampRight = voice.rampTargetRight;
    voice.rampFramesLeft = 0;
    return false;
}

// Frames until the position reaches the loop end (forward) or the loop start
// (backward), or -1 when the boundary is out of reach of this pass.
std::int64_t framesToBoundary(std::uint64_t position, std::uint64_t step, bool forward,
                              std::uint32_t loopStart, std::uint32_t loopEnd) {
    const std::uint64_t distance =
        forward ? framePosition(loopEnd) - position : position - framePosition(loopStart);
    if ((distance >> 32) >= kBoundaryReach) return -1;
    // Both cut to 24 fractional bits so the quotient fits comfortably.
    const std::uint64_t distance24 = distance >> 8;
    const std::uint64_t step24 = std::max<std::uint64_t>(step >> 8, 1);
    return static_cast<std::int64_t>((distance24 + step24 - 1) / step24);
}

// Frame index of a position a hair below the sample's first frame. A loop that
// starts at frame 0 can put the position there: the boundary count is worked
// out on cut fractions, so the last frame of a backward run may lie up to a
// fraction of a frame past loop start, a reflection at loop start lands just
// below it, and so does a forward wrap that comes up short of the loop end.
constexpr std::uint32_t kFrameBeforeSample = 0xFFFFFFFFu;

// Linear interpolation between the frame under the position and the next one,
// v = S[i] + t (S[i+1] - S[i]) with t the upper 31 fraction bits over 2^31.
// Every step of that sum is exact in double (t times a 17-bit difference
// needs 48 bits, the sum stays a multiple of 2^-31 below 2^17), so it equals
// the whole number S[i] 2^31 + (fraction >> 1)(S[i+1] - S[i]) scaled by
// 2^-31. That number is worked out in 64-bit integers and returned unscaled,
// as a double (exact, below 2^53); the callers fold the scale into their
// gains, which changes no rounding because a power of two scales exactly.
// The frame before the sample does not exist; frame 0 stands in for it, so
// such a position reads frame 0 while its arithmetic runs on unchanged. Only
// passes that reach that frame pay for the check (BeforeSample).
template <bool BeforeSample>
inline double interpolateScaled(const std::int16_t* data, std::uint64_t position) {
    const std::uint32_t i = static_cast<std::uint32_t>(position >> 32);
    std::int64_t a;
    std::int64_t b;
    if constexpr (BeforeSample) {
        a = data[i == kFrameBeforeSample ? 0u : i];
        b = data[static_cast<std::uint32_t>(i + 1)];
    } else {
        // i is not the frame before the sample, so i + 1 does not wrap.
        a = data[i];
        b = data[std::size_t{i} + 1];
    }
    const std::int64_t t = static_cast<std::uint32_t>(position) >> 1;
    return static_cast<double>(a * (std::int64_t{1} << 31) + t * (b - a));
}

constexpr double kInterpolationScale = 1.0 / 2147483648.0; // 2^-31

// Whether a pass of count frames from position reads the frame before the
// sample: a forward pass can start there, a backward one end there.
bool reachesFrameBefore(std::uint64_t position, std::uint64_t step, bool forward,
                        std::int32_t count) {
    if (count < 1) return false;
    if (static_cast<std::uint32_t>(position >> 32) == kFrameBeforeSample) return true;
    if (forward || count < 2 || step == 0) return false;
    // The last frame sits at position - (count - 1) * step; below zero?
    return position / step < static_cast<std::uint64_t>(count - 1);
}

// Three ways through the frame loops, which give the very same bits: plain
// C++ (any processor), SSE2 (left and right of a frame in one register, the
// x86-64 baseline) and AVX2 (four frames of a constant gain at a time, chosen
// at run time where the processor has it). They form the same double products
// and sums in the same order and store each frame to the float area as the
// scalar loop does; only how many frames one instruction carries differs.

template <bool BeforeSample>
std::uint64_t mixConstantScalar(const std::int16_t* data, std::uint64_t position,
                                std::uint64_t delta, float* out, std::int32_t count, float gainLeft,
                                float gainRight) {
    const double left = static_cast<double>(gainLeft) * kInterpolationScale;
    const double right = static_cast<double>(gainRight) * kInterpolationScale;
    for (std::int32_t n = 0; n < count; ++n, out += 2) {
        const double v = interpolateScaled<BeforeSample>(data, position);
        out[0] = static_cast<float>(static_cast<double>(out[0]) + v * left);
        out[1] = static_cast<float>(static_cast<double>(out[1]) + v * right);
        position += delta;
    }
    return position;
}

template <bool BeforeSample>
std::uint64_t mixRampedScalar(const std::int16_t* data, std::uint64_t position, std::uint64_t delta,
                              float* out, std::int32_t count, MixChannel& voice) {
    // The running gains are not scaled: v * gain must round as the unscaled
    // product does, so the sample value is scaled (exactly) instead.
    double left = voice.rampLeft / 255.0;
    double right = voice.rampRight / 255.0;
    const double stepLeft = voice.rampStepLeft;
    const double stepRight = voice.rampStepRight;
    for (std::int32_t n = 0; n < count; ++n, out += 2) {
        const double v = interpolateScaled<BeforeSample>(data, position) * kInterpolationScale;
        out[0] = static_cast<float>(static_cast<double>(out[0]) + v * left);
        out[1] = static_cast<float>(static_cast<double>(out[1]) + v * right);
        left += stepLeft;
        right += stepRight;
        position += delta;
    }
    voice.rampLeft = gainFromLevel(left);
    voice.rampRight = gainFromLevel(right);
    voice.rampFramesLeft -= count;
    return position;
}

#if defined(__SSE2__)
// Left and right of one frame side by side in one register: the very same
// double products and sums, one instruction for both sides.
inline __m128d loadFrame(const float* out) {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(out))));
}
inline void storeFrame(float* out, __m128d frame) {
    _mm_store_sd(reinterpret_cast<double*>(out), _mm_castps_pd(_mm_cvtpd_ps(frame)));
}

template <bool BeforeSample>
std::uint64_t mixConstantSse2(const std::int16_t* data, std::uint64_t position, std::uint64_t delta,
                              float* out, std::int32_t count, float gainLeft, float gainRight) {
    const __m128d gains = _mm_set_pd(static_cast<double>(gainRight) * kInterpolationScale,
                                     static_cast<double>(gainLeft) * kInterpolationScale);
    std::int32_t n = 0;
    for (; n + 2 <= count; n += 2, out += 4) {
        const __m128d v0 = _mm_set1_pd(interpolateScaled<BeforeSample>(data, position));
        const __m128d v1 = _mm_set1_pd(interpolateScaled<BeforeSample>(data, position + delta));
        position += 2 * delta;
        const __m128 before = _mm_loadu_ps(out);
        const __m128d sum0 = _mm_add_pd(_mm_cvtps_pd(before), _mm_mul_pd(v0, gains));
        const __m128d sum1 =
            _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(before, before)), _mm_mul_pd(v1, gains));
        _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(sum0), _mm_cvtpd_ps(sum1)));
    }
    if (n < count) {
        const __m128d v = _mm_set1_pd(interpolateScaled<BeforeSample>(data, position));
        storeFrame(out, _mm_add_pd(loadFrame(out), _mm_mul_pd(v, gains)));
        position += delta;
    }
    return position;
}

template <bool BeforeSample>
std::uint64_t mixRampedSse2(const std::int16_t* data, std::uint64_t position, std::uint64_t delta,
                            float* out, std::int32_t count, MixChannel& voice) {
    // Unscaled gains and a scaled sample value, as in the scalar loop.
    __m128d gains = _mm_set_pd(voice.rampRight / 255.0, voice.rampLeft / 255.0);
    const __m128d steps = _mm_set_pd(voice.rampStepRight, voice.rampStepLeft);
    for (std::int32_t n = 0; n < count; ++n, out += 2) {
        const __m128d v =
            _mm_set1_pd(interpolateScaled<BeforeSample>(data, position) * kInterpolationScale);
        storeFrame(out, _mm_add_pd(loadFrame(out), _mm_mul_pd(v, gains)));
        gains = _mm_add_pd(gains, steps);
        position += delta;
    }
    voice.rampLeft = gainFromLevel(_mm_cvtsd_f64(gains));
    voice.rampRight = gainFromLevel(_mm_cvtsd_f64(_mm_unpackhi_pd(gains, gains)));
    voice.rampFramesLeft -= count;
    return position;
}
#endif

#if defined(ZAVEX_MIX_AVX2)
// Four frames at a time under a constant gain. Each lane works out what
// interpolateScaled does for its frame: one 32-bit read at frame i brings S[i]
// and S[i+1] together, and the whole number S[i] 2^31 + t (S[i+1] - S[i]) is
// formed in 64-bit lanes and converted to double exactly (it is below 2^47 in
// magnitude). The products with the gains and the sums with the float area
// are then the same double operations as in the other loops, one lane per
// frame and side, each frame stored to the float area as a float. The lanes
// hold frames 0, 2, 1, 3 so that both halves of a register pair up with the
// float area's left and right without crossing halves. A ramp's gains step
// frame by frame, one sum after the other, so ramps keep the SSE2 loop; and
// only passes that do not read the frame before the sample come here, since
// the read takes frame i as it is. The float conversions set the pace of
// both this loop and the SSE2 one; this one halves the rest of the work.
__attribute__((target("avx2"))) std::uint64_t
mixConstantAvx2(const std::int16_t* data, std::uint64_t position, std::uint64_t delta, float* out,
                std::int32_t count, float gainLeft, float gainRight) {
    const double left = static_cast<double>(gainLeft) * kInterpolationScale;
    const double right = static_cast<double>(gainRight) * kInterpolationScale;
    const __m256d gains = _mm256_set_pd(right, left, right, left);
    const __m256i twoTo30 = _mm256_set1_epi64x(std::int64_t{1} << 30);
    // 2^52 + 2^51: a whole number of magnitude below 2^51 added to it lands
    // in its mantissa, so the integer converts by one addition and one
    // subtraction, exactly.
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    __m256i positions = _mm256_set_epi64x(
        static_cast<long long>(position + 3 * delta), static_cast<long long>(position + delta),
        static_cast<long long>(position + 2 * delta), static_cast<long long>(position));
    const __m256i advance = _mm256_set1_epi64x(static_cast<long long>(4 * delta));
    std::int32_t n = 0;
    for (; n + 4 <= count; n += 4, out += 8) {
        std::int32_t w[4];
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&w[k], data + static_cast<std::uint32_t>(position >> 32), 4);
            position += delta;
        }
        // Each 64-bit lane: S[i] in its low half, S[i+1] in its high half,
        // both sign-extended to 32 bits.
        const __m256i pairs = _mm256_cvtepi16_epi32(_mm_setr_epi32(w[0], w[2], w[1], w[3]));
        // t = the fraction's upper 31 bits, below 2^31 so a positive int32.
        const __m256i t = _mm256_srli_epi64(_mm256_slli_epi64(positions, 32), 33);
        const __m256i d = _mm256_sub_epi32(_mm256_srli_epi64(pairs, 32), pairs);
        // S[i] 2^31 as 2 (S[i] 2^30): 2^31 is no 32-bit signed factor.
        const __m256i whole = _mm256_slli_epi64(_mm256_mul_epi32(pairs, twoTo30), 1);
        const __m256i sum = _mm256_add_epi64(whole, _mm256_mul_epi32(t, d));
        const __m256d v = _mm256_sub_pd(
            _mm256_castsi256_pd(_mm256_add_epi64(sum, _mm256_castpd_si256(magic))), magic);
        positions = _mm256_add_epi64(positions, advance);
        // Frames 0 and 1 are the first four floats, frames 2 and 3 the next four.
        const __m256d sum01 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)),
                                            _mm256_mul_pd(_mm256_unpacklo_pd(v, v), gains));
        const __m256d sum23 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)),
                                            _mm256_mul_pd(_mm256_unpackhi_pd(v, v), gains));
        _mm_storeu_ps(out, _mm256_cvtpd_ps(sum01));
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(sum23));
    }
    // Clean upper halves before the SSE2 code that follows.
    _mm256_zeroupper();
    return mixConstantSse2<false>(data, position, delta, out, count - n, gainLeft, gainRight);
}
#endif

template <bool BeforeSample>
std::uint64_t mixConstant(MixPath path, const std::int16_t* data, std::uint64_t position,
                          std::uint64_t delta, float* out, std::int32_t count, float gainLeft,
                          float gainRight) {
#if defined(ZAVEX_MIX_AVX2)
    if (!BeforeSample && path == MixPath::kAvx2)
        return mixConstantAvx2(data, position, delta, out, count, gainLeft, gainRight);
#endif
#if defined(__SSE2__)
    if (path != MixPath::kScalar)
        return mixConstantSse2<BeforeSample>(data, position, delta, out, count, gainLeft,
                                             gainRight);
#endif
    return mixConstantScalar<BeforeSample>(data, position, delta, out, count, gainLeft, gainRight);
}

template <bool BeforeSample>
std::uint64_t mixRamped(MixPath path, const std::int16_t* data, std::uint64_t position,
                        std::uint64_t delta, float* out, std::int32_t count, MixChannel& voice) {
#if defined(__SSE2__)
    if (path != MixPath::kScalar)
        return mixRampedSse2<BeforeSample>(data, position, delta, out, count, voice);
#endif
    (void)path;
    return mixRampedScalar<BeforeSample>(data, position, delta, out, count, voice);
}

// Ping-pong: mirror the position at the edge it ran past, as often as it takes
// to land inside the loop. The mirror sits half a step inside the edge, at
// 2 * edge - P - 2^-32.
void reflect(std::uint64_t& position, std::int32_t& direction, std::uint32_t loopStart,
             std::uint32_t loopEnd) {
    const std::uint64_t start = framePosition(loopStart);
    const std::uint64_t end = framePosition(loopEnd);
    auto whole = [&] { return static_cast<std::int32_t>(position >> 32); };
    bool atStart = direction == kVoiceBackward;
    for (;;) {
        if (atStart) {
            position = 2 * start - position - 1;
            direction = kVoiceForward;
            if (whole() < static_cast<std::int32_t>(loopEnd)) return;
        } else {
            position = 2 * end - position - 1;
            direction = kVoiceBackward;
            if (whole() >= static_cast<std::int32_t>(loopStart)) return;
        }
        atStart = !atStart;
    }
}

// Forward loop: take the loop length off the whole frames, at least once,
// until they are below the loop end (unsigned). The boundary count, worked
// out on cut fractions, can stop a pass a hair short of the loop end; with a
// loop starting at frame 0 the first subtraction then wraps below zero, and
// the repeated subtraction lands at (2^32 - 1) mod loopLength. That takes up
// to 2^32 / loopLength rounds, so the same result is computed in one step.
std::uint64_t wrapForward(std::uint64_t position, std::uint32_t loopLength, std::uint32_t loopEnd) {
    const std::uint32_t whole = static_cast<std::uint32_t>(position >> 32);
    std::uint32_t wrapped = whole - loopLength;
    if (wrapped >= loopEnd) {
        if (loopEnd >= loopLength) {
            // Below the wrap every further subtraction stays non-negative.
            wrapped -= ((wrapped - loopEnd) / loopLength + 1) * loopLength;
        } else {
            do wrapped -= loopLength;
            while (wrapped >= loopEnd);
        }
    }
    // For a loop length that divides 2^32 that lands where it started, a hair
    // below the loop end: the next pass would count 0 frames to the boundary
    // and wrap again, for ever. Go back one loop length instead, which puts
    // the position a hair below the loop start as it does for any loop that
    // starts later in the sample.
    if (wrapped == whole) return position - framePosition(loopLength);
    return framePosition(wrapped) | static_cast<std::uint32_t>(position);
}

void mixVoice(MixChannel& voice, float* mix, std::int32_t frames, std::int32_t rampFrames,
              MixPath path) {
    const SampleView& sample = *voice.sample;
    const std::uint32_t loopStart = sample.loopStart;
    const std::uint32_t loopEnd = sample.loopStart + sample.loopLength;
    // A loop of no frames could never be left; play such a sample once.
    const bool loops = sample.loopLength != 0;
    const bool forwardLoop = loops && (sample.loopType & kLoopForward);
    const bool pingPong = loops && !forwardLoop && (sample.loopType & kLoopPingPong);
    std::uint64_t position = framePosition(voice.position) | voice.positionFraction;
    const std::uint64_t step = framePosition(voice.step) | voice.stepFraction;
    bool ended = false;

    std::int32_t done = 0;
    while (done < frames && !ended) {
        const bool forward = voice.direction != kVoiceBackward;
        std::int32_t count = frames - done;
        bool boundary = false;
        const std::int64_t reach = framesToBoundary(position, step, forward, loopStart, loopEnd);
        if (reach >= 0 && reach <= count) {
            count = static_cast<std::int32_t>(reach);
            boundary = true;
        }
        const bool ramp = prepareRamp(voice, rampFrames);
        if (ramp && voice.rampFramesLeft < count) {
            count = voice.rampFramesLeft;
            boundary = false;
        }

        const std::uint64_t delta = forward ? step : std::uint64_t{0} - step;
        float* out = mix + 2 * static_cast<std::ptrdiff_t>(done);
        const float gainLeft = static_cast<float>(voice.leftGain) / 255.0f;
        const float gainRight = static_cast<float>(voice.rightGain) / 255.0f;
        if (!ramp && voice.leftGain == 0 && voice.rightGain == 0) {
            // A silent voice adds zeros, which change no sample of the area
            // (at most the sign of a zero, which no later sum or rounding
            // sees); it only moves on, by count steps modulo 2^64.
            position += delta * static_cast<std::uint64_t>(count);
        } else if (reachesFrameBefore(position, step, forward, count)) {
            position = ramp ? mixRamped<true>(path, sample.data, position, delta, out, count, voice)
                            : mixConstant<true>(path, sample.data, position, delta, out, count,
                                                gainLeft, gainRight);
        } else {
            position = ramp
                           ? mixRamped<false>(path, sample.data, position, delta, out, count, voice)
                           : mixConstant<false>(path, sample.data, position, delta, out, count,
                                                gainLeft, gainRight);
        }
        done += count;

        if (!boundary) continue;
        if (forwardLoop) {
            position = wrapForward(position, sample.loopLength, loopEnd);
        } else if (pingPong) {
            reflect(position, voice.direction, loopStart, loopEnd);
        } else {
            ended = true;
        }
    }

    if (ended) {
        voice.sample = nullptr;
        position = 0;
    }
    voice.position = static_cast<std::uint32_t>(position >> 32);
    voice.positionFraction = static_cast<std::uint32_t>(position);
}

} // namespace

Mixer::~Mixer() {
    freeVoicePool(*this);
}

bool createVoicePool(Mixer& mixer, std::int32_t rate) {
    freeVoicePool(mixer);
    setOutputRate(mixer, rate);
    mixer.voicePool = static_cast<MixChannel*>(std::calloc(kVoiceCount, sizeof(MixChannel)));
    if (!mixer.voicePool) return false;
    clearList(&mixer.voiceList);
    for (std::int32_t i = 0; i < kVoiceCount; ++i) {
        mixer.voicePool[i].index = i;
        linkAtTail(&mixer.voiceList, &mixer.voicePool[i]);
    }
    return true;
}

void freeVoicePool(Mixer& mixer) {
    clearList(&mixer.voiceList);
    std::free(mixer.voicePool);
    mixer.voicePool = nullptr;
}

#if defined(ZAVEX_MIX_AVX2)
namespace {

// AVX2 in the processor, and the wide registers saved by the system (AVX in
// the processor, XSAVE enabled by the system, and both SSE and AVX state in
// its XCR0). Asked of the processor directly: the compiler's own check
// brings a table of every processor model along, which the small Windows
// viewer does not have room for.
bool processorRunsAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    if ((c & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
    unsigned xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 6u) != 6u) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0; // AVX2
}

} // namespace
#endif

MixPath bestMixPath() {
#if defined(ZAVEX_MIX_AVX2)
    if (processorRunsAvx2()) return MixPath::kAvx2;
#endif
#if defined(__SSE2__)
    return MixPath::kSse2;
#else
    return MixPath::kScalar;
#endif
}

bool mixPathSupported(MixPath path) {
    return static_cast<int>(path) <= static_cast<int>(bestMixPath());
}

bool setMixPath(Mixer& mixer, MixPath path) {
    if (!mixPathSupported(path)) return false;
    mixer.mixPath = path;
    return true;
}

bool voicePoolExists(const Mixer& mixer) {
    return mixer.voicePool != nullptr;
}

MixChannel* voiceAt(Mixer& mixer, std::int32_t index) {
    if (!mixer.voicePool || index < 0 || index >= kVoiceCount) return nullptr;
    return &mixer.voicePool[index];
}

std::int32_t bindSample(Mixer& mixer, std::int32_t voiceIndex, const SampleView* sample) {
    MixChannel* voice = voiceAt(mixer, voiceIndex);
    if (!voice || !sample) return -1;
    voice->sample = sample;
    const std::uint32_t loopEnd = sample->loopStart + sample->loopLength;
    if (voice->startOffset >= loopEnd) voice->startOffset = 0;
    voice->position = voice->startOffset;
    voice->positionFraction = 0;
    voice->startOffset = 0;
    voice->direction = kVoiceForward;
    return voiceIndex;
}

bool stopVoice(Mixer& mixer, std::int32_t voiceIndex) {
    if (MixChannel* voice = voiceAt(mixer, voiceIndex)) {
        voice->sample = nullptr;
        voice->position = 0;
        voice->positionFraction = 0;
    }
    return true;
}

bool setVoiceFrequency(const Mixer& mixer, MixChannel* voice, std::int32_t frequency) {
    const std::int32_t rate = outputRate(mixer);
    if (!voice || rate <= 0) return true;
    // step = hz div rate and stepFraction = ((hz mod rate) 2^32) div rate
    // are the two halves of hz 2^32 div rate, which stepAtRate works out by
    // a multiplication.
    const auto hz = static_cast<std::uint32_t>(std::clamp(frequency, kMinFrequency, kMaxFrequency));
    const std::uint64_t step = stepAtRate(mixer, hz);
    voice->step = static_cast<std::uint32_t>(step >> 32);
    voice->stepFraction = static_cast<std::uint32_t>(step);
    return true;
}

bool setVoiceVolume(MixChannel* voice, std::int32_t volume) {
    if (!voice) return true;
    voice->volume = volume;
    updateGains(voice);
    return true;
}

bool setVoicePanning(MixChannel* voice, std::int32_t panning) {
    if (!voice) return true;
    voice->panning = panning;
    updateGains(voice);
    return true;
}

void mixVoices(Mixer& mixer, float* mix, std::int32_t frames) {
    if (frames < 1 || !mix || !mixer.voicePool) return;
    const std::int32_t ramp = rampFrames(mixer);
    // The voice list links the pool in index order and nothing relinks it, so
    // the array is walked instead: the same order, without chasing 256
    // pointers on every call for the few voices that play.
    for (MixChannel* voice = mixer.voicePool; voice != mixer.voicePool + kVoiceCount; ++voice) {
        if (voice->sample) mixVoice(*voice, mix, frames, ramp, mixer.mixPath);
    }
}

void convertBlock(std::int16_t* out, const float* mix, std::int32_t frames) {
    if (frames < 1 || !out || !mix) return;
    const std::int32_t values = 2 * frames;
    std::int32_t i = 0;
#if defined(__SSE2__)
    // Clipping before rounding gives the same samples: everything above 32767
    // rounds to 32767 or more and clips to 32767 either way, likewise at the
    // bottom. The conversion rounds in the current mode (to nearest, ties to
    // even) like nearbyint; the pack cannot saturate any more.
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= values; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix + i), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix + i + 4), low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < values; ++i) {
        // Round half to even first, then clip: 32767.5 rounds to 32768 and clips.
        const float rounded = std::nearbyint(mix[i]);
        out[i] = static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
    }
}
