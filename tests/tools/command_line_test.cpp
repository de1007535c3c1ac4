// SPDX-License-Identifier: GPL-3.0-or-later
// Every program's command line from the outside: usage errors, bad files,
// directories, an output that is the input, conflicting options; the exit
// code and the first words of the message. A failing case leaves nothing in
// the output directory and the inputs as they were.

#include "tests/shared/xm_song.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// One command line and what it must produce; check runs it in the scratch directory.
struct Case {
    const char* command; // shell line; $IMP, $XM, $NFO, $SKIN, $FONT name the programs
    // Exit status: 2 for a usage error, 1 for a file that cannot be read, is the wrong kind or
    // would overwrite an input, and 0 for success.
    int code;
    const char* message; // what stderr starts with
};

class CommandLineTest : public ::testing::Test {
protected:
    // Runs once before the suite's first SetUp; exporting the program paths lets every shell line
    // in the cases name them as $IMP, $XM and so on.
    static void SetUpTestSuite() {
        setenv("IMP", ZAVEX_IMP_TOOL, 1);
        setenv("XM", ZAVEX_XM_TOOL, 1);
        setenv("NFO", ZAVEX_NFO_TOOL, 1);
        setenv("SKIN", ZAVEX_SKINGEN_TOOL, 1);
        setenv("FONT", ZAVEX_FONTGEN_TOOL, 1);
    }

    // Each test gets a new scratch directory with the same inputs, so a case cannot see files left
    // by another test.
    void SetUp() override {
        ASSERT_FALSE(scratch.root.empty());
        std::vector<std::uint8_t> data;
        // Cycles through the six characters of "zavex " and raises each by one every 700 bytes, so
        // i / 700 runs from 0 to 7; the 5000 bytes are the size the extract messages report.
        for (int i = 0; i < 5000; ++i)
            data.push_back(static_cast<std::uint8_t>("zavex "[i % 6] + i / 700));
        writeBytes(scratch.path("data.bin"), data);
        writeBytes(scratch.path("song.xm"), xmtest::buildXm(xmtest::demoSong()));
        // The zero-byte file behind the "0 bytes" and "the text is empty" messages.
        writeBytes(scratch.path("empty"), {});
        const std::string nfo = "hello\r\nworld\r\n";
        writeBytes(scratch.path("text.nfo"), std::vector<std::uint8_t>(nfo.begin(), nfo.end()));
        // A one-byte recipe, enough for the skin generator's argument checks.
        writeBytes(scratch.path("notes.recipe"), {'x'});
        // Builds the inputs for the output-is-input and odd-name cases: a copy whose name starts
        // with a dash for the "--" case, a symlink and a hard link to a.imp, and a packed
        // viewer.rec for the patch cases.
        const ToolResult setup = scratch.run(
            "mkdir dir out && $IMP pack data.bin -o a.imp && cp a.imp ./-dash.imp && "
            "ln -s a.imp link.imp && ln a.imp hard.imp && $NFO pack text.nfo -o viewer.rec");
        ASSERT_EQ(setup.code, 0) << setup.err;
        // Snapshots of the two inputs that check compares against after every case.
        archive = readBytes(scratch.path("a.imp"));
        song = readBytes(scratch.path("song.xm"));
    }

    // Checks exit code, stderr prefix and untouched inputs for one case, then empties out so that
    // the next case starts from an empty output directory.
    void check(const Case& c) {
        SCOPED_TRACE(c.command);
        const ToolResult r = scratch.run(c.command);
        EXPECT_EQ(r.code, c.code) << r.err;
        // rfind with position 0 tests whether stderr starts with the message; an empty message
        // always matches.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << "stderr: " << r.err;
        // Every message is one line that starts with the program's name.
        if (c.code != 0) {
            EXPECT_EQ(r.err.rfind("zavex-", 0), 0u) << r.err;
            // A failing command must not leave even a partial file in out.
            EXPECT_EQ(listDirectory(scratch.path("out")), std::vector<std::string>{});
        }
        EXPECT_EQ(readBytes(scratch.path("a.imp")), archive);
        EXPECT_EQ(readBytes(scratch.path("song.xm")), song);
        // The directory is emptied only after the listing above, so a success may leave files
        // there during its own case.
        for (const std::string& name : listDirectory(scratch.path("out")))
            std::remove(scratch.path("out/" + name).c_str());
    }

    Scratch scratch;
    // The bytes of a.imp and song.xm as SetUp left them.
    std::vector<std::uint8_t> archive, song;
};

