// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player.h"
#include "tests/shared/memory_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class InputTest : public ::testing::Test {
protected:
    // Each test starts with fresh MemoryHost counters and the callbacks in the default player's
    // set.
    void SetUp() override { MemoryHost::install(defaultPlayer().xm.callbacks); }
    void TearDown() override { MemoryHost::uninstall(defaultPlayer().xm.callbacks); }

    // Uses the setFileCallbacks overload without a set argument. The loop below calls it before
    // each case, so a cleared set can only come from that case's one missing callback.
    static void registerAll() {
        setFileCallbacks(MemoryHost::open, MemoryHost::close, MemoryHost::read, MemoryHost::seek,
                         MemoryHost::tell);
    }

    const std::vector<std::uint8_t> text{'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o',
                                         'd', 'u', 'l', 'e', ':', ' ', 'h', 'e', 'l', 'l', 'o'};
};

TEST_F(InputTest, CallsReachTheHostWithItsHandle) {
    ASSERT_TRUE(fileCallbacksRegistered());
    const InputName name = MemoryHost::nameOf(text);
    InputFile* file = openInput(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(MemoryHost::lastName, name);
    // Nine zeroed bytes, so the eight bytes read are followed by a terminator for EXPECT_STREQ.
    char buffer[9] = {};
    EXPECT_EQ(readInput(buffer, 8, file), 8);
    EXPECT_STREQ(buffer, "Extended");
    // Origin 1 moves from the current position: 8 after the read, plus 1, gives 9. Origin 0 then
    // counts from the start, giving 17.
    seekInput(file, 1, 1);
    EXPECT_EQ(tellInput(file), 9);
    seekInput(file, 17, 0);
    EXPECT_EQ(tellInput(file), 17);
    closeInput(file);
    EXPECT_EQ(MemoryHost::closes, 1);
    EXPECT_EQ(MemoryHost::strayHandles, 0); // every call came with the handle open returned
}

// Each case leaves exactly one of the five callbacks null. Every callback is then gone, and
// openInput never reaches the host, so opens stays 0 across all five cases.
TEST_F(InputTest, OneMissingCallbackClearsTheWholeSet) {
    struct Case {
        bool open, close, read, seek, tell;
    };
    for (Case c : {Case{false, true, true, true, true}, Case{true, false, true, true, true},
                   Case{true, true, false, true, true}, Case{true, true, true, false, true},
                   Case{true, true, true, true, false}}) {
        registerAll();
        setFileCallbacks(c.open ? MemoryHost::open : nullptr, c.close ? MemoryHost::close : nullptr,
                         c.read ? MemoryHost::read : nullptr, c.seek ? MemoryHost::seek : nullptr,
                         c.tell ? MemoryHost::tell : nullptr);
        EXPECT_FALSE(fileCallbacksRegistered());
        const FileCallbacks set = fileCallbacks();
        EXPECT_TRUE(!set.open && !set.close && !set.read && !set.seek && !set.tell);
        EXPECT_EQ(openInput(MemoryHost::nameOf(text)), nullptr);
    }
    EXPECT_EQ(MemoryHost::opens, 0);
}

TEST_F(InputTest, NullFileDoesNothing) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A null file returns 0 and leaves the buffer untouched.
    EXPECT_EQ(readInput(buffer, 4, nullptr), 0);
    EXPECT_EQ(buffer[0], 'x');
    seekInput(nullptr, 4, 0);
    EXPECT_EQ(tellInput(nullptr), 0);
    closeInput(nullptr);
    // None of the null-file calls reach the host.
    EXPECT_EQ(MemoryHost::reads + MemoryHost::seeks + MemoryHost::tells + MemoryHost::closes, 0);
}

TEST_F(InputTest, RefusedOpenLeavesNoFile) {
    EXPECT_EQ(openInput(0), nullptr); // a leak would show under the address sanitizer
    // Name 0 makes the host's open return handle 0. openInput gives back null without calling
    // close.
    EXPECT_EQ(MemoryHost::opens, 1);
    EXPECT_EQ(MemoryHost::closes, 0);
}

} // namespace
