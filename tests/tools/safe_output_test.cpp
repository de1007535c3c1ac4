// SPDX-License-Identifier: GPL-3.0-or-later
// A write that fails part of the way, or a program stopped while it writes,
// leaves no file behind and an existing target as it was; the message names
// the cause the system gave.

#include "tests/shared/xm_song.h"
#include "tests/tools/tool_runner.h"
#include "tools/common/files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a scratch directory holding an XM song, an "old.wav" of three bytes and an empty
// "out" directory, with the tools' paths in the IMP and XM environment variables so that shell
// commands can say $XM.
class SafeOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.root.empty());
        setenv("IMP", ZAVEX_IMP_TOOL, 1);
        setenv("XM", ZAVEX_XM_TOOL, 1);
        writeBytes(scratch.path("song.xm"), xmtest::buildXm(xmtest::demoSong()));
        writeBytes(scratch.path("old.wav"), {'o', 'l', 'd'});
        ASSERT_EQ(scratch.run("mkdir out").code, 0);
    }

    // The failing tests expect this list to be empty, so a temporary file left behind in "out"
    // shows up here.
    std::vector<std::string> outputFiles() const { return listDirectory(scratch.path("out")); }

    Scratch scratch;
};

// The file-size limit makes the write fail after the first kilobytes, the
// way a full disk does.
TEST_F(SafeOutputTest, AWriteFailingMidwayLeavesNoFile) {
    // "exec" makes the tool replace the shell, so the exit code and stderr are the tool's own;
    // "ulimit -f 8" lets it write only 8 blocks.
    const ToolResult r =
        scratch.run("ulimit -f 8 && exec $XM render song.xm -o out/song.wav --seconds 2");
    EXPECT_EQ(r.code, 1);
    // The text after the colon is the system's message for a file grown past the size limit.
    EXPECT_EQ(r.err, "zavex-xm render: cannot write 'out/song.wav': File too large\n");
    EXPECT_EQ(outputFiles(), std::vector<std::string>{});
}

// Devices and pipes are written as they are, never replaced by a file.
TEST_F(SafeOutputTest, DevicesAndPipesAreWrittenInPlace) {
    // /dev/full opens but refuses every write with "No space left on device", which only reaches
    // the message if the tool writes to the device itself.
    const ToolResult full = scratch.run("$XM render song.xm -o /dev/full --seconds 0.1");
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "zavex-xm render: cannot write '/dev/full': No space left on device\n");
    EXPECT_EQ(scratch.run("$XM render song.xm -o /dev/null --seconds 0.1").code, 0);
    // /dev/null must still be a character device after the render, not a regular file put in its
    // place.
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    const ToolResult piped =
        scratch.run("$XM render song.xm -o /dev/stdout --rate 8000 --seconds 0.5 | wc -c");
    // 16044 is 44 bytes plus four for each of the 4000 frames that 0.5 s at 8000 Hz gives.
    EXPECT_EQ(piped.out, "16044\n");
}

TEST_F(SafeOutputTest, AReplacedFileKeepsItsPermissions) {
    // 0604 is an unusual mode, so a file that only took the default permissions would not match
    // it.
    ASSERT_EQ(chmod(scratch.path("old.wav").c_str(), 0604), 0);
    EXPECT_EQ(scratch.run("$XM render song.xm -o old.wav --seconds 0.1").code, 0);
    struct stat st {};
    ASSERT_EQ(stat(scratch.path("old.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    // More than 44 bytes shows that the three-byte "old" was really replaced.
    EXPECT_GT(st.st_size, 44);
}

TEST_F(SafeOutputTest, AFailedWriteKeepsTheOldTarget) {
    const ToolResult r = scratch.run("ulimit -f 8 && exec $XM render song.xm -o old.wav --loops 3");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(readText(scratch.path("old.wav")), "old");
    // The root holds song.xm, old.wav and out; a fourth entry would be the temporary file.
    EXPECT_EQ(listDirectory(scratch.root).size(), 3u) << "a temporary file was left";
}

TEST_F(SafeOutputTest, AReadOnlyDirectoryIsNamedWithItsCause) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    const ToolResult r =
        scratch.run("chmod a-w out && $XM render song.xm -o out/a.wav --seconds 0.1");
    scratch.run("chmod u+w out");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zavex-xm render: cannot write 'out/a.wav': Permission denied\n");
    EXPECT_EQ(outputFiles(), std::vector<std::string>{});
}

TEST_F(SafeOutputTest, AnInterruptedRenderLeavesNoFile) {
    const std::string command = std::string("exec ") + ZAVEX_XM_TOOL + " render '" +
                                scratch.path("song.xm") + "' -o '" + scratch.path("out/long.wav") +
                                "' --seconds 20000 --rate 8000";
    // The test forks itself because it must signal the running tool. Since the command starts with
    // "exec", the child's pid becomes the tool's own, and SIGTERM reaches the tool.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Without a working exec, the child leaves at once rather than running on into the test's
        // code.
        _exit(127);
    }
    // Wait until the temporary file is there, then stop the program.
    for (int i = 0; i < 200 && outputFiles().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 200 × 10 ms = 2 s; a file in "out" means the write has begun.
    EXPECT_FALSE(outputFiles().empty());
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // The tool must still end by the signal itself, yet leave "out" empty.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(outputFiles(), std::vector<std::string>{});
}

TEST_F(SafeOutputTest, TheOutputFileWritesBesideALinkedTargetAndKeepsTheLink) {
    writeBytes(scratch.path("out/real"), {'a'});
    // The relative target "real" resolves inside "out"; committing must write through the link and
    // leave it a link, with only these two entries.
    ASSERT_EQ(symlink("real", scratch.path("out/link").c_str()), 0);
    zavex::files::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(scratch.path("out/link"), error)) << error;
    out.write(std::vector<std::uint8_t>{'n', 'e', 'w'});
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(readText(scratch.path("out/real")), "new");
    struct stat st {};
    ASSERT_EQ(lstat(scratch.path("out/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(outputFiles().size(), 2u);
}

// Leaving the block destroys the OutputFile without a commit; nothing it wrote may stay in "out".
TEST_F(SafeOutputTest, AnOutputFileNeverCommittedLeavesNothing) {
    {
        zavex::files::OutputFile out;
        std::string error;
        ASSERT_TRUE(out.open(scratch.path("out/never"), error)) << error;
        out.write(std::vector<std::uint8_t>(1000, 7));
    }
    EXPECT_EQ(outputFiles(), std::vector<std::string>{});
}

} // namespace
