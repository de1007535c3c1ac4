// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/song/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zavex::song {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kMiddleC = 261.6255653005986; // C-4, Hz
constexpr double kToneRate = kCycleFrames * kMiddleC;
constexpr double kDrumRate = 8363.0 * 4;             // note C-4 with relative note +24
constexpr double kSixtyDecibels = 6.907755278982137; // ln(1000)

// Repeatable noise, the same on every build and platform.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// Chamberlin state-variable filter; cutoffs are held below a sixth of the
// rate, where this form stays stable.
class Filter {
public:
    Filter(double rate, double resonance) : rate_(rate), damping_(1.0 / std::max(0.5, resonance)) {}
    double lowPass(double in, double cutoff) {
        step(in, cutoff);
        return low_;
    }
    double highPass(double in, double cutoff) {
        step(in, cutoff);
        return high_;
    }

private:
    void step(double in, double cutoff) {
        const double fc = std::clamp(cutoff, 10.0, rate_ / 6.0);
        const double f = 2.0 * std::sin(kPi * fc / rate_);
        low_ += f * band_;
        high_ = in - low_ - damping_ * band_;
        band_ += f * high_;
    }
    double rate_, damping_;
    double low_ = 0, band_ = 0, high_ = 0;
};

// Band-limited waveforms at phase p (cycles) with the harmonics a cycle of
// kCycleFrames frames can carry, softened (Lanczos) so edges do not ring.
double bandLimited(Wave wave, double p, double width) {
    constexpr int kHarmonics = kCycleFrames / 2 - 1;
    double sum = 0;
    for (int h = 1; h <= kHarmonics; ++h) {
        const double x = kPi * h / (kHarmonics + 1);
        const double sigma = std::sin(x) / x;
        double a = 0;
        switch (wave) {
        case Wave::kSaw:
        case Wave::kSupersaw:
            a = std::sin(2 * kPi * h * p) / h;
            break;
        case Wave::kPulse:
            a = 2.0 * std::sin(kPi * h * width) / h * std::cos(2 * kPi * h * (p - width / 2));
            break;
        case Wave::kTriangle:
            if (h % 2) a = ((h / 2) % 2 ? -1.0 : 1.0) * std::sin(2 * kPi * h * p) / (h * h);
            break;
        default:
            break;
        }
        sum += sigma * a;
    }
    return sum;
}

// How a tonal recipe repeats: the frames of one loop and, for the detuned
// stack, the cycles its outer voices make in it.
struct Period {
    int frames = kCycleFrames;
    int spread = 0; // supersaw: the outer voices make base +- 1 cycles per loop
    int base = 1;   // cycles of the fundamental per loop
};

Period periodOf(const SynthRecipe& r) {
    Period period;
    if (r.wave == Wave::kSupersaw) {
        const double ratio = std::pow(2.0, r.detuneCents / 1200.0);
        period.base = std::clamp(int(std::lround(1.0 / (ratio - 1.0))), 8, 512);
        period.spread = 1;
    } else if (r.wave == Wave::kFm) {
        // The smallest number of carrier cycles that holds whole modulator cycles.
        for (int b = 1; b <= 16; ++b) {
            if (std::fabs(r.ratio * b - std::round(r.ratio * b)) < 1e-9) {
                period.base = b;
                break;
            }
        }
    }
    period.frames = period.base * kCycleFrames;
    return period;
}

double tonalSource(const SynthRecipe& r, const Period& period, std::int64_t n, double fmIndex) {
    const double p = double(n % period.frames) / kCycleFrames; // cycles of the fundamental
    switch (r.wave) {
    case Wave::kSupersaw: {
        const double outer = double(period.base + period.spread) / period.base;
        const double inner = double(period.base - period.spread) / period.base;
        return bandLimited(Wave::kSaw, p, 0) +
               0.7 * bandLimited(Wave::kSaw, std::fmod(p * outer, 1.0), 0) +
               0.7 * bandLimited(Wave::kSaw, std::fmod(p * inner, 1.0), 0);
    }
    case Wave::kFm:
        return std::sin(2 * kPi * p + fmIndex * std::sin(2 * kPi * p * r.ratio));
    case Wave::kOrgan: {
        double sum = 0;
        for (std::size_t h = 0; h < r.harmonics.size(); ++h)
            sum += r.harmonics[h] * std::sin(2 * kPi * double(h + 1) * p);
        return sum;
    }
    case Wave::kSine:
        return std::sin(2 * kPi * p);
    default:
        return bandLimited(r.wave, std::fmod(p, 1.0), r.width);
    }
}

// A value that moves from start to end exponentially over the sweep.
double swept(double start, double end, double t, double sweepSeconds) {
    if (start <= 0 || sweepSeconds <= 0 || t >= sweepSeconds) return end;
    return start * std::pow(end / start, t / sweepSeconds);
}

