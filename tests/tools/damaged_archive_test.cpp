// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged archives: whatever the damage, a member passes the checks only
// when its bytes are the ones packed, and `zavex-imp x` writes a file (exit
// 0) only then.

#include "archive/imp_archive.h"
#include "archive/member_check.h"
#include "packer/imp_writer.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> sampleContent() {
    // Text with repeats and a ramp the delta filter likes: several block
    // kinds and matches for the damage to land in.
    std::vector<std::uint8_t> content;
    const std::string line = "Zavex Nfo Viewer: every member checked before it is written.\r\n";
    for (int i = 0; i < 60; ++i) content.insert(content.end(), line.begin(), line.end());
    for (int i = 0; i < 3000; ++i) content.push_back(static_cast<std::uint8_t>(i * 3 + (i >> 7)));
    return content;
}

struct Damage {
    std::vector<std::uint8_t> bytes;
    std::string what;
};

// Flips one to three bits, sets a byte, or cuts the archive short.
Damage damage(const std::vector<std::uint8_t>& archive, std::mt19937& random) {
    Damage d{archive, ""};
    const auto at = [&] {
        return std::uniform_int_distribution<std::size_t>(0, d.bytes.size() - 1)(random);
    };
    switch (random() % 3) {
    case 0: {
        const int flips = 1 + int(random() % 3);
        for (int i = 0; i < flips; ++i) {
            const std::size_t where = at();
            d.bytes[where] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            d.what += " flip@" + std::to_string(where);
        }
        break;
    }
    case 1: {
        const std::size_t where = at();
        d.bytes[where] = static_cast<std::uint8_t>(random());
        d.what = " set@" + std::to_string(where);
        break;
    }
    default: {
        const std::size_t keep = at();
        d.bytes.resize(keep);
        d.what = " cut@" + std::to_string(keep);
        break;
    }
    }
    return d;
}

// The content counted and its CRC computed as it comes, as zavex-imp x
// takes it.
struct Counted {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

bool passesChecks(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& content) {
    ImpArchive archive;
    archive.keepRecord = true;
    archive.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    const int result = archive.open();

    // Taken in pieces, the same archive gets the same verdict.
    ImpArchive streamed;
    streamed.keepRecord = true;
    streamed.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Counted counted;
    streamed.sinkContext = &counted;
    streamed.contentSink = [](void* context, const std::uint8_t* piece, std::uint32_t count) {
        auto& c = *static_cast<Counted*>(context);
        c.size += count;
        c.crc = crc32Update(c.crc, std::span(piece, count));
    };
    EXPECT_EQ(streamed.open(), result);
    if (result != kImpOk) return false;
    const ImpMemberCheck check = checkMember(archive);
    EXPECT_EQ(checkMember(streamed, counted.size, counted.crc), check);
    if (check != ImpMemberCheck::kOk) return false;
    content.assign(archive.output.data, archive.output.data + archive.output.size());
    return true;
}

TEST(DamagedArchive, NoDamagePassesTheChecksWithOtherBytes) {
    const std::vector<std::uint8_t> content = sampleContent();
    for (int callMode : {0, 4}) {
        PackOptions options;
        options.name = "sample.txt";
        options.callMode = callMode;
        options.blockSize = 2048; // several blocks, so history and later headers are hit too
        const std::vector<std::uint8_t> archive = packImp(content, options);
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(passesChecks(archive, out));
        ASSERT_EQ(out, content);

        std::mt19937 random(1234 + callMode);
        int passed = 0;
        for (int i = 0; i < 3000; ++i) {
            const Damage d = damage(archive, random);
            if (!passesChecks(d.bytes, out)) continue;
            ++passed;
            ASSERT_EQ(out, content) << "damage" << d.what;
        }
        // Only damage the format does not look at (unused header and entry
        // fields, tags) may pass, never most of it.
        EXPECT_LT(passed, 600);
    }
}

TEST(DamagedArchive, TheExtractorWritesOnlyRightBytes) {
    Scratch scratch;
    ASSERT_FALSE(scratch.root.empty());
    const std::vector<std::uint8_t> content = sampleContent();
    PackOptions options;
    options.name = "sample.txt";
    options.blockSize = 2048;
    const std::vector<std::uint8_t> archive = packImp(content, options);
    std::mt19937 random(99);
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        const Damage d = damage(archive, random);
        writeBytes(scratch.path("d.imp"), d.bytes);
        const ToolResult r = scratch.run(std::string(ZAVEX_IMP_TOOL) + " x d.imp -o out.bin");
        if (r.code == 0) {
            EXPECT_EQ(readBytes(scratch.path("out.bin")), content) << "damage" << d.what;
        } else {
            ++refused;
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_FALSE(exists(scratch.path("out.bin"))) << "damage" << d.what;
            EXPECT_EQ(r.err.rfind("zavex-imp x: ", 0), 0u) << r.err;
            // The archive's fault is named before an output that cannot be
            // written.
            const ToolResult nowhere =
                scratch.run(std::string(ZAVEX_IMP_TOOL) + " x d.imp -o nowhere/out.bin");
            EXPECT_EQ(nowhere.err, r.err) << "damage" << d.what;
        }
        std::remove(scratch.path("out.bin").c_str());
        // Nor is a temporary file left beside the output.
        for (const auto& entry : std::filesystem::directory_iterator(scratch.root))
            EXPECT_EQ(entry.path().filename(), "d.imp") << "damage" << d.what;
    }
    EXPECT_GT(refused, 15);
}

