// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/nfo_payload.h"
#include "app/viewer_arguments.h"
#include "tools/nfo/nfo_record.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Lines of varied CP437 bytes, so that they do not pack too well.
std::string lines(int count, const std::string& tail = "") {
    std::mt19937 random(count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        for (int column = 0; column < 40; ++column) text += char(0x20 + random() % 0xD0);
        text += "\r\n";
    }
    return text + tail;
}

std::vector<std::uint8_t> pack(const std::string& text) {
    std::string error;
    std::vector<std::uint8_t> record = packNfoRecord(bytes(text), error);
    EXPECT_EQ(record.size(), zavex::platform::kPayloadSize) << error;
    return record;
}

// A record around a raw LZO1X stream, without the packer's checks.
std::vector<std::uint8_t> recordAround(const std::vector<std::uint8_t>& stream,
                                       std::uint32_t storedLength) {
    std::vector<std::uint8_t> record = emptyNfoRecord();
    std::memcpy(record.data() + 8, &storedLength, 4); // little-endian host
    std::memcpy(record.data() + 12, stream.data(), std::min(stream.size(), record.size() - 12));
    return record;
}

std::vector<std::uint8_t> compress(const std::string& text) {
    std::vector<std::uint8_t> out(text.size() + text.size() / 16 + 67);
    std::vector<std::uint8_t> work(LZO1X_999_MEM_COMPRESS);
    lzo_uint length = out.size();
    EXPECT_EQ(lzo_init(), LZO_E_OK);
    EXPECT_EQ(lzo1x_999_compress(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                 out.data(), &length, work.data()),
              LZO_E_OK);
    out.resize(length);
    return out;
}

TEST(NfoPayload, RoundTripKeepsTheTextAndCountsCrLfLines) {
    struct Case {
        std::string text;
        std::int32_t lines;
    } cases[] = {
        {lines(105), 105},
        {lines(105, "no line end"), 105}, // a last line without CR LF is not counted
        {"x", 0},
        {"\r\n", 1},
    };
    for (const Case& c : cases) {
        NfoText text;
        ASSERT_EQ(unpackNfoText(pack(c.text), text), NfoDecodeResult::kOk);
        EXPECT_EQ(std::string(text.buffer.get()), c.text);
        EXPECT_EQ(text.lineCount, c.lines);
        std::uint32_t stored;
        std::memcpy(&stored, pack(c.text).data() + 8, 4);
        EXPECT_EQ(text.bufferSize, 4 * std::size_t(stored) + 8);
    }
}

TEST(NfoPayload, RecordLayout) {
    std::string text = lines(3);
    std::vector<std::uint8_t> record = pack(text);
    EXPECT_EQ(std::memcmp(record.data(), "\xe1\xf5\xa0\xc9\0\0\0\0", 8), 0);
    std::uint32_t stored, unpacked;
    std::memcpy(&stored, record.data() + 8, 4);
    std::memcpy(&unpacked, record.data() + 8 + stored, 4);
    EXPECT_EQ(unpacked, text.size());
    // The stream ends with the end-of-stream marker, then padding.
    EXPECT_EQ(std::memcmp(record.data() + 8 + stored - 3, "\x11\0\0", 3), 0);
    for (std::size_t i = 12 + stored; i < record.size(); ++i) ASSERT_EQ(record[i], 0) << i;
}

TEST(NfoPayload, EmptyStreamGivesEmptyText) {
    NfoText text;
    EXPECT_EQ(unpackNfoText(recordAround({0x11, 0, 0, 0, 0, 0, 0}, 7), text), NfoDecodeResult::kOk);
    EXPECT_EQ(text.buffer[0], 0);
    EXPECT_EQ(text.lineCount, 0);
}

TEST(NfoPayload, StoredLengthZeroMeansNoText) {
    NfoText text;
    EXPECT_EQ(unpackNfoText(emptyNfoRecord(), text), NfoDecodeResult::kNoPayload);
    EXPECT_EQ(text.buffer, nullptr);
    EXPECT_EQ(text.lineCount, 0);
}

TEST(NfoPayload, TextLargerThanTheBufferIsCutAndStaysTerminated) {
    // 40000 bytes of one letter pack into a few hundred: far more than 4 N + 8.
    std::string huge(40000, 'A');
    std::vector<std::uint8_t> stream = compress(huge);
    ASSERT_LT(4 * (stream.size() + 4) + 8, huge.size());
    NfoText text;
    EXPECT_EQ(unpackNfoText(recordAround(stream, std::uint32_t(stream.size() + 4)), text),
              NfoDecodeResult::kTruncated);
    std::size_t length = std::strlen(text.buffer.get());
    EXPECT_LT(length, text.bufferSize);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(std::string(text.buffer.get()), huge.substr(0, length));
}

