// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/imp_archive.h"
#include "common/byte_order.h"
#include "tests/archive/imp_writer_for_tests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using imptest::Bytes;
using imptest::CodeSet;
using imptest::SymbolWriter;

struct Opened {
    int result;
    Bytes output;
};

// The template parameter lets a subclass such as TrickleArchive go through the same steps; output
// stays empty when the archive never allocated an output buffer.
template <class Archive = ImpArchive> Opened openBytes(const Bytes& bytes) {
    Archive a;
    a.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Opened o;
    o.result = a.open();
    if (a.output.data) o.output.assign(a.output.data, a.output.data + a.output.size());
    return o;
}

// The same with the content handed to a sink in pieces; output must stay
// empty.
Opened openInPieces(const Bytes& bytes) {
    ImpArchive a;
    a.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Opened o;
    // Each piece is appended to the Bytes that sinkContext points at, and a piece of zero bytes
    // counts as a test failure.
    a.contentSink = [](void* context, const std::uint8_t* piece, std::uint32_t count) {
        EXPECT_GT(count, 0u);
        auto& out = *static_cast<Bytes*>(context);
        out.insert(out.end(), piece, piece + count);
    };
    a.sinkContext = &o.output;
    o.result = a.open();
    // With a sink set, nothing may collect in the output buffer.
    EXPECT_EQ(a.output.size(), 0u);
    return o;
}

// Feeds the bit reader one byte per pull.
class TrickleArchive : public ImpArchive {
public:
    // Only reads of exactly the bit reader's refill-buffer size are cut to one byte, so header and
    // directory reads of other sizes go through whole.
    std::uint32_t read(void* destination, std::uint32_t count) override {
        return ImpArchive::read(destination, count == sizeof bits.refillBuffer ? 1 : count);
    }
};

Bytes sampleText(std::size_t size) {
    const std::string line = "The quick brown fox jumps over the lazy dog, 0123456789.\r\n";
    Bytes out;
    // At i = 0 and every 97th character after it, an extra byte i * 31 (truncated) is slipped in
    // so the text is not pure ASCII. The resize then trims the result to exactly size.
    for (std::size_t i = 0; out.size() < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(line[i % line.size()]));
        if (i % 97 == 0) out.push_back(static_cast<std::uint8_t>(i * 31));
    }
    out.resize(size);
    return out;
}

TEST(ImpArchive, ExtractsTheMemberWhateverTheBlockSplit) {
    const Bytes content = sampleText(5000);
    // Block sizes run from 512 KiB, more than the whole content, down to one byte per block, and
    // each archive is also read one byte per refill.
    for (std::size_t blockBytes : {std::size_t{1} << 19, std::size_t{4000}, std::size_t{100},
                                   std::size_t{7}, std::size_t{1}}) {
        const Bytes a = imptest::simpleArchive(content, 0, blockBytes);
        const Opened o = openBytes(a);
        EXPECT_EQ(o.result, kImpOk) << blockBytes;
        EXPECT_EQ(o.output, content) << blockBytes;
        const Opened t = openBytes<TrickleArchive>(a);
        EXPECT_EQ(t.result, kImpOk) << blockBytes;
        EXPECT_EQ(t.output, content) << blockBytes;
    }
}

TEST(ImpArchive, MagicAndTagsAreNotComparedButTheHeaderCheckIs) {
    const Bytes content = imptest::bytesOf("hello");
    Bytes a = imptest::simpleArchive(content);
    // Bytes 0 and 3, the tag byte at 42, and the tag at the directory offset read from bytes 4 to
    // 7 are all overwritten. With the check re-stamped, the member still comes out.
    a[0] = 'X';
    a[3] = 'Y';
    a[42] = 'Q'; // data tag
    const std::uint32_t dir = le32(&a[4]);
    a[dir] = 'Q'; // directory tag
    imptest::fixHeaderCheck(a);
    EXPECT_EQ(openBytes(a).output, content);

    a[20] ^= 1; // archive length, not used, but covered by the check
    // Without re-stamping, the changed byte makes open fail before any content is written.
    const Opened bad = openBytes(a);
    EXPECT_EQ(bad.result, kImpBadHeader);
    EXPECT_TRUE(bad.output.empty());
}

