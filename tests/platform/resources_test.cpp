// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bundle.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zp = zavex::platform;
using zp::ResourceType;

namespace {

// Reads a whole file from the ZAVEX_TEST_DATA directory as raw bytes; a file that cannot be opened
// gives an empty vector, so a missing data file shows up as a content mismatch and not as a crash.
std::vector<std::uint8_t> fileBytes(const std::string& name) {
    std::ifstream in(std::string(ZAVEX_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a span into a vector so that EXPECT_EQ compares contents and prints the bytes on failure,
// instead of comparing spans.
std::vector<std::uint8_t> asVector(std::span<const std::uint8_t> s) {
    return {s.begin(), s.end()};
}

} // namespace

// This program embeds its own table through zavex_embed_resources (see CMakeLists.txt).
TEST(Resources, EmbeddedFilesAreFoundByTypeAndNumber) {
    EXPECT_EQ(asVector(zp::findResource(ResourceType::RcData, 1003)),
              fileBytes("rcdata_first.bin"));
    EXPECT_EQ(asVector(zp::findResource(ResourceType::Bitmap, 105)), fileBytes("bitmap_bytes.bin"));
    // Checks that the data file is not empty, so the bitmap comparison above cannot pass with two
    // empty sides.
    EXPECT_EQ(fileBytes("bitmap_bytes.bin").size(), 5u);
    // The same number under another type is another resource.
    EXPECT_EQ(asVector(zp::findResource(ResourceType::Bitmap, 1003)),
              fileBytes("bitmap_bytes.bin"));
    // An empty span comes back both for a resource whose file is empty and for one that is not
    // there: 1004 is absent, and 105 exists only as a Bitmap, not as an Icon.
    EXPECT_TRUE(zp::findResource(ResourceType::Icon, 103).empty()); // an empty file
    EXPECT_TRUE(zp::findResource(ResourceType::RcData, 1004).empty());
    EXPECT_TRUE(zp::findResource(ResourceType::Icon, 105).empty());
}

TEST(Resources, LaterTablesWinAndCanBeRemovedAgain) {
    // The second entry points at the same array but with size 1, so the test can see that each
    // entry keeps its own length.
    static const std::uint8_t replacement[] = {42, 43};
    static const zp::ResourceEntry table[] = {
        {ResourceType::RcData, 1003, replacement, sizeof replacement},
        {ResourceType::RcData, 1001, replacement, 1},
    };
    // Once registered, this table is looked up before the embedded one: RcData 1003 now gives {42,
    // 43} instead of rcdata_first.bin, and 1001 is found where it was absent before.
    zp::registerResources(table);
    EXPECT_EQ(asVector(zp::findResource(ResourceType::RcData, 1003)),
              (std::vector<std::uint8_t>{42, 43}));
    EXPECT_EQ(zp::findResource(ResourceType::RcData, 1001).size(), 1u);
    // Unregistering the table brings back the embedded bytes for 1003, and 1001 is gone again.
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

namespace {

// A bundle built by hand: header, entries, data, in the layout of bundle.h.
std::vector<std::uint8_t> handBundle(std::uint32_t size, std::uint32_t count,
                                     std::vector<std::array<std::uint32_t, 4>> entries) {
    // The buffer is at least 16 bytes, enough for the header, even when the declared size is
    // smaller. The header holds 8 magic bytes, then a uint32 size at offset 8 and a uint32 count
    // at 12. Size and count are written as given, so a test can declare values that disagree with
    // the bytes actually present.
    std::vector<std::uint8_t> b(std::max<std::size_t>(size, 16), 0);
    std::memcpy(b.data(), zp::kBundleMagic, 8);
    std::memcpy(b.data() + 8, &size, 4); // little-endian host
    std::memcpy(b.data() + 12, &count, 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entry i starts at 16 + 16 * i and holds a 16-bit type, a 16-bit id, a 32-bit data offset
        // and a 32-bit data size.
        std::uint8_t* e = b.data() + 16 + 16 * i;
        const std::uint16_t type = std::uint16_t(entries[i][0]), id = std::uint16_t(entries[i][1]);
        std::memcpy(e, &type, 2);
        std::memcpy(e + 2, &id, 2);
        std::memcpy(e + 4, &entries[i][2], 4);
        std::memcpy(e + 8, &entries[i][3], 4);
    }
    return b;
}

} // namespace

// The program's own resources went through its bundle section; the bytes a
// tool reads from a file are checked entry by entry before use.
TEST(ResourceBundle, DamagedBundlesAreRefusedAndGoodOnesFound) {
    std::vector<zp::ResourceEntry> entries;
    // 48 bytes = a 16-byte header, one 16-byte entry and 16 bytes of data space. The entry says
    // type 10, id 7, data at offset 32 with length 5, and the memcpy puts "hello" there.
    std::vector<std::uint8_t> good = handBundle(48, 1, {{10, 7, 32, 5}});
    std::memcpy(good.data() + 32, "hello", 5);
    ASSERT_EQ(zp::parseBundles(good, entries), zp::BundleStatus::kOk);
    ASSERT_EQ(entries.size(), 1u);
    // Type number 10 in the bundle is expected to read back as ResourceType::RcData.
    EXPECT_EQ(entries[0].type, ResourceType::RcData);
    EXPECT_EQ(entries[0].id, 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries[0].data), entries[0].size),
              "hello");

    // Two bundles with linker padding between them.
    std::vector<std::uint8_t> two = good;
    // 16 zero bytes go between two copies of the bundle. parseBundles is expected to step over
    // them and append the entries of both bundles into one vector, giving 2.
    two.insert(two.end(), 16, 0);
    two.insert(two.end(), good.begin(), good.end());
    entries.clear();
    EXPECT_EQ(zp::parseBundles(two, entries), zp::BundleStatus::kOk);
    EXPECT_EQ(entries.size(), 2u);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        zp::BundleStatus status;
    };
    std::vector<std::uint8_t> badMagic = good;
    badMagic[0] = 'X';
    // Each case breaks one check: 10 bytes are fewer than the 16-byte header; 40 bytes are fewer
    // than the declared 48; 40 is no multiple of 16; 3 entries need 16 + 48 = 64 bytes, more than
    // 48; data 32 + 17 = 49 ends past 48; 0xFFFFFFF0 + 32 wraps to 16 in 32-bit arithmetic yet
    // must still be refused; type 99 is unknown.
    const Case cases[] = {
        {"cut inside the header", {good.begin(), good.begin() + 10}, zp::BundleStatus::kTruncated},
        {"cut before its size", {good.begin(), good.begin() + 40}, zp::BundleStatus::kTruncated},
        {"another magic", badMagic, zp::BundleStatus::kBadMagic},
        {"size not a multiple of 16", handBundle(40, 1, {{10, 7, 32, 5}}),
         zp::BundleStatus::kBadEntry},
        {"more entries than fit", handBundle(48, 3, {{10, 7, 32, 5}}),
         zp::BundleStatus::kTruncated},
        {"data past the bundle", handBundle(48, 1, {{10, 7, 32, 17}}), zp::BundleStatus::kBadEntry},
        {"offset past the bundle", handBundle(48, 1, {{10, 7, 0xFFFFFFF0u, 32}}),
         zp::BundleStatus::kBadEntry},
        {"unknown type", handBundle(48, 1, {{99, 7, 32, 5}}), zp::BundleStatus::kBadEntry},
    };
    for (const Case& c : cases) {
        entries.clear();
        EXPECT_EQ(zp::parseBundles(c.bytes, entries), c.status) << c.what;
    }
}

#include "platform/appended_bundle.h"

#include <filesystem>
#include <unistd.h>

namespace {

// A file of `program` bytes with a bundle and its trailer after them, as
// zavex-nfo make writes it.
std::vector<std::uint8_t> withAppendedBundle(std::size_t program,
                                             const std::vector<std::uint8_t>& bundle) {
    // The program part is filled with 0x90 bytes. The bundle starts right after it, at offset
    // `program`, and the trailer fills the last kTrailerSize bytes, recording that offset and the
    // bundle's length.
    std::vector<std::uint8_t> file(program + bundle.size() + zp::kTrailerSize, 0x90);
    std::copy(bundle.begin(), bundle.end(), file.begin() + long(program));
    std::uint8_t trailer[zp::kTrailerSize];
    zp::writeTrailer(trailer, std::uint32_t(program), std::uint32_t(bundle.size()));
    std::copy(trailer, trailer + zp::kTrailerSize, file.end() - long(zp::kTrailerSize));
    return file;
}

// The process id in the name keeps concurrent runs of the test program apart. Each call overwrites
// the same file.
std::filesystem::path writeTemporary(const std::vector<std::uint8_t>& bytes) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("zavex-appended-" + std::to_string(getpid()) + ".bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace

// The bundle writer lays out what the reader takes back, entry by entry.
TEST(ResourceBundle, BuiltBundlesReadBackAsTheyWereGiven) {
    const std::uint8_t a[] = {1, 2, 3}, b[] = {'x'};
    const zp::ResourceEntry given[] = {{ResourceType::RcData, 1003, a, 3},
                                       {ResourceType::Bitmap, 105, b, 1},
                                       {ResourceType::Icon, 103, nullptr, 0}};
    const std::vector<std::uint8_t> bundle = zp::buildBundle(given);
    EXPECT_EQ(bundle.size() % zp::kBundleAlignment, 0u);
    std::vector<zp::ResourceEntry> read;
    std::size_t size = 0;
    // parseBundle also reports how many bytes the bundle took up, and that must equal the length
    // buildBundle produced.
    ASSERT_EQ(zp::parseBundle(bundle, read, size), zp::BundleStatus::kOk);
    EXPECT_EQ(size, bundle.size());
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i].type, given[i].type);
        EXPECT_EQ(read[i].id, given[i].id);
        EXPECT_EQ(asVector({read[i].data, read[i].size}), asVector({given[i].data, given[i].size}));
        // Every entry's data must start at a multiple of kBundleAlignment from the bundle's start.
        EXPECT_EQ((read[i].data - bundle.data()) % zp::kBundleAlignment, 0u);
    }
}

