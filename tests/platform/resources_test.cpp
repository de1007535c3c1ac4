#include "platform/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zp = zavex::platform;
using zp::ResourceType;

namespace {

std::vector<std::uint8_t> fileBytes(const std::string& name) {
    std::ifstream in(std::string(ZAVEX_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> asVector(std::span<const std::uint8_t> s) {
    return {s.begin(), s.end()};
}

} // namespace

// This program embeds its own table through zavex_embed_resources (see CMakeLists.txt).
TEST(Resources, EmbeddedFilesAreFoundByTypeAndNumber) {
    EXPECT_EQ(asVector(zp::findResource(ResourceType::RcData, 1003)),
              fileBytes("rcdata_first.bin"));
    EXPECT_EQ(asVector(zp::findResource(ResourceType::Bitmap, 105)), fileBytes("bitmap_bytes.bin"));
    EXPECT_EQ(fileBytes("bitmap_bytes.bin").size(), 5u);
    // The same number under another type is another resource.
    EXPECT_EQ(asVector(zp::findResource(ResourceType::Bitmap, 1003)),
              fileBytes("bitmap_bytes.bin"));
    EXPECT_TRUE(zp::findResource(ResourceType::Icon, 103).empty()); // an empty file
    EXPECT_TRUE(zp::findResource(ResourceType::RcData, 1004).empty());
    EXPECT_TRUE(zp::findResource(ResourceType::Icon, 105).empty());
}

TEST(Resources, LaterTablesWinAndCanBeRemovedAgain) {
    static const std::uint8_t replacement[] = {42, 43};
    static const zp::ResourceEntry table[] = {
        {ResourceType::RcData, 1003, replacement, sizeof replacement},
        {ResourceType::RcData, 1001, replacement, 1},
    };
    zp::registerResources(table);
    EXPECT_EQ(asVector(zp::findResource(ResourceType::RcData, 1003)),
              (std::vector<std::uint8_t>{42, 43}));
    EXPECT_EQ(zp::findResource(ResourceType::RcData, 1001).size(), 1u);
    zp::unregisterResources(table);
    EXPECT_EQ(asVector(zp::findResource(ResourceType::RcData, 1003)),
              fileBytes("rcdata_first.bin"));
    EXPECT_TRUE(zp::findResource(ResourceType::RcData, 1001).empty());
}

#include "platform/payload.h"

// This program carries no payload record.
TEST(Payload, EmptyWhenTheProgramCarriesNone) {
    EXPECT_TRUE(zp::payloadRecord().empty());
}
