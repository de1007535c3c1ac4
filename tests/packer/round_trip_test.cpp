// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "archive/imp_archive.h"
#include "common/byte_order.h"
#include "packer/imp_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Unpacked {
    int rc;
    Bytes content;
    std::uint8_t flags;
    Bytes entry; // the directory entry as the reader decoded it
};

// A reader of its own class reads its input through read, never in place:
// the decoder's careful loop alone, which must give what the fast loop gives.
class CarefulArchive : public ImpArchive {};

template <class Archive = ImpArchive> Unpacked unpack(const Bytes& archive) {
    Archive a;
    a.attach(archive.data(), static_cast<std::uint32_t>(archive.size()));
    Unpacked u;
    u.rc = a.open();
    const auto* p = static_cast<const std::uint8_t*>(a.output.data);
    if (p) u.content.assign(p, p + a.output.size());
    u.flags = a.flags;
    const std::uint8_t* dir = a.directoryBuffer;
    u.entry.assign(dir, a.directoryCursor ? a.directoryCursor : dir);
    return u;
}

// Reads an n-bit field least significant bit first at a bit offset.
std::uint32_t bitsAt(const Bytes& b, std::size_t bit, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v |= ((b[bit / 8] >> (bit % 8)) & 1u) << i;
    return v;
}

// ------------------------------------------------------------ content makers

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes text(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the ",   "archive ", "window ", "block ",   "of ",
                                  "song ",  "text ",    "and ",    "scroll ",  "a ",
                                  "mixer ", "voice ",   "\r\n",    "pattern ", "skin "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % std::size(words)];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// Random stretches of literals, repeats of earlier stretches at near and far
// distances, byte runs and text, so that every kind of match turns up.
Bytes structured(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const unsigned kind = rng() % 5;
        const bool longer = rng() % 4 == 0;
        const std::size_t len = 1 + rng() % (longer ? 2000 : 40);
        if (kind == 0 || b.size() < 8) {
            for (std::size_t i = 0; i < len; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
        } else if (kind == 1) {
            b.insert(b.end(), len, static_cast<std::uint8_t>(rng()));
        } else if (kind == 2) {
            const Bytes t = text(len, rng());
            b.insert(b.end(), t.begin(), t.end());
        } else {
            const std::size_t dist = 1 + rng() % (kind == 3 ? 64 : b.size());
            const std::size_t from = b.size() - std::min(dist, b.size());
            for (std::size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
        }
    }
    b.resize(n);
    return b;
}

// Sampled sound: a few sines with a little noise, as 8-bit or 16-bit PCM.
Bytes samples(std::size_t frames, int bytesPerFrame, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        const double v = 0.5 * std::sin(t * 0.031) + 0.3 * std::sin(t * 0.173 + 1) +
                         0.01 * (static_cast<double>(rng() % 200) / 100.0 - 1);
        const int s = static_cast<int>(v * (bytesPerFrame == 1 ? 120 : 30000));
        b.push_back(static_cast<std::uint8_t>(s));
        if (bytesPerFrame == 2) b.push_back(static_cast<std::uint8_t>(s >> 8));
    }
    return b;
}

// x86-like code: instruction bytes with relative calls to a handful of
// functions, so the same targets come back at every call site.
Bytes code(std::size_t n, std::uint32_t seed, int operandBytes) {
    std::mt19937 rng(seed);
    const std::uint32_t targets[] = {0x40, 0x1230, 0x2222, 0x3900, 0x5010, 0x6000};
    Bytes b;
    while (b.size() + 8 < n) {
        const unsigned r = rng() % 8;
        if (r < 3) {
            const std::uint32_t target = targets[rng() % std::size(targets)];
            const std::uint32_t rel = target - static_cast<std::uint32_t>(b.size() + 1);
            b.push_back(0xE8);
            for (int i = 0; i < operandBytes; ++i)
                b.push_back(static_cast<std::uint8_t>(rel >> (8 * i)));
        } else {
            static const std::uint8_t ops[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x5D,
                                               0xC3, 0x83, 0xEC, 0x10, 0x31, 0xC0, 0x90};
            const std::size_t len = 1 + rng() % 4;
            for (std::size_t i = 0; i < len; ++i) b.push_back(ops[rng() % std::size(ops)]);
        }
    }
    b.resize(n, 0xE8); // ends in opcodes whose operands would run past the end
    return b;
}