TEST_F(CommandLineTest, ArchiveTool) {
    // Usage mistakes exit 2 and file problems exit 1; "--" makes -dash.imp a file name, "-oout/a"
    // joins the option and its value, and "-o -" sends the extracted bytes to standard output for
    // cmp.
    const Case cases[] = {
        {"$IMP", 2, "zavex-imp: no command given"},
        {"$IMP frob", 2, "zavex-imp: unknown command 'frob'"},
        {"$IMP --frob", 2, "zavex-imp: unknown option '--frob'"},
        {"$IMP x", 2, "zavex-imp x: missing ARCHIVE"},
        {"$IMP x a.imp", 2, "zavex-imp x: no output file given"},
        {"$IMP x a.imp -o", 2, "zavex-imp x: option '-o' needs a value (FILE)"},
        {"$IMP x a.imp -o --out=out/b", 2, "zavex-imp x: option '-o' needs a value"},
        {"$IMP x a.imp -o out/a -o out/b", 2, "zavex-imp x: option '-o' is given more than once"},
        {"$IMP x a.imp -o out/a --out=out/b", 2, "zavex-imp x: option '--out' is given more"},
        {"$IMP x a.imp -o out/a --frob", 2, "zavex-imp x: unknown option '--frob'"},
        {"$IMP x a.imp data.bin -o out/a", 2, "zavex-imp x: unexpected argument 'data.bin'"},
        {"$IMP x dir -o out/a", 1, "zavex-imp x: cannot read 'dir': Is a directory"},
        {"$IMP x missing.imp -o out/a", 1, "zavex-imp x: cannot read 'missing.imp': No such file"},
        {"$IMP x empty -o out/a", 1, "zavex-imp x: 'empty' is not an IMP archive: 0 bytes"},
        {"$IMP x data.bin -o out/a", 1, "zavex-imp x: 'data.bin' is not an IMP archive"},
        {"$IMP x a.imp -o a.imp", 1, "zavex-imp x: the output 'a.imp' is the input 'a.imp'"},
        {"$IMP x a.imp -o link.imp", 1, "zavex-imp x: the output 'link.imp' is the input"},
        {"$IMP x a.imp -o hard.imp", 1, "zavex-imp x: the output 'hard.imp' is the input"},
        {"$IMP x a.imp -o out", 1, "zavex-imp x: cannot write 'out': Is a directory"},
        {"$IMP x a.imp -o nowhere/a", 1, "zavex-imp x: cannot write 'nowhere/a': No such file"},
        {"$IMP x a.imp --out=out/a && cmp out/a data.bin", 0, "zavex-imp x: 5000 bytes"},
        {"$IMP x -o out/a -- -dash.imp && cmp out/a data.bin", 0, "zavex-imp x: 5000 bytes"},
        {"$IMP x -oout/a a.imp && cmp out/a data.bin", 0, "zavex-imp x: 5000 bytes"},
        {"$IMP info dir", 1, "zavex-imp info: cannot read 'dir': Is a directory"},
        {"$IMP info empty", 1, "zavex-imp info: 'empty' is not an IMP archive"},
        {"$IMP info a.imp | grep -q 'member check: the member is whole'", 0, ""},
        // A name's control bytes reach the terminal escaped, never as themselves.
        {"$IMP pack data.bin -o out/n --name \"$(printf 'a\\033[2Jb\\tc\\\\')\" && "
         "$IMP info out/n | grep -qF '\"a\\x1B[2Jb\\x09c\\\\\"' && "
         "! $IMP info out/n | grep -q \"$(printf '\\033')\"",
         0, ""},
        {"$IMP x a.imp -o - | cmp - data.bin", 0, "zavex-imp x: 5000 bytes"},
        {"$IMP pack data.bin", 2, "zavex-imp pack: no output file given"},
        {"$IMP pack data.bin -o out/p --call16 --call32", 2,
         "zavex-imp pack: options '--call16' and '--call32' cannot be used together"},
        {"$IMP pack data.bin -o out/p --best --fast", 2,
         "zavex-imp pack: options '--best' and '--fast' cannot be used together"},
        {"$IMP pack data.bin -o out/p --best=1", 2, "zavex-imp pack: option '--best' takes no"},
        {"$IMP pack data.bin -o out/p --no-delta --no-delta", 2, "zavex-imp pack: option '--no-d"},
        {"$IMP pack data.bin -o data.bin", 1, "zavex-imp pack: the output 'data.bin' is the input"},
        {"$IMP pack dir -o out/p", 1, "zavex-imp pack: cannot read 'dir': Is a directory"},
        {"$IMP pack data.bin -o out/p --threads 0", 2,
         "zavex-imp pack: option '--threads' wants threads, a whole decimal number from 1 to 256"},
        {"$IMP pack data.bin -o out/t1 --threads 1 && $IMP pack data.bin -o out/t3 --threads=3 && "
         "cmp out/t1 out/t3",
         0, ""},
        {"$IMP pack data.bin -o out/p --name inner --fast && $IMP x out/p -o out/q && "
         "cmp out/q data.bin",
         0, "zavex-imp x: 5000 bytes"},
        {"$IMP --version | grep -q '^zavex-imp [0-9]'", 0, ""},
        {"$IMP x --version | grep -q '^zavex-imp [0-9]'", 0, ""},
    };
    // The cases run in order against the same fixture; check clears out between them.
    for (const Case& c : cases) check(c);
}