TEST(DamagedArchive, EachCheckIsNamed) {
    const std::vector<std::uint8_t> content = sampleContent();
    PackOptions options;
    options.name = "n";
    const std::vector<std::uint8_t> archive = packImp(content, options);
    ImpArchive good;
    good.keepRecord = true;
    good.attach(archive.data(), static_cast<std::uint32_t>(archive.size()));
    ASSERT_EQ(good.open(), kImpOk);
    ASSERT_EQ(checkMember(good), ImpMemberCheck::kOk);

    // The checks over what open delivered, each spoiled on its own.
    struct Spoil {
        void (*apply)(ImpArchive&);
        ImpMemberCheck expected;
    };
    const Spoil spoils[] = {
        {[](ImpArchive& a) { a.memberCrc ^= 1; }, ImpMemberCheck::kContentCrc},
        {[](ImpArchive& a) { a.memberSize += 1; }, ImpMemberCheck::kCutShort},
        {[](ImpArchive& a) { a.record.prefix[10] ^= 1; }, ImpMemberCheck::kRecordPrefix},
        {[](ImpArchive& a) { a.record.name.push_back('x'); }, ImpMemberCheck::kRecordPrefix},
        {[](ImpArchive& a) { a.record.trailer[3] ^= 0x80; }, ImpMemberCheck::kRecordTrailer},
        {[](ImpArchive& a) { a.record.trailerCount = 2; }, ImpMemberCheck::kRecordTrailer},
    };
    for (const Spoil& s : spoils) {
        ImpArchive a;
        a.keepRecord = true;
        a.attach(archive.data(), static_cast<std::uint32_t>(archive.size()));
        ASSERT_EQ(a.open(), kImpOk);
        s.apply(a);
        EXPECT_EQ(checkMember(a), s.expected) << describeMemberCheck(s.expected);
    }

    // The reader without keepRecord, as the viewer uses it, delivers the
    // same content and collects nothing.
    ImpArchive plain;
    plain.attach(archive.data(), static_cast<std::uint32_t>(archive.size()));
    ASSERT_EQ(plain.open(), kImpOk);
    EXPECT_EQ(std::vector<std::uint8_t>(plain.output.data, plain.output.data + plain.output.size()),
              content);
    EXPECT_EQ(plain.record.prefixCount, kRecordPrefixSize);
    EXPECT_EQ(plain.record.trailerCount, 0u);
    EXPECT_TRUE(plain.record.name.empty());
}

} // namespace