Bytes projectFiles() {
    Bytes all;
    for (const char* f : {"/packer/block_encoder.cpp", "/packer/imp_writer.cpp",
                          "/archive/imp_archive.cpp", "/CMakeLists.txt"}) {
        std::ifstream in(std::string(ZAVEX_SOURCE_DIR) + f, std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// ------------------------------------------------------------ round trips

struct Case {
    const char* what;
    std::function<Bytes()> make;
    std::uint32_t blockSize = 512 * 1024;
    int callMode = 0;
    int effort = 2;
};

TEST(PackRoundTrip, TableOfInputs) {
    const Case cases[] = {
        {"empty", [] { return Bytes{}; }},
        {"one byte", [] { return Bytes{0x7F}; }},
        {"one byte repeated", [] { return Bytes(70000, 0xAA); }},
        {"random", [] { return randomBytes(30000, 1); }},
        {"text", [] { return text(60000, 2); }},
        {"project files", projectFiles},
        {"structured, fastest", [] { return structured(80000, 3); }, 512 * 1024, 0, 0},
        {"structured, smallest", [] { return structured(80000, 4); }, 512 * 1024, 0, 3},
        {"several blocks", [] { return structured(50000, 5); }, 4096},
        {"blocks of 1000, size 7001", [] { return structured(7001, 6); }, 1000},
        {"blocks of 7, prime size", [] { return text(997, 7); }, 7},
        {"more than one default block", [] { return structured(1100000, 8); }, 512 * 1024, 0, 0},
        {"text in blocks of 256 KiB", [] { return text(700000, 16); }, 256 * 1024},
        {"8-bit samples", [] { return samples(40000, 1, 9); }},
        {"16-bit samples in blocks", [] { return samples(30000, 2, 10); }, 16384},
        {"x86 code, 32-bit calls", [] { return code(40000, 11, 4); }, 512 * 1024, 4},
        {"x86 code, 16-bit calls", [] { return code(40000, 12, 2); }, 512 * 1024, 2},
        {"x86 code in blocks, 32-bit calls", [] { return code(30000, 13, 4); }, 3000, 4},
        {"random with 32-bit calls", [] { return randomBytes(20000, 14); }, 512 * 1024, 4},
        {"random with 16-bit calls", [] { return randomBytes(20000, 15); }, 777, 2},
    };
    for (const Case& c : cases) {
        const Bytes in = c.make();
        PackOptions o;
        o.name = "member.bin";
        o.blockSize = c.blockSize;
        o.callMode = c.callMode;
        o.effort = c.effort;
        const Bytes archive = packImp(in, o);
        const Unpacked u = unpack(archive);
        EXPECT_EQ(u.rc, 0) << c.what;
        EXPECT_EQ(u.flags, c.callMode) << c.what;
        EXPECT_TRUE(u.content == in) << c.what << ": " << u.content.size() << " of " << in.size();
        EXPECT_TRUE(unpack<CarefulArchive>(archive).content == in) << c.what;
    }
}

TEST(PackRoundTrip, RandomInputsOfRandomSizes) {
    std::mt19937 rng(2024);
    const std::uint32_t blockSizes[] = {512 * 1024, 65536, 4096, 300};
    for (int round = 0; round < 40; ++round) {
        const std::size_t n = rng() % (round % 4 == 0 ? 200 : 40000);
        const Bytes in = rng() % 3 == 0 ? randomBytes(n, rng()) : structured(n, rng());
        PackOptions o;
        o.name = std::string(rng() % 20, 'n');
        o.blockSize = blockSizes[rng() % std::size(blockSizes)];
        o.callMode = static_cast<int>(rng() % 3) * 2;
        o.effort = static_cast<int>(rng() % 4);
        const Unpacked u = unpack(packImp(in, o));
        ASSERT_EQ(u.rc, 0) << round;
        ASSERT_TRUE(u.content == in) << "round " << round << ", " << n << " bytes, block "
                                     << o.blockSize << ", calls " << o.callMode;
    }
}

// The match finder looks a few positions ahead of the one it searches; at
// the end of a short input those positions lie past its last byte, and only
// the sanitizer build sees a read there. Every short length at every effort.
TEST(PackRoundTrip, EveryShortLengthAtEveryEffort) {
    for (int effort = 0; effort < 4; ++effort)
        for (std::size_t n = 1; n <= 64; ++n)
            for (const Bytes& in : {text(n, 17), Bytes(n, 0x5A)}) {
                PackOptions o;
                o.name = "short";
                o.effort = effort;
                ASSERT_TRUE(unpack(packImp(in, o)).content == in)
                    << n << " bytes at effort " << effort;
            }
}

// Blocks are coded in runs on several threads, and a thread that is done
// takes half of another's run; the archive must not depend on how many
// threads there are nor on how the blocks are shared out. Small blocks give
// many runs, whose first blocks keep history from several blocks before;
// samples bring the delta filter in, text and repeats long matches.
TEST(PackRoundTrip, SameArchiveWhateverTheThreads) {
    Bytes in = structured(30000, 40);
    const Bytes s = samples(10000, 2, 41);
    in.insert(in.end(), s.begin(), s.end());
    in.insert(in.end(), in.begin(), in.begin() + 20000);
    for (int effort = 0; effort <= 3; ++effort) {
        PackOptions o;
        o.blockSize = 1500;
        o.effort = effort;
        o.threads = 1;
        const Bytes one = packImp(in, o);
        EXPECT_TRUE(unpack(one).content == in) << effort;
        for (unsigned threads : {2u, 3u, 8u}) {
            o.threads = threads;
            EXPECT_TRUE(packImp(in, o) == one) << effort << ", " << threads << " threads";
        }
    }
}

// ------------------------------------------------------------ archive fields

TEST(PackArchive, HeaderDirectoryAndRecordFields) {
    const Bytes in = text(5000, 20);
    PackOptions o;
    o.name = "song.xm";
    o.dosTime = 0x6C21;
    o.dosDate = 0x2F8C;
    const Bytes a = packImp(in, o);
    EXPECT_EQ(a, packImp(in, o)) << "packing is deterministic";

    EXPECT_EQ(Bytes(a.begin(), a.begin() + 4), (Bytes{'I', 'M', 'P', '\n'}));
    const std::uint32_t dir = le32(&a[4]);
    EXPECT_EQ(le32(&a[8]), 1u);
    EXPECT_EQ(le32(&a[20]), a.size());
    EXPECT_EQ(le32(&a[24]), dir - 42);
    EXPECT_EQ(Bytes(a.begin() + 42, a.begin() + 48), (Bytes{'I', 'M', 'P', 'L', 'H', 0}));
    ASSERT_LT(dir + 6, a.size());
    EXPECT_EQ(Bytes(a.begin() + dir, a.begin() + dir + 6), (Bytes{'I', 'M', 'P', 'D', 'E', 0}));
    // One data block, the last of its stream, whose packed size reaches the directory.
    EXPECT_EQ(bitsAt(a, 48 * 8 + 4, 1), 1u);
    EXPECT_EQ(bitsAt(a, 48 * 8 + 5, 20), 11 + 7 + in.size() + 4);
    EXPECT_EQ(48 + bitsAt(a, 48 * 8 + 25, 20), dir);

    const Unpacked u = unpack(a);
    ASSERT_EQ(u.rc, 0);
    ASSERT_EQ(u.entry.size(), 38u + 7);
    const Bytes& e = u.entry;
    EXPECT_EQ(le16(&e[0]), 0x210A);
    EXPECT_EQ(le32(&e[4]), 42u);
    EXPECT_EQ(le16(&e[8]), 0x20);
    EXPECT_EQ(le32(&e[12]), 0u);
    EXPECT_EQ(le32(&e[16]), in.size());
    EXPECT_EQ(le32(&e[20]), crc32(in));
    EXPECT_EQ(le32(&e[28]), 0x2F8C6C21u);
    EXPECT_EQ(le32(&e[32]), 0x2F8C6C21u);
    EXPECT_EQ(std::string(e.begin() + 38, e.end()), "song.xm");
}

TEST(PackArchive, HeaderCheckGuardsTheHeader) {
    Bytes a = packImp(text(100, 21), {});
    ASSERT_EQ(unpack(a).rc, 0);
    a[9] ^= 1; // a field the reader does not use, still covered by the check
    const Unpacked u = unpack(a);
    EXPECT_NE(u.rc, 0);
    EXPECT_TRUE(u.content.empty());
}

// The coded block of the first data block: type and number of sets.
std::pair<std::uint32_t, std::uint32_t> firstBlockCoding(const Bytes& a) {
    return {bitsAt(a, 48 * 8 + 50, 2), bitsAt(a, 48 * 8 + 52, 6)};
}

TEST(PackArchive, ChoosesTheCodeLengthSets) {
    // A few bytes cost less with the lengths every reader knows.
    EXPECT_EQ(firstBlockCoding(packImp(text(40, 22), {})), std::make_pair(2u, 0u));
    // One kind of content: one set.
    EXPECT_EQ(firstBlockCoding(packImp(text(60000, 23), {})), std::make_pair(3u, 1u));
    // Text, then random bytes, then text again: a set for each.
    Bytes mixed = text(40000, 24);
    const Bytes noise = randomBytes(40000, 25);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    const Bytes more = text(40000, 26);
    mixed.insert(mixed.end(), more.begin(), more.end());
    const Bytes a = packImp(mixed, {});
    EXPECT_EQ(firstBlockCoding(a).first, 3u);
    EXPECT_GE(firstBlockCoding(a).second, 3u);
    EXPECT_TRUE(unpack(a).content == mixed);
}

TEST(PackArchive, LaterBlocksMatchIntoKeptHistory) {
    // The second block repeats the first: it codes to a few bytes only if
    // the block header keeps enough history and matches reach into it.
    Bytes in = randomBytes(100000, 27);
    in.insert(in.end(), in.begin(), in.end());
    PackOptions o;
    o.blockSize = 100000;
    o.name.clear();
    const Bytes a = packImp(in, o);
    EXPECT_LT(a.size(), 100000u + 2000u);
    const std::size_t second = 48 + bitsAt(a, 48 * 8 + 25, 20);
    const std::uint32_t cls = bitsAt(a, second * 8 + 45, 2);
    const std::uint32_t idx = bitsAt(a, second * 8 + 47, 3);
    EXPECT_LE(cls, 2u);
    EXPECT_GE(impHistoryBytes(cls, idx), 100000u);
    EXPECT_TRUE(unpack(a).content == in);
}

// Noise with planted repeats: 2-byte copies from at most 64 bytes back,
// 3-byte copies from at most 8192 back, and pairs of copies at one distance
// with a byte between them, so the second one can take the last distance.
Bytes plantedRepeats(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b = randomBytes(8192, seed + 1);
    auto copy = [&b](std::size_t dist, std::size_t len) {
        const std::size_t from = b.size() - dist;
        for (std::size_t i = 0; i < len; ++i) b.push_back(b[from + i]);
    };
    while (b.size() < n) {
        for (int i = 0; i < 6; ++i) b.push_back(static_cast<std::uint8_t>(rng()));
        const unsigned kind = rng() % 3;
        if (kind == 0) {
            copy(8 + rng() % 56, 2);
        } else if (kind == 1) {
            copy(100 + rng() % 8000, 3);
        } else {
            const std::size_t dist = 200 + rng() % 5000;
            copy(dist, 6);
            b.push_back(static_cast<std::uint8_t>(rng()));
            copy(dist, 6);
        }
    }
    b.resize(n);
    return b;
}

TEST(PackArchive, UsesEveryKindOfMatch) {
    const Bytes in = plantedRepeats(60000, 35);
    PackStats st;
    PackOptions o;
    o.stats = &st;
    const Bytes a = packImp(in, o);
    EXPECT_EQ(st.blocks, 1u);
    EXPECT_GT(st.literals, 0u);
    EXPECT_GT(st.pairMatches, 0u);
    EXPECT_GT(st.tripleMatches, 0u);
    EXPECT_GT(st.repeatMatches, 0u);
    EXPECT_GT(st.matches, st.pairMatches + st.tripleMatches);
    EXPECT_TRUE(unpack(a).content == in);

    // Every effort level splits a long input into the blocks asked for.
    for (int effort = 0; effort <= 3; ++effort) {
        o.effort = effort;
        o.blockSize = 10000;
        EXPECT_TRUE(unpack(packImp(in, o)).content == in) << effort;
        EXPECT_EQ(st.blocks, (11 + in.size() + 4 + 9999) / 10000) << effort;
    }
}

TEST(PackArchive, DeltaFilterWhereItPays) {
    for (int bytesPerFrame : {1, 2}) {
        Bytes in = text(3000, 28); // a header, as in a module file
        const Bytes pcm = samples(30000, bytesPerFrame, 29);
        in.insert(in.end(), pcm.begin(), pcm.end());
        PackOptions plain;
        plain.delta = false;
        PackStats st;
        PackOptions filtered;
        filtered.stats = &st;
        const Bytes withDelta = packImp(in, filtered);
        EXPECT_EQ(st.deltaBlocks, 1u);
        EXPECT_GE(st.markers, 1u);
        const Bytes without = packImp(in, plain);
        EXPECT_EQ(bitsAt(withDelta, 48 * 8, 4), 3u) << "delta markers flag the block kind";
        EXPECT_EQ(bitsAt(without, 48 * 8, 4), 1u);
        EXPECT_LT(withDelta.size() * 10, without.size() * 9) << bytesPerFrame;
        EXPECT_TRUE(unpack(withDelta).content == in);
    }
    // Text gains nothing from differences.
    EXPECT_EQ(bitsAt(packImp(text(30000, 30), {}), 48 * 8, 4), 1u);
}

TEST(PackArchive, CallTranslationHelpsCode) {
    for (int mode : {2, 4}) {
        const Bytes in = code(60000, 31, mode);
        PackOptions calls;
        calls.callMode = mode;
        const Bytes translated = packImp(in, calls);
        const Bytes plain = packImp(in, {});
        EXPECT_LT(translated.size() * 10, plain.size() * 9) << mode;
        const Unpacked u = unpack(translated);
        EXPECT_EQ(u.flags, mode);
        EXPECT_TRUE(u.content == in);
    }
}

TEST(PackArchive, CompressesBetterThanLiterals) {
    for (const Bytes& in : {text(100000, 32), projectFiles(), structured(100000, 33)}) {
        EXPECT_LT(packImp(in, {}).size() * 2, in.size());
    }
    const Bytes noise = randomBytes(100000, 34);
    EXPECT_LT(packImp(noise, {}).size(), noise.size() + noise.size() / 50);
}

// Progress speaks of the content only: the member record around it (prefix,
// name, trailing CRC) is never counted, whatever the name's length.
TEST(PackArchive, ProgressCountsTheContentBytes) {
    struct ProgressCase {
        std::size_t size;
        std::uint32_t blockSize;
        std::size_t nameLength;
    };
    const ProgressCase cases[] = {
        {10000, 4096, 7}, {10000, 512 * 1024, 0}, {3, 5, 30}, {0, 4096, 3}};
    for (const ProgressCase& c : cases) {
        PackOptions o;
        o.name.assign(c.nameLength, 'n');
        o.blockSize = c.blockSize;
        std::vector<std::size_t> done;
        o.progress = [&](std::size_t d, std::size_t total) {
            EXPECT_EQ(total, c.size);
            EXPECT_LE(d, total);
            done.push_back(d);
        };
        packImp(structured(c.size, 40), o);
        ASSERT_FALSE(done.empty()) << c.size;
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << c.size;
        EXPECT_EQ(done.back(), c.size) << c.size;
    }
}

TEST(PackArchive, RefusesOptionsItCannotHonour) {
    const Bytes in = {1, 2, 3};
    PackOptions o;
    o.callMode = 3;
    EXPECT_THROW(packImp(in, o), std::invalid_argument);
    o = {};
    o.blockSize = 0;
    EXPECT_THROW(packImp(in, o), std::invalid_argument);
    o.blockSize = 524289;
    EXPECT_THROW(packImp(in, o), std::invalid_argument);
    o = {};
    o.name.assign(5000, 'x');
    EXPECT_THROW(packImp(in, o), std::invalid_argument);
}

} // namespace