TEST_F(CommandLineTest, SongTool) {
    // Sizes assume a 44-byte WAV header and 4 bytes per frame: one pass is 96 ticks of 160 frames,
    // 15360 frames, so 44 + 61440 = 61484; two loops are 44 + 122880; 0.5 seconds at 8000 Hz are
    // 4000 frames, so 44 + 16000 = 16044. The 1.920 length is 15360 / 8000.
    const Case cases[] = {
        {"$XM render song.xm", 2, "zavex-xm render: no output file given"},
        {"$XM render song.xm -o out/w --seconds 1e-9", 2,
         "zavex-xm render: option '--seconds' wants seconds, a decimal number from 0.001 to"},
        {"$XM render song.xm -o out/w --seconds 0x10", 2, "zavex-xm render: option '--seconds'"},
        {"$XM render song.xm -o out/w --seconds -1", 2,
         "zavex-xm render: option '--seconds' must be a positive number: seconds, a decimal"},
        {"$XM render song.xm -o out/w --rate -8000", 2,
         "zavex-xm render: option '--rate' must be a positive number"},
        // "-o -" writes to standard output.
        {"$XM render song.xm -o - --rate 8000 | wc -c | grep -qx 61484", 0, ""},
        {"$XM render song.xm -o out/w --seconds 0.0001", 2, "zavex-xm render: option '--seconds'"},
        {"$XM render song.xm -o out/w --seconds 86400", 2,
         "zavex-xm render: option '--seconds' asks for more than a WAV file holds at 44100 Hz"},
        {"$XM render song.xm -o out/w --seconds 1 --loops 2", 2,
         "zavex-xm render: options '--seconds' and '--loops' cannot be used together"},
        {"$XM render song.xm -o out/w --rate 44100.5", 2,
         "zavex-xm render: option '--rate' wants frames per second, a whole decimal number"},
        {"$XM render song.xm -o out/w --rate 4000", 2, "zavex-xm render: option '--rate' wants"},
        {"$XM render song.xm -o out/w --loops 0", 2, "zavex-xm render: option '--loops' wants"},
        {"$XM render song.xm -o song.xm", 1, "zavex-xm render: the output 'song.xm' is the input"},
        {"$XM render dir -o out/w", 1, "zavex-xm render: cannot read 'dir': Is a directory"},
        {"$XM render data.bin -o out/w", 1,
         "zavex-xm render: 'data.bin' is not an XM song this player can load"},
        {"$XM render song.xm -o out/w --seconds 0.5 --rate 8000 && test $(stat -c %s out/w) = "
         "16044",
         0, ""},
        // One pass of the 16-row song by default: 96 ticks of 160 frames at 8000 Hz.
        {"$XM render song.xm -o out/w --rate 8000 && test $(stat -c %s out/w) = 61484", 0, ""},
        {"$XM render song.xm -o out/w --rate 8000 --loops 2 && test $(stat -c %s out/w) = 122924",
         0, ""},
        {"test $($XM info --length song.xm) = 1.920", 0, ""},
        {"$XM info dir", 1, "zavex-xm info: cannot read 'dir': Is a directory"},
        {"$XM info song.xm --cells --length", 2, "zavex-xm info: options '--cells' and"},
        {"$XM info song.xm | grep -q '^tracker: '", 0, ""},
        {"$XM play song.xm --rate abc", 2, "zavex-xm play: option '--rate' wants"},
        {"$XM play dir", 1, "zavex-xm play: cannot read 'dir': Is a directory"},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(CommandLineTest, NfoAndContentTools) {
    // The render case reads the first four bytes through od to find the PNG signature letters; the
    // --empty patch case must give a file that differs from viewer.rec.
    const Case cases[] = {
        {"$NFO pack text.nfo", 2, "zavex-nfo pack: no output file given"},
        {"$NFO pack dir -o out/r", 1, "zavex-nfo pack: cannot read 'dir': Is a directory"},
        {"$NFO pack text.nfo -o text.nfo", 1, "zavex-nfo pack: the output 'text.nfo' is the in"},
        {"$NFO pack empty -o out/r", 1, "zavex-nfo pack: 'empty': the text is empty"},
        {"$NFO patch viewer.rec dir -o out/v", 1, "zavex-nfo patch: cannot read 'dir': Is a di"},
        {"$NFO patch dir text.nfo -o out/v", 1, "zavex-nfo patch: cannot read 'dir': Is a dir"},
        {"$NFO patch viewer.rec text.nfo --empty -o out/v", 2,
         "zavex-nfo patch: give either NFO or --empty"},
        {"$NFO patch viewer.rec -o out/v", 2, "zavex-nfo patch: missing NFO (or --empty)"},
        {"$NFO patch viewer.rec --empty -o viewer.rec", 1, "zavex-nfo patch: the output 'viewe"},
        {"$NFO patch viewer.rec text.nfo -o text.nfo", 1, "zavex-nfo patch: the output 'text.n"},
        {"$NFO patch viewer.rec --empty -o out/v && ! cmp -s out/v viewer.rec", 0, ""},
        {"$NFO render text.nfo -o - | head -c 4 | od -An -c | grep -q 'P   N   G'", 0, ""},
        {"$SKIN notes.recipe", 2, "zavex-skingen: no output directory given"},
        {"$SKIN dir -o out/s.jpg", 1, "zavex-skingen: cannot read 'dir': Is a directory"},
        {"$SKIN notes.recipe -o notes.recipe", 1, "zavex-skingen: the output 'notes.recipe' is"},
        {"$FONT dir text.nfo out/f", 1, "zavex-fontgen: cannot read 'dir': Is a directory"},
        {"$FONT text.nfo", 2, "zavex-fontgen: missing CHARMAP[.gz]"},
    };
    for (const Case& c : cases) check(c);
}

// Every option a program's help names is in the README too, and the tools'
// help names every option its commands parse.
TEST_F(CommandLineTest, HelpAndReadmeNameEveryOption) {
    std::string programs = "$IMP $XM $NFO $SKIN";
#ifdef ZAVEX_SONG_TOOL
    programs += " " ZAVEX_SONG_TOOL;
#endif
    // exit 1 stops the loop at the first program whose --help fails, so a zero code means every
    // help ran; their outputs are joined in all.out.
    const ToolResult all = scratch.run("for p in " + programs + "; do $p --help || exit 1; done");
    ASSERT_EQ(all.code, 0);
    for (const char* option :
         {"--out=FILE", "--name=NAME", "--call16", "--call32", "--no-delta", "--fast", "--best",
          "--seconds=S", "--loops=N", "--rate=R", "--cells", "--length", "--buffer=MS", "--empty"})
        EXPECT_NE(all.out.find(option), std::string::npos) << option;

    const std::string readme = readText(ZAVEX_SOURCE_DIR "/README.md");
    ASSERT_FALSE(readme.empty());
    // Matches a long option up to any '=', so "--out=FILE" in the help counts as "--out".
    const std::regex option("--[a-z][a-z0-9-]*");
    for (std::sregex_iterator it(all.out.begin(), all.out.end(), option), end; it != end; ++it) {
        const std::string name = it->str();
        if (name == "--help" || name == "--version") continue;
        // The README must hold the name right after a backquote, that is, written as code.
        EXPECT_NE(readme.find("`" + name), std::string::npos) << name << " is not in the README";
    }
}

// The render's progress line rewrites itself on a terminal and stays out of
// logs and pipes.
TEST_F(CommandLineTest, RenderProgressOnlyOnATerminal) {
    // Run through a pipe, the render prints nothing on stderr, not even its progress line.
    const ToolResult quiet = scratch.run("$XM render song.xm -o out/w --loops 2");
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.err, "");
    if (scratch.run("command -v script").code != 0) GTEST_SKIP() << "no script(1) for a terminal";
    // script runs the render under a pseudo-terminal and copies what reaches that terminal to its
    // own stdout, so the progress line arrives in shown.out.
    const ToolResult shown =
        scratch.run("script -qec \"$XM render song.xm -o out/w --loops 2\" /dev/null");
    EXPECT_EQ(shown.code, 0);
    // The line opens with a carriage return, so each update overwrites the one before.
    EXPECT_EQ(shown.out.rfind("\rzavex-xm render: ", 0), 0u) << shown.out;
    EXPECT_NE(shown.out.find("(100%)"), std::string::npos) << shown.out;
}

} // namespace