TEST(NfoPayload, StoredLengthBeyondTheRecordIsCapped) {
    std::string body = lines(10);
    NfoText text;
    // The stream still ends at its marker; the length only bounds the input.
    EXPECT_EQ(unpackNfoText(recordAround(compress(body), 0xFFFFFFFFu), text), NfoDecodeResult::kOk);
    EXPECT_EQ(text.bufferSize, 4 * std::size_t(zavex::platform::kPayloadCapacity) + 8);
    EXPECT_EQ(std::string(text.buffer.get()), body);

    // A record cut short of its stated length is read only as far as it goes.
    std::vector<std::uint8_t> record = pack(body);
    record.resize(40);
    EXPECT_EQ(unpackNfoText(record, text), NfoDecodeResult::kDamaged);
    EXPECT_LT(std::strlen(text.buffer.get()), text.bufferSize);
}

TEST(NfoPayload, GarbageStreamFailsCleanly) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> stream(200);
        for (auto& b : stream) b = std::uint8_t(random());
        NfoText text;
        NfoDecodeResult result = unpackNfoText(recordAround(stream, 204), text);
        EXPECT_NE(result, NfoDecodeResult::kNoPayload);
        EXPECT_LT(std::strlen(text.buffer.get()), text.bufferSize);
    }
}

TEST(NfoLines, CountsEachCrAndPassesOverTheByteAfterIt) {
    struct Case {
        const char* text;
        std::int32_t lines;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"a\r\n", 1},
        {"a\r\nb", 1},
        {"a\r\nb\r\n", 2},
        {"a\rb\r\n", 2},
        {"\r\r\n", 1}, // the second CR is passed over as the
                       // pair's LF
        {"a\r", 1},    // a CR right before the end does not step past it
        {"\n\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(countNfoLines(c.text), c.lines) << c.text;
}

TEST(NfoRecord, PackRefusesWhatTheViewerCannotShow) {
    std::string error;
    std::mt19937 random(1);
    std::vector<std::uint8_t> noise(12000);
    for (auto& b : noise) b = std::uint8_t(random() | 1);
    EXPECT_TRUE(packNfoRecord(noise, error).empty());
    EXPECT_NE(error.find("10232"), std::string::npos) << error;

    EXPECT_TRUE(packNfoRecord(bytes(std::string("a\0b", 3)), error).empty());
    EXPECT_TRUE(packNfoRecord({}, error).empty());
    // Longer than any viewer's buffer (4 N + 8 bytes with N at most 10232).
    EXPECT_TRUE(packNfoRecord(bytes(std::string(40936, 'A')), error).empty());
    EXPECT_NE(error.find("40936"), std::string::npos) << error;
    EXPECT_NE(error.find("40935"), std::string::npos) << error;
}

// A text that packs far better than 4 : 1 still fits the viewer's buffer: its
// record gets a larger N, with zeros between the stream and the unpacked length.
TEST(NfoRecord, RepetitiveTextsUpToTheBufferCapacityRoundTrip) {
    std::string largest;
    for (int i = 0; i < 20467; ++i) largest += "\r\n";
    largest += "x"; // 40935 bytes, the most a record's buffer holds
    for (const std::string& text : {largest, std::string(1000, ' '), std::string(8, '.')}) {
        std::vector<std::uint8_t> record = pack(text);
        NfoText decoded;
        ASSERT_EQ(unpackNfoText(record, decoded), NfoDecodeResult::kOk) << text.size();
        EXPECT_EQ(std::string(decoded.buffer.get()), text);
        EXPECT_GT(decoded.bufferSize, text.size());
    }
    NfoText decoded;
    unpackNfoText(pack(largest), decoded);
    EXPECT_EQ(decoded.lineCount, 20467);
}

TEST(NfoRecord, FindsTheRecordByItsMagicWhenThereIsNoSection) {
    std::vector<std::uint8_t> image(40000, 0x90);
    std::vector<std::uint8_t> record = emptyNfoRecord();
    std::copy(record.begin(), record.end(), image.begin() + 1234);
    std::string error;
    EXPECT_EQ(findNfoRecord(image, error), 1234);

    std::copy(record.begin(), record.begin() + 4, image.begin() + 20000);
    EXPECT_EQ(findNfoRecord(image, error), -1);
    EXPECT_NE(error.find("more than once"), std::string::npos);

    EXPECT_EQ(findNfoRecord(std::vector<std::uint8_t>(100, 0), error), -1);
}

} // namespace

// The viewer's own NFO argument: line ends as the tools make them, so the
// viewer shows every line of the file, the last one too when it has no line
// end (the viewer counts a line at its CR).
TEST(NfoFile, ViewerArgumentEndsEveryLine) {
    const struct {
        const char* what;
        std::string file, text;
        std::int32_t lines;
    } cases[] = {
        {"one line without a line end", "ONE LINE ONLY", "ONE LINE ONLY\r\n", 1},
        {"lone LFs, the last line unended", "a\nb", "a\r\nb\r\n", 2},
        {"CR LF kept as it is", "a\r\nb\r\n", "a\r\nb\r\n", 2},
        {"a last lone CR counts already", "a\r", "a\r", 1},
    };
    const std::string path = ::testing::TempDir() + "/viewer-argument.nfo";
    for (const auto& c : cases) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(c.file.data(), 1, c.file.size(), f);
        std::fclose(f);
        std::string text, error;
        ASSERT_TRUE(loadNfoFile(path, text, error)) << c.what << ": " << error;
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(countNfoLines(text.c_str()), c.lines) << c.what;
    }
    std::remove(path.c_str());
}