TEST(ImpArchive, DirectoryFailures) {
    const Bytes content = imptest::bytesOf("content");
    const Bytes record = imptest::memberRecord(content, "n");
    const Bytes block = imptest::literalBlock(record, true);
    imptest::EntryFields fields;
    fields.memberSize = static_cast<std::uint32_t>(content.size());

    Bytes entry = imptest::directoryEntry(fields);
    entry[16] ^= 0x40; // memberSize changed after the check was made
    const Opened badCheck = openBytes(imptest::archive(std::span(&block, 1), entry));
    EXPECT_EQ(badCheck.result, kImpBadEntry);
    EXPECT_TRUE(badCheck.output.empty());

    Bytes shortEntry = imptest::directoryEntry(fields);
    shortEntry.resize(shortEntry.size() - 1); // the name is one byte short
    EXPECT_EQ(openBytes(imptest::archive(std::span(&block, 1), shortEntry)).result, kImpBadEntry);
    // A directory of thirty zero bytes is refused the same way.
    EXPECT_EQ(openBytes(imptest::archive(std::span(&block, 1), Bytes(30, 0))).result, kImpBadEntry);

    Bytes past = imptest::archive(std::span(&block, 1), imptest::directoryEntry(fields));
    const auto size = static_cast<std::uint32_t>(past.size());
    // The directory offset in bytes 4 to 7 is set to the archive's own length, so it points just
    // past the end. Re-stamping the check makes the failure come from the missing directory rather
    // than the header.
    for (unsigned i = 0; i < 4; ++i) past[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    imptest::fixHeaderCheck(past);
    EXPECT_EQ(openBytes(past).result, kImpNoDirectory);
}

TEST(ImpArchive, ADirectoryBlockLargerThanItsBufferIsRefused) {
    const Bytes content = imptest::bytesOf("content");
    const Bytes block = imptest::literalBlock(imptest::memberRecord(content, "n"), true);
    imptest::EntryFields fields;
    fields.memberSize = static_cast<std::uint32_t>(content.size());
    fields.name = std::string(9000, 'n'); // an entry of 9038 bytes
    // An entry of that length does not fit the buffer the directory block is read into, so open
    // returns kImpMalformed.
    EXPECT_EQ(
        openBytes(imptest::archive(std::span(&block, 1), imptest::directoryEntry(fields))).result,
        kImpMalformed);
}

TEST(ImpArchive, MemberRecordsAndEntries) {
    const Bytes first = imptest::bytesOf("first member");
    const Bytes second = imptest::bytesOf("second");
    Bytes stream = imptest::memberRecord(first, "one.txt");
    const auto secondOffset = static_cast<std::uint32_t>(stream.size());
    const Bytes tail = imptest::memberRecord(second, "");
    stream.insert(stream.end(), tail.begin(), tail.end());
    // The record stream is split after 20 bytes, so the first member's bytes cross from the first
    // block into the second. The second block is last and uses selector 0.
    const Bytes blocks[] = {imptest::literalBlock(std::span(stream).first(20), false),
                            imptest::literalBlock(std::span(stream).subspan(20), true, 0)};

    struct Case {
        const char* what;
        std::uint32_t memberOffset;
        std::uint32_t memberSize;
        Bytes expected;
    };
    // Member offsets count bytes of the record stream, so secondOffset points at the start of the
    // second record. For the member longer than its stream, the expected output is the member
    // followed by the last four bytes of its record.
    const Case cases[] = {
        {"a name to skip, spanning blocks", 0, 12, first},
        {"skipLength 0 and a member offset", secondOffset, 6, second},
        {"a member longer than its stream is cut short", secondOffset, 100,
         [&] {
             Bytes b = second;
             b.insert(b.end(), tail.end() - 4, tail.end());
             return b;
         }()},
        {"memberSize 0 extracts nothing", 0, 0, {}},
        {"a member offset past the stream extracts nothing", 5000, 5, {}},
    };
    for (const Case& c : cases) {
        imptest::EntryFields fields;
        fields.memberOffset = c.memberOffset;
        fields.memberSize = c.memberSize;
        imptest::EntryFields other;
        // The second entry holds other values, so reading it instead of the first would change the
        // output.
        other.memberSize = 3;
        // Only the first entry of the directory is ever used.
        Bytes entries = imptest::directoryEntry(fields);
        const Bytes unused = imptest::directoryEntry(other);
        entries.insert(entries.end(), unused.begin(), unused.end());
        const Opened o = openBytes(imptest::archive(blocks, entries));
        EXPECT_EQ(o.result, kImpOk) << c.what;
        EXPECT_EQ(o.output, c.expected) << c.what;
    }
}

// Wraps the blocks into an archive whose one directory entry gives memberSize and flags, with
// every other entry field left at its default.
Bytes archiveOf(std::span<const Bytes> blocks, std::uint32_t memberSize, std::uint8_t flags = 0) {
    imptest::EntryFields fields;
    fields.memberSize = memberSize;
    fields.flags = flags;
    return imptest::archive(blocks, imptest::directoryEntry(fields));
}

TEST(ImpArchive, BlockKindsAndHistorySelectors) {
    const Bytes content = sampleText(300);
    const Bytes record = imptest::memberRecord(content, "x");
    // memberRecord with the one-byte name x has a 12-byte prefix, so the first 150 record bytes
    // carry 138 content bytes. That is why a failure in the second block leaves 150 - 12 bytes
    // delivered.
    const auto half = std::span(record).first(150);
    const auto rest = std::span(record).subspan(150);
    const auto size = static_cast<std::uint32_t>(content.size());
    struct Case {
        const char* what;
        Bytes first;
        Bytes second;
        int result;
        std::size_t delivered;
    };
    // literalBlock's fourth argument sets the block kind and its third the history selector: class
    // shifted left by 3, index in the low three bits. The first block passes -1.
    const Case cases[] = {
        {"kind 3 blocks decode like kind 1", imptest::literalBlock(half, false, -1, 3),
         imptest::literalBlock(rest, true, 0, 3), kImpOk, 300},
        {"kind 2 is not supported", imptest::literalBlock(half, false, -1, 2),
         imptest::literalBlock(rest, true, 0), kImpUnsupportedBlock, 0},
        {"kind 0 is not supported", imptest::literalBlock(half, false, -1, 0),
         imptest::literalBlock(rest, true, 0), kImpUnsupportedBlock, 0},
        {"kinds above 3 are malformed", imptest::literalBlock(half, false, -1, 9),
         imptest::literalBlock(rest, true, 0), kImpMalformed, 0},
        {"history class 3 fails after the first block was delivered",
         imptest::literalBlock(half, false), imptest::literalBlock(rest, true, 3 << 3),
         kImpMalformed, 150 - 12},
        {"every class 0 to 2 and index is accepted", imptest::literalBlock(half, false),
         imptest::literalBlock(rest, true, (2 << 3) | 7), kImpOk, 300},
    };
    for (const Case& c : cases) {
        const Bytes blocks[] = {c.first, c.second};
        const Opened o = openBytes(archiveOf(blocks, size));
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.output, Bytes(content.begin(),
                                  content.begin() + static_cast<std::ptrdiff_t>(c.delivered)))
            << c.what;
    }
}