// What a viewer reads from its own file: the appended bundle when the
// trailer and the bundle hold together, and nothing at all otherwise, so
// that a damaged file runs on its compiled-in content.
TEST(AppendedBundle, ReadOnlyWhenTrailerAndBundleHoldTogether) {
    const std::uint8_t skin[] = {0xFF, 0xD8, 0xFF};
    const zp::ResourceEntry entry{ResourceType::RcData, 1003, skin, 3};
    const std::vector<std::uint8_t> bundle = zp::buildBundle({&entry, 1});
    // 100 program bytes put the bundle at offset 100 and the trailer at good.size() -
    // kTrailerSize.
    const std::vector<std::uint8_t> good = withAppendedBundle(100, bundle);

    std::vector<std::uint8_t> storage;
    std::vector<zp::ResourceEntry> entries;
    auto path = writeTemporary(good);
    ASSERT_TRUE(zp::readAppendedBundle(path, storage, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 1003);
    EXPECT_EQ(asVector({entries[0].data, entries[0].size}), asVector(skin));

    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // As the cases below use it, the trailer keeps the bundle offset in bytes 8 to 11 and its size
    // in bytes 12 to 15, little-endian. For example, 101 at byte 8 moves the offset one past the
    // program part, and 0xFF at byte 11 makes it far larger than the file.
    const std::size_t trailer = good.size() - zp::kTrailerSize;
    // Cutting bytes off the front or adding bytes there leaves the trailer intact but pointing at
    // the wrong place, so both count as damaged, not as missing.
    std::vector<std::uint8_t> cut(good.begin() + 40, good.end()); // the front cut away
    std::vector<std::uint8_t> grown(7 + good.size(), 0);          // bytes put in front
    std::copy(good.begin(), good.end(), grown.begin() + 7);
    std::vector<std::uint8_t> small(good.end() - 10, good.end());
    std::vector<std::uint8_t> justTrailer(good.end() - long(zp::kTrailerSize), good.end());
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        zp::TrailerStatus status;
    } cases[] = {
        {"no trailer", std::vector<std::uint8_t>(good.begin(), good.begin() + long(trailer)),
         zp::TrailerStatus::kNone},
        {"another magic", changed(trailer, 'X'), zp::TrailerStatus::kNone},
        {"shorter than a trailer", small, zp::TrailerStatus::kNone},
        {"offset one too far", changed(trailer + 8, 101), zp::TrailerStatus::kDamaged},
        {"offset past the file", changed(trailer + 11, 0xFF), zp::TrailerStatus::kDamaged},
        {"size past the file", changed(trailer + 15, 0x80), zp::TrailerStatus::kDamaged},
        {"front cut away", cut, zp::TrailerStatus::kDamaged},
        {"bytes put in front", grown, zp::TrailerStatus::kDamaged},
        {"nothing but a trailer", justTrailer, zp::TrailerStatus::kDamaged},
        {"bundle magic damaged", changed(100, 'X'), zp::TrailerStatus::kOk},
        {"bundle entry past its end", changed(100 + 16 + 8, 0xFF), zp::TrailerStatus::kOk},
        {"bundle size differs from the trailer's", changed(100 + 8, 0x20), zp::TrailerStatus::kOk},
    };
    for (const auto& c : cases) {
        zp::AppendedPlace place;
        // readTrailer only judges whether the trailer exists and fits the file. The bundle itself
        // is checked separately, inside readAppendedBundle.
        EXPECT_EQ(zp::readTrailer(c.bytes, c.bytes.size(), place), c.status) << c.what;
        path = writeTemporary(c.bytes);
        storage.clear();
        entries.clear();
        // Whatever the failure, readAppendedBundle returns false and adds no entries, so the
        // viewer keeps its compiled-in content.
        EXPECT_FALSE(zp::readAppendedBundle(path, storage, entries)) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
    EXPECT_FALSE(zp::readAppendedBundle(path.string() + ".missing", storage, entries));
    // An empty path must fail the same way a missing file does.
    EXPECT_FALSE(zp::readAppendedBundle({}, storage, entries));
    // Every case wrote to the same path, so this one removal cleans up after all of them.
    std::filesystem::remove(path);
}

// This test program has nothing appended: its lookups are the compiled-in
// ones.
TEST(AppendedBundle, NoneForAProgramWithoutOne) {
    // Without a bundle appended to the running program, the appended lookup stays empty and only
    // the compiled-in resources are used.
    EXPECT_TRUE(zp::appendedResources().empty());
}
