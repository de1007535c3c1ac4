// SPDX-License-Identifier: GPL-3.0-or-later
// zavex-xm convert and zavex-nfo make --song from the outside: a module of
// another format becomes the song a made viewer carries, an XM cut short is
// mended with the repair named, and what is no module is refused without
// leaving a file behind.

#include "tests/convert/module_fixtures.h"
#include "tests/tools/tool_runner.h"
#include "tools/convert/module_convert.h"

#include <gtest/gtest.h>

namespace {

const std::string kXm = ZAVEX_XM_TOOL;
const std::string kNfo = ZAVEX_NFO_TOOL;

std::vector<std::uint8_t> modFixture() {
    return moduletest::buildMod({{0, 0, 428, 1, 0x0C, 0x30}, {4, 1, 856, 1, 0x0A, 0x02}});
}

struct ConvertCase {
    const char* what;
    const char* input; // file name in the scratch directory
    int code;
    const char* says; // on stderr; empty: nothing
};

TEST(ConvertTool, ConvertsMendsAndRefuses) {
    if (!zavex::convert::canConvertModules()) GTEST_SKIP() << "built without libxmp";
    Scratch s;
    writeBytes(s.path("song.mod"), modFixture());
    writeBytes(s.path("song.s3m"), moduletest::buildS3m({{0, 0, 0x40, 1, 0xFF, 0, 0}}));
    std::vector<std::uint8_t> noise(3000);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 91 + 7);
    writeBytes(s.path("noise.mod"), noise);
    writeBytes(s.path("empty.it"), {});
    // An XM made from the S3M (whose one sample ends the file), cut in its
    // sample data.
    ASSERT_EQ(s.run("'" + kXm + "' convert song.s3m -o whole.xm").code, 0);
    auto whole = readBytes(s.path("whole.xm"));
    whole.resize(whole.size() - 10);
    writeBytes(s.path("cut.xm"), whole);

    const ConvertCase cases[] = {
        {"a MOD", "song.mod", 0, ""},
        {"an S3M", "song.s3m", 0, ""},
        {"an XM cut short", "cut.xm", 0, "'cut.xm': repaired: sample data cut short"},
        {"noise", "noise.mod", 1, "'noise.mod' is no module format"},
        {"an empty file", "empty.it", 1, "'empty.it' is empty"},
        {"a missing file", "missing.it", 1, "No such file"},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(s.path("out.xm").c_str());
        const ToolResult r = s.run("'" + kXm + "' convert " + c.input + " -o out.xm");
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.says) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (c.code != 0) {
            EXPECT_EQ(r.err.rfind("zavex-xm convert: ", 0), 0u) << r.err;
            EXPECT_FALSE(exists(s.path("out.xm")));
            continue;
        }
        const ToolResult info = s.run("'" + kXm + "' info out.xm");
        EXPECT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find("repairs: none"), std::string::npos) << info.out;
    }
    EXPECT_EQ(s.run("'" + kXm + "' convert song.mod").code, 2) << "no output named";
}

// The made viewer carries the very song convert writes.
TEST(ConvertTool, MakeTakesAModuleAsTheViewersSong) {
    if (!zavex::convert::canConvertModules()) GTEST_SKIP() << "built without libxmp";
    Scratch s;
    writeBytes(s.path("song.mod"), modFixture());
    ASSERT_EQ(s.run("'" + kXm + "' convert song.mod -o song.xm").code, 0);
    const ToolResult made =
        s.run("'" + kNfo + "' make --from '" ZAVEX_VIEWER "' --song song.mod -o viewer");
    ASSERT_EQ(made.code, 0) << made.err;
    const ToolResult found =
        s.run("python3 '" ZAVEX_SOURCE_DIR "/tests/e2e/embedded_song.py' viewer '" ZAVEX_IMP_TOOL
              "' carried.xm");
    ASSERT_EQ(found.code, 0) << found.err;
    EXPECT_EQ(readBytes(s.path("carried.xm")), readBytes(s.path("song.xm")));
}

} // namespace