TEST(ImpArchive, APackedSizeThatWouldRereadTheSameBlockIsRefused) {
    const Bytes record = imptest::memberRecord(sampleText(20), "");
    // This block's writer is finished with a packed size of 0, so following it would lead back to
    // the same block; open must refuse it rather than loop.
    imptest::BlockWriter looping(1, false, 0);
    imptest::writeSets(looping.bits(), 1, {});
    const Bytes blocks[] = {looping.finish(0), imptest::literalBlock(record, true, 0)};
    EXPECT_EQ(openBytes(archiveOf(blocks, 20)).result, kImpMalformed);
}

// A later block's matches see the earlier block's bytes as they were before
// its delta filter ran.
TEST(ImpArchive, KeptHistoryIsUnfilteredForTheNextBlock) {
    const Bytes emptyRecord = imptest::memberRecord({}, "");
    // The first 11 bytes of an empty-named record are its prefix, so the first block's 15 bytes
    // are that prefix plus four content bytes.
    Bytes prefixWithSize(emptyRecord.begin(), emptyRecord.begin() + 11);
    prefixWithSize[0] = 8; // content size field, not used by the reader
    const CodeSet set = CodeSet::everything();

    imptest::BlockWriter first(1, false, 15);
    imptest::writeSets(first.bits(), 2, std::span(&set, 1));
    SymbolWriter a(first.bits(), 2, set.lengths);
    a.literals(prefixWithSize);
    // Marker 1 turns on the delta filter: the literals 1, 1, 1, 1 come out as the running sums 1,
    // 2, 3, 4.
    a.marker(1);
    a.literals(Bytes{1, 1, 1, 1});

    imptest::BlockWriter second(1, true, 4, 0);
    imptest::writeSets(second.bits(), 2, std::span(&set, 1));
    SymbolWriter b(second.bits(), 2, set.lengths);
    // A match of length 4 at distance 4 copies the kept history, which holds 1, 1, 1, 1, giving
    // the expected tail.
    b.matchAt(4, 4);

    const Bytes blocks[] = {first.finish(), second.finish()};
    const Opened o = openBytes(archiveOf(blocks, 8));
    EXPECT_EQ(o.result, kImpOk);
    EXPECT_EQ(o.output, (Bytes{1, 2, 3, 4, 1, 1, 1, 1}));
}