std::vector<double> tonal(const SynthRecipe& r, const SampleShape& shape, std::uint32_t& loopStart,
                          std::uint32_t& loopLength) {
    const Period period = periodOf(r);
    const double sweep = r.sweepMs / 1000.0;
    const auto attackFrames = std::int64_t(r.attackMs / 1000.0 * kToneRate);
    std::int64_t before = std::int64_t(r.lengthMs / 1000.0 * kToneRate);
    before = std::max(before, attackFrames + 1);
    const bool looped = shape.loop != XmFileLoop::kNone;

    // A looped sound is followed far enough for the filter to settle, and the
    // loop is cut from the settled end, so the seam matches on both sides.
    const std::int64_t settle = looped ? std::max<std::int64_t>(4 * period.frames, 8192) : 0;
    const std::int64_t total = before + (looped ? settle + period.frames : 0);
    Filter filter(kToneRate, r.resonance);
    std::vector<double> y(std::size_t(total), 0.0);
    for (std::int64_t n = 0; n < total; ++n) {
        const double t = double(n) / kToneRate;
        const double index = swept(r.indexStart, r.index, t, sweep);
        double x = tonalSource(r, period, n, index);
        if (n < attackFrames) x *= double(n) / double(attackFrames);
        if (r.decayMs > 0 && !looped) x *= std::exp(-kSixtyDecibels * t * 1000.0 / r.decayMs);
        y[std::size_t(n)] = filter.lowPass(x, swept(r.cutoffStart, r.cutoff, t, sweep));
    }
    if (!looped) return y;
    std::vector<double> out(y.begin(), y.begin() + before);
    out.insert(out.end(), y.end() - period.frames, y.end());
    loopStart = std::uint32_t(before);
    loopLength = std::uint32_t(period.frames);
    return out;
}

std::vector<double> drum(const SynthRecipe& r) {
    const auto total = std::size_t(r.lengthMs / 1000.0 * kDrumRate);
    std::vector<double> y(total, 0.0);
    Noise noise(r.seed);
    Filter body(kDrumRate, r.resonance), air(kDrumRate, r.resonance), rumble(kDrumRate, 0.7);
    double phase = 0;
    // One-pole filters for the hat: they keep their shape up to the top of
    // the band, where the state-variable filter would ring.
    const double highCoefficient = 1.0 / (1.0 + 2 * kPi * r.cutoff / kDrumRate);
    const double lowCoefficient = 1.0 - std::exp(-2 * kPi * 2 * r.cutoff / kDrumRate);
    double highState = 0, lastHiss = 0, lowState = 0;
    for (std::size_t n = 0; n < total; ++n) {
        const double t = double(n) / kDrumRate;
        const double fall = std::exp(-kSixtyDecibels * t * 1000.0 / std::max(1.0, r.decayMs));
        double v = 0;
        switch (r.wave) {
        case Wave::kKick: {
            const double f = r.toneEnd + (r.tone - r.toneEnd) * std::exp(-t / 0.035);
            phase += f / kDrumRate;
            const double click = t < 0.004 ? noise.next() * (1.0 - t / 0.004) * 0.5 : 0.0;
            v = std::sin(2 * kPi * phase) * fall + body.lowPass(click, r.cutoff);
            break;
        }
        case Wave::kSnare: {
            phase += r.tone / kDrumRate;
            const double tone = std::sin(2 * kPi * phase) * std::exp(-t / 0.07);
            const double hiss = air.lowPass(noise.next(), r.cutoff);
            v = tone + (hiss - rumble.lowPass(hiss, 300.0)) * fall;
            break;
        }
        default: { // hat: the band above the cutoff, its top rolled off an octave higher
            const double hiss = noise.next();
            highState = highCoefficient * (highState + hiss - lastHiss);
            lastHiss = hiss;
            lowState += lowCoefficient * (highState - lowState);
            v = lowState * fall;
            break;
        }
        }
        y[n] = v;
    }
    // A short fade at the very end so a sample that is cut off does not click,
    // and a shorter one at the start: the player reads the first frame again
    // just past the last one when it interpolates, so it must be silent too.
    const std::size_t tail = std::min<std::size_t>(total, std::size_t(0.004 * kDrumRate));
    for (std::size_t i = 0; i < tail; ++i) y[total - 1 - i] *= double(i) / double(tail);
    const std::size_t head = std::min<std::size_t>(total, 16);
    for (std::size_t i = 0; i < head; ++i) y[i] *= double(i) / double(head);
    return y;
}

bool isDrum(Wave w) {
    return w == Wave::kKick || w == Wave::kSnare || w == Wave::kHat;
}

// Relative note and finetune that make note C-4 play the sample at `rate`.
void tune(XmFileSample& s, double rate) {
    const double semitones = 12.0 * std::log2(rate / 8363.0);
    const long whole = std::lround(std::floor(semitones));
    long fine = std::lround((semitones - double(whole)) * 128.0);
    long note = whole;
    if (fine > 127) {
        fine -= 128;
        note += 1;
    }
    s.relativeNote = std::int8_t(note);
    s.finetune = std::int8_t(fine);
}

} // namespace

XmFileSample synthesize(const SynthRecipe& recipe, const SampleShape& shape,
                        const std::string& name) {
    XmFileSample s;
    s.name = name;
    s.sixteenBit = shape.sixteenBit;
    s.volume = shape.volume;
    s.panning = shape.panning;
    std::vector<double> y;
    std::uint32_t loopStart = 0, loopLength = 0;
    if (isDrum(recipe.wave)) {
        y = drum(recipe);
        s.loop = XmFileLoop::kNone;
        tune(s, kDrumRate);
    } else {
        y = tonal(recipe, shape, loopStart, loopLength);
        s.loop = shape.loop;
        tune(s, kToneRate);
    }
    double peak = 0;
    for (double v : y) peak = std::max(peak, std::fabs(v));
    const double scale = peak > 0 ? recipe.gain * 32767.0 / peak : 0.0;
    s.frames.reserve(y.size());
    for (double v : y)
        s.frames.push_back(std::int16_t(std::clamp(std::lround(v * scale), -32767L, 32767L)));
    if (s.loop != XmFileLoop::kNone) {
        s.loopStart = loopStart;
        s.loopLength = loopLength;
    }
    return s;
}

} // namespace zavex::song
