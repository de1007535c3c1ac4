#include "player/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A host over one string, counting its calls.
struct Host {
    std::string data = "Extended Module: hello";
    std::int32_t position = 0;
    int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0;
    InputName lastName = 0;
    bool refuse = false;
};
Host host;

InputHandle hostOpen(InputName name) {
    ++host.opens;
    host.lastName = name;
    host.position = 0;
    return host.refuse ? 0 : reinterpret_cast<InputHandle>(&host);
}
void hostClose(InputHandle handle) {
    EXPECT_EQ(handle, reinterpret_cast<InputHandle>(&host));
    ++host.closes;
}
std::int32_t hostRead(void* buffer, std::int32_t count, InputHandle handle) {
    EXPECT_EQ(handle, reinterpret_cast<InputHandle>(&host));
    ++host.reads;
    const auto left = static_cast<std::int32_t>(host.data.size()) - host.position;
    if (count > left) count = left;
    std::memcpy(buffer, host.data.data() + host.position, static_cast<std::size_t>(count));
    host.position += count;
    return count;
}
InputHandle hostSeek(InputHandle handle, std::int32_t offset, std::int32_t origin) {
    ++host.seeks;
    if (origin == 0) host.position = offset;
    if (origin == 1) host.position += offset;
    return handle;
}
std::int32_t hostTell(InputHandle) {
    ++host.tells;
    return host.position;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = Host{};
        setFileCallbacks(hostOpen, hostClose, hostRead, hostSeek, hostTell);
    }
    void TearDown() override { setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(InputTest, CallsReachTheHostWithItsHandle) {
    ASSERT_TRUE(fileCallbacksRegistered());
    InputFile* file = openInput(1001);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(host.lastName, 1001u);
    char buffer[9] = {};
    EXPECT_EQ(readInput(buffer, 8, file), 8);
    EXPECT_STREQ(buffer, "Extended");
    seekInput(file, 1, 1);
    EXPECT_EQ(tellInput(file), 9);
    seekInput(file, 17, 0);
    EXPECT_EQ(tellInput(file), 17);
    closeInput(file);
    EXPECT_EQ(host.closes, 1);
}

TEST_F(InputTest, OneMissingCallbackClearsTheWholeSet) {
    struct Case {
        bool open, close, read, seek, tell;
    };
    for (Case c : {Case{false, true, true, true, true}, Case{true, false, true, true, true},
                   Case{true, true, false, true, true}, Case{true, true, true, false, true},
                   Case{true, true, true, true, false}}) {
        setFileCallbacks(hostOpen, hostClose, hostRead, hostSeek, hostTell);
        setFileCallbacks(c.open ? hostOpen : nullptr, c.close ? hostClose : nullptr,
                         c.read ? hostRead : nullptr, c.seek ? hostSeek : nullptr,
                         c.tell ? hostTell : nullptr);
        EXPECT_FALSE(fileCallbacksRegistered());
        const FileCallbacks set = fileCallbacks();
        EXPECT_TRUE(!set.open && !set.close && !set.read && !set.seek && !set.tell);
        EXPECT_EQ(openInput(1), nullptr);
    }
    EXPECT_EQ(host.opens, 0);
}

TEST_F(InputTest, NullFileDoesNothing) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(readInput(buffer, 4, nullptr), 0);
    EXPECT_EQ(buffer[0], 'x');
    seekInput(nullptr, 4, 0);
    EXPECT_EQ(tellInput(nullptr), 0);
    closeInput(nullptr);
    EXPECT_EQ(host.reads + host.seeks + host.tells + host.closes, 0);
}

TEST_F(InputTest, RefusedOpenLeavesNoFile) {
    host.refuse = true;
    EXPECT_EQ(openInput(7), nullptr); // a leak would show under the address sanitizer
    EXPECT_EQ(host.opens, 1);
    EXPECT_EQ(host.closes, 0);
}

} // namespace