TEST(ImpArchive, HistoryIsCutToWhatTheSelectorKeeps) {
    const Bytes content = sampleText(40000);
    const Bytes record = imptest::memberRecord(content, "");
    // Eleven bytes of prefix plus all 40,000 content bytes fill the first block; the second block
    // adds five more.
    const Bytes firstBlock = imptest::literalBlock(std::span(record).first(11 + 40000), false);
    const CodeSet set = CodeSet::everything();
    for (std::uint32_t distance : {32768u, 32769u}) {
        imptest::BlockWriter second(1, true, 5, 0); // class 0, index 0: 32,768 bytes kept
        imptest::writeSets(second.bits(), 2, std::span(&set, 1));
        SymbolWriter s(second.bits(), 2, set.lengths);
        // Distance 32,768 reaches exactly the oldest kept byte and copies four bytes, leaving one
        // literal. Distance 32,769 reaches past it, so the match is dropped and five literals fill
        // the block's 5 bytes.
        s.matchAt(4, distance);
        // A dropped match writes nothing; literals fill the block instead.
        for (int i = 0; i < (distance == 32768 ? 1 : 5); ++i) s.literal('Z');
        const Bytes blocks[] = {firstBlock, second.finish()};
        const Opened o = openBytes(archiveOf(blocks, 40005));
        EXPECT_EQ(o.result, kImpOk);
        Bytes expected = content;
        if (distance == 32768)
            expected.insert(expected.end(), content.end() - 32768, content.end() - 32768 + 4);
        expected.resize(40005, 'Z');
        EXPECT_EQ(o.output, expected) << distance;
    }
}

TEST(ImpArchive, CallTranslationFollowsTheFlags) {
    Bytes content(100, 0x90);
    const Bytes call = {0xE8, 0x10, 0x00, 0x00, 0x00};
    std::copy(call.begin(), call.end(), content.begin() + 40);
    // Flags 6 set both bits, and the else-if below then expects the 16-bit result.
    for (std::uint8_t flags : {0, 2, 4, 6}) {
        for (std::size_t blockBytes : {std::size_t{7}, std::size_t{1000}}) {
            const Opened o = openBytes(imptest::simpleArchive(content, flags, blockBytes));
            ASSERT_EQ(o.result, kImpOk);
            Bytes expected = content;
            // The opcode at 40 puts its operand at 41, and 0x10 - 41 = -25 is E7 followed by FF
            // bytes. The 16-bit form changes two bytes and the 32-bit form four, since 0x10 lies
            // inside the 100-byte content.
            if (flags & 2) {
                expected[41] = static_cast<std::uint8_t>(0x10 - 41);
                expected[42] = 0xFF;
            } else if (flags & 4) {
                expected[41] = static_cast<std::uint8_t>(0x10 - 41);
                expected[42] = expected[43] = expected[44] = 0xFF;
            }
            EXPECT_EQ(o.output, expected) << int(flags) << " " << blockBytes;
        }
    }
}

