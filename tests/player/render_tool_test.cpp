// SPDX-License-Identifier: GPL-3.0-or-later
#include "mixer/mixer.h"
#include "player/block.h"
#include "player/player.h"
#include "tests/shared/memory_host.h"
#include "tests/shared/xm_song.h"
#include "xm/song_life.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string tempPath(const char* name) {
    // The process id in the name keeps concurrent test processes from sharing files. The files go
    // under TMPDIR, or /tmp when it is unset.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/zavex-sound-" + std::to_string(getpid()) + "-" +
           name;
}

int run(const std::string& arguments) {
    // The tool's output is discarded through the shell. The result is its exit code, or -1 when it
    // did not exit normally.
    const std::string command = std::string(ZAVEX_XM_TOOL) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, so the size assertion fails rather than
    // the read.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian. The top byte is widened to unsigned before its 24-bit shift, so a byte of
    // 0x80 or more does not shift into the sign bit of an int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(RenderTool, WritesTheBlockFillAsWav) {
    const std::vector<std::uint8_t> xm = xmtest::buildXm(xmtest::demoSong());
    const std::string song = tempPath("song.xm");
    const std::string wav = tempPath("out.wav");
    {
        std::ofstream out(song, std::ios::binary);
        out.write(reinterpret_cast<const char*>(xm.data()),
                  static_cast<std::streamsize>(xm.size()));
    }
    ASSERT_EQ(run("render " + song + " -o " + wav + " --seconds 1.5 --rate 22050"), 0);
    const std::vector<std::uint8_t> file = readFile(wav);
    const std::uint32_t frames = 33075; // 1.5 s at 22050 Hz
    // A 44-byte header, then 4 bytes per stereo 16-bit frame. In the WAV header, offset 4 holds
    // the file size less 8 (36 plus the data), offset 24 the sample rate, and offset 40 the data
    // size.
    ASSERT_EQ(file.size(), 44 + 4 * std::size_t{frames});
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(file, 4), 36 + 4 * frames);
    EXPECT_EQ(le32(file, 24), 22050u);
    EXPECT_EQ(le32(file, 40), 4 * frames);

    MemoryHost::install(defaultPlayer().xm.callbacks);
    ASSERT_TRUE(createVoicePool(22050));
    XmSong* loaded = loadSong(MemoryHost::add(xm), nullptr);
    ASSERT_TRUE(playSong(loaded));
    const std::int32_t block = blockFramesForRate(22050);
    std::vector<float> mix(2 * static_cast<std::size_t>(block));
    std::vector<std::int16_t> expected;
    std::vector<std::int16_t> samples(mix.size());
    // Whole 444-frame blocks are filled until at least 33075 frames exist. That takes 75 blocks,
    // 33300 frames, and only the first 33075 are compared.
    while (expected.size() < 2 * std::size_t{frames}) {
        fillBlock(mix.data(), samples.data(), block);
        expected.insert(expected.end(), samples.begin(), samples.end());
    }
    freeSong(loaded);
    freeVoicePool();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 2 * std::size_t{frames}; ++i) {
        // Samples are stored little-endian, and the cast gives them back their sign.
        const auto value = static_cast<std::int16_t>(file[44 + 2 * i] | file[45 + 2 * i] << 8);
        differing += value != expected[i];
    }
    EXPECT_EQ(differing, 0u);
    std::remove(song.c_str());
    std::remove(wav.c_str());
}

TEST(RenderTool, RefusesBadInvocations) {
    const std::string song = tempPath("junk.xm");
    {
        std::ofstream out(song);
        out << "not a module";
    }
    struct Case {
        std::string arguments;
        int code;
    };
    // Exit code 0 means help was shown, 2 a usage error, and 1 an input that could not be opened
    // or loaded as a song.
    const Case cases[] = {
        {"render --help", 0},
        {"render", 2},
        {"render " + song, 2}, // no output
        {"render " + song + " -o /dev/null --rate 12", 2},
        {"render " + song + " -o /dev/null --seconds -1", 2},
        {"render " + song + " -o /dev/null --bogus", 2},
        {"render /nonexistent/x.xm -o /dev/null", 1},
        {"render " + song + " -o /dev/null", 1}, // not an XM song
        {"play --help", 0},
        {"play", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.arguments), c.code) << c.arguments;
    std::remove(song.c_str());
}

} // namespace
