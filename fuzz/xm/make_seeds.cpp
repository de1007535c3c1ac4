// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a few small songs that touch every effect, volume column command,
// envelope mode and sample kind, as a starting corpus for the XM fuzz target:
//   zavex_xm_fuzz_seeds DIR

#include "tests/shared/xm_song.h"

#include <cstdio>
#include <string>

using namespace xmtest;

namespace {

// Builds one instrument with a single 40-frame sample looping over frames 8..31. The caller
// chooses the sample width, loop type and vibrato type. Frame values keep only their high byte;
// for example, i = 1 gives 1237 & 0xFF00 = 1024.
Instrument instrument(bool sixteen, std::uint8_t loop, std::uint8_t vibratoType) {
    Instrument ins;
    Sample s;
    s.sixteenBit = sixteen;
    for (int i = 0; i < 40; ++i) s.frames.push_back(std::int16_t((i * 1237) & 0xFF00));
    s.type = loop;
    s.loopStart = 8;
    s.loopLength = 24;
    s.finetune = -20;
    s.relativeNote = 3;
    ins.samples.push_back(s);
    // The volume envelope has both a sustain point and a loop over points 1..2. The panning
    // envelope loops up to point 2 with its loop start left as constructed.
    ins.volume.points = {{0, 0}, {4, 64}, {10, 32}, {20, 0}};
    ins.volume.type = kEnvelopeOn | kEnvelopeSustain | kEnvelopeLoop;
    ins.volume.sustain = 1;
    ins.volume.loopStart = 1;
    ins.volume.loopEnd = 2;
    ins.panning.points = {{0, 32}, {6, 64}, {12, 0}};
    ins.panning.type = kEnvelopeOn | kEnvelopeLoop;
    ins.panning.loopEnd = 2;
    ins.vibratoType = vibratoType;
    ins.vibratoSweep = 4;
    ins.vibratoDepth = 8;
    ins.vibratoRate = 40;
    ins.fadeout = 0x200;
    return ins;
}

// Four channels play two 40-row patterns in the order 0, 1, 0, with restart at order 1.
Song everyCommand(std::uint16_t flags) {
    Song song;
    song.channels = 4;
    song.flags = flags;
    song.speed = 4;
    song.orders = {0, 1, 0};
    song.restart = 1;
    // Volume column bytes are taken in turn by (row + ch) % 12.
    const std::uint8_t volumes[] = {0x00, 0x20, 0x65, 0x72, 0x83, 0x94,
                                    0xA3, 0xB4, 0xC5, 0xD2, 0xE3, 0xF2};
    for (int p = 0; p < 2; ++p) {
        Pattern pattern;
        pattern.rows = 40;
        for (int row = 0; row < 40; ++row) {
            for (int ch = 0; ch < 4; ++ch) {
                // Each channel is offset by 9 effects, and pattern 1 continues where pattern 0
                // stops. Across the 80 rows every channel passes through all 36 effect numbers.
                // For example, row 3, pattern 1, channel 2 gives (3 + 40 + 18) % 36 = 25.
                const int effect = (row + 40 * p + 9 * ch) % 36;
                // On every fifth row the note is 97; otherwise it is 1 + (row * 7 + ch) % 96,
                // which is in the range 1..96.
                const std::uint8_t note = std::uint8_t(row % 5 == 4 ? 97 : 1 + (row * 7 + ch) % 96);
                std::uint8_t parameter = std::uint8_t(row * 17 + ch * 5);
                // Effects 0xB and 0xD get parameters 0..2, and 0xF gets 2..41.
                if (effect == 0xB || effect == 0xD) parameter = std::uint8_t(row % 3);
                if (effect == 0xF) parameter = std::uint8_t(2 + row % 40);
                pattern.cells.push_back(XmCell{note, std::uint8_t(1 + (row + ch) % 3),
                                               volumes[(row + ch) % 12], std::uint8_t(effect),
                                               parameter});
            }
        }
        song.patterns.push_back(pattern);
    }
    // The instrument column 1 + (row + ch) % 3 selects all three instruments. The first is 8-bit
    // with loop type 1, the second 16-bit with type 2, and the third 8-bit with type 0.
    song.instruments = {instrument(false, 1, 0), instrument(true, 2, 1), instrument(false, 0, 3)};
    return song;
}

// Returns false if the file cannot be opened, if fewer bytes are written, or if closing fails.
// Once the file is opened it is always closed.
bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    // A single argument starting with '-', such as --help, prints the usage to stdout and exits 0.
    // A wrong argument count prints it to stderr and exits 2.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: zavex_xm_fuzz_seeds DIR\n", argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    const std::string dir = argv[1];
    Song small;
    small.patterns.push_back(Pattern{});
    small.instruments.push_back(instrument(false, 1, 2));
    // The && stops at the first failed write, so later seeds are not attempted.
    const bool ok = write(dir + "/linear.xm", buildXm(everyCommand(1))) &&
                    write(dir + "/amiga.xm", buildXm(everyCommand(0))) &&
                    write(dir + "/small.xm", buildXm(small));
    if (!ok) {
        std::fprintf(stderr, "zavex_xm_fuzz_seeds: cannot write into '%s'\n", dir.c_str());
        return 1;
    }
    return 0;
}