TEST(ImpArchive, TheContentCanBeTakenInPieces) {
    Bytes content = sampleText(70000);
    // An E8 every 37 bytes gives call translation plenty to do across the 70,000 bytes.
    for (std::size_t i = 0; i + 5 < content.size(); i += 37) content[i] = 0xE8;
    for (std::uint8_t flags : {0, 2, 4}) {
        for (std::size_t blockBytes : {std::size_t{7}, std::size_t{1000}, std::size_t{1} << 19}) {
            const Bytes archive = imptest::simpleArchive(content, flags, blockBytes);
            const Opened whole = openBytes(archive);
            ASSERT_EQ(whole.result, kImpOk);
            const Opened pieces = openInPieces(archive);
            EXPECT_EQ(pieces.result, kImpOk);
            // Delivery in pieces must match the whole-buffer output exactly, for each flag and
            // block size.
            EXPECT_EQ(pieces.output, whole.output) << int(flags) << " " << blockBytes;
        }
    }
}

// An archive that uses most of the format: two sets, three distance
// alphabets, repeat distances, markers and three blocks with history.
Bytes richArchive(Bytes& content) {
    // Both sets have 372 lengths, the type 3 size; the other set gives every third of the first
    // 288 symbols length 10.
    const CodeSet set = CodeSet::everything(372);
    CodeSet other = CodeSet::everything(372);
    for (unsigned i = 0; i < 288; i += 3) other.lengths[i] = 10;
    const CodeSet sets[] = {set, other};
    content = sampleText(600);
    const Bytes record = imptest::memberRecord(content, "rich");
    std::vector<Bytes> blocks;
    std::size_t at = 0;
    for (int b = 0; b < 3; ++b) {
        const std::size_t n = b == 2 ? record.size() - at : 200;
        // Blocks are 200 bytes, 200 bytes and the rest of the record. The middle one is kind 3,
        // the last is marked last, and the later two use class 1, index 2.
        imptest::BlockWriter block(b == 1 ? 3 : 1, b == 2, static_cast<std::uint32_t>(n),
                                   b == 0 ? -1 : (1 << 3) | 2);
        imptest::writeSets(block.bits(), 3, sets);
        SymbolWriter s(block.bits(), 3, set.lengths);
        std::size_t i = 0;
        for (; i < n / 2; ++i) s.literal(record[at + i]);
        // Within each block the first half is coded with the first set; after markers b + 1 and 0
        // and an end of set, the rest uses the other set.
        s.marker(static_cast<unsigned>(b + 1));
        s.marker(0);
        s.endOfSet();
        s.useSet(other.lengths);
        for (; i < n; ++i) s.literal(record[at + i]);
        blocks.push_back(block.finish());
        at += n;
    }
    // Flags 4 adds 32-bit call translation on top.
    return archiveOf(blocks, static_cast<std::uint32_t>(content.size()), 4);
}

TEST(ImpArchive, DamagedArchivesFailCleanly) {
    Bytes content;
    const Bytes good = richArchive(content);
    const Opened whole = openBytes(good);
    ASSERT_EQ(whole.result, kImpOk);
    ASSERT_EQ(whole.output.size(), content.size());

    // Any damaged archive must give one of the listed results and no more bytes than the member
    // holds. It must also give the same result and bytes when taken in pieces.
    auto check = [&](const Bytes& damaged, const char* what, std::size_t where) {
        const Opened o = openBytes(damaged);
        const bool known = o.result == kImpOk || o.result == kImpBadHeader || o.result == -1 ||
                           o.result == -3 || o.result == -4 || o.result == -5;
        EXPECT_TRUE(known) << what << " at " << where << ": " << o.result;
        EXPECT_LE(o.output.size(), content.size()) << what << " at " << where;
        const Opened pieces = openInPieces(damaged);
        EXPECT_EQ(pieces.result, o.result) << what << " at " << where;
        EXPECT_EQ(pieces.output, o.output) << what << " at " << where;
    };
    // Every truncation length is tried, from empty up to one byte short of the full archive.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        Bytes damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        check(damaged, "cut", cut);
    }
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        Bytes damaged = good;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        // Past the header, keep its check right so the damage reaches the decoder.
        if (bit / 8 >= 42 || bit / 8 < 40) imptest::fixHeaderCheck(damaged);
        check(damaged, "flip", bit);
    }
}

// Inputs the fuzzer found troublesome, kept as they were found. The fuzz
// target re-stamps the header check before opening; so does this test.
TEST(ImpArchive, FuzzFindingsFailCleanly) {
    int seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(ZAVEX_ARCHIVE_FUZZ_CASES)) {
        std::ifstream in(file.path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Files shorter than 42 bytes are opened as they are, without a re-stamped check.
        if (bytes.size() >= 42) imptest::fixHeaderCheck(bytes);
        ImpArchive a;
        a.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        const int result = a.open();
        // Only success or a negative code is accepted, and the output must never exceed the member
        // size the entry declared.
        EXPECT_TRUE(result == kImpOk || result < 0) << file.path() << ": " << result;
        EXPECT_LE(a.output.size(), a.memberSize) << file.path();
        ++seen;
    }
    // Requiring at least one file keeps an empty or wrong directory from passing unnoticed.
    EXPECT_GT(seen, 0);
}

// Archives written bit by bit by a separate builder (neither the test writer
// nor the packer), with the results a separately written decoder gave for
// them. Between them they use every length symbol, every distance symbol of
// all three distance alphabets, both repeat distances, several code-length
// sets with runs and differences, the default sets, delta markers, history
// cut by the selector, both call translations, record prefixes with skipped
// names and entries with all three variable fields. The last one is cut
// where a full 256-byte pull of its data block ends, so its block runs on
// into that pull's bytes coming around again.
TEST(ImpArchive, ArchivesBuiltBitByBitDecodeToTheirRecordedContent) {
    struct Case {
        const char* file;
        int result;
        std::uint32_t size;
        std::uint32_t crc;
    };
    // Each case gives the expected result of open, the output size and a CRC-32 of the output; a
    // CRC of 0 stands for no output buffer.
    const Case cases[] = {
        {"built-30438.imp", 0, 135452, 0xE0017ECEu},
        {"built-30038.imp", 0, 440356, 0x6FB57872u},
        {"built-30071.imp", 0, 3356, 0xC25550A7u},
        {"built-30530.imp", 0, 351823, 0x1E2B56B6u},
        {"built-30138.imp", 0, 130800, 0xDBCBDA79u},
        {"built-30045.imp", 0, 5746, 0xDA5A9B8Au},
        {"built-30541.imp", 0, 822494, 0x3AA6F220u},
        {"built-30484.imp", 0, 5995, 0xD9BDF24Eu},
        {"built-30478.imp", 0, 5661, 0x86D3C583u},
        {"built-30452.imp", 0, 2452, 0xB2EFB17Fu},
        {"built-30474.imp", 0, 45599, 0x6A642B83u},
        {"built-30264.imp", 0, 139308, 0x3518E74Bu},
        {"cut-after-a-full-pull.imp", 0, 256, 0xF627A533u},
    };
    for (const Case& c : cases) {
        std::ifstream in(std::filesystem::path(ZAVEX_ARCHIVE_BUILT) / c.file, std::ios::binary);
        ASSERT_TRUE(in) << c.file;
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ImpArchive a;
        a.attach(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        EXPECT_EQ(a.open(), c.result) << c.file;
        EXPECT_EQ(a.output.size(), c.size) << c.file;
        // crc32Update starts from 0 and covers the whole output.
        const std::uint32_t crc =
            a.output.data ? crc32Update(0, std::span(a.output.data, a.output.size())) : 0;
        EXPECT_EQ(crc, c.crc) << c.file;
    }
}

} // namespace
