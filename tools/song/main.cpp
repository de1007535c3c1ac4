// zavex-song: compiles a song score into an XM file and tells the length of
// one pass through it.

#include "tools/common/subcommands.h"
#include "tools/song/score.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-song compile SCORE -o OUT.xm [--solo CHANNEL]\n"
               "       zavex-song length SCORE\n"
               "  compile  writes the XM song the score describes, its instruments\n"
               "           synthesized; --solo keeps the notes of one channel (from 1)\n"
               "           and the timing of the others.\n"
               "  length   prints the seconds of one pass through the song at 44100 Hz,\n"
               "           up to where it loops back.\n"
               "  --help, --version\n",
               to);
}

bool readText(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return bool(in) || in.eof();
}

// Parses the score named on the command line; prints the reason and returns
// false when it cannot.
bool loadScore(const char* command, const char* path, zavex::song::Score& score) {
    std::string text;
    if (!readText(path, text)) {
        std::fprintf(stderr, "zavex-song %s: cannot read %s: %s\n", command, path,
                     std::strerror(errno));
        return false;
    }
    try {
        score = zavex::song::parseScore(text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zavex-song %s: %s: %s\n", command, path, e.what());
        return false;
    }
    return true;
}

// Writes beside the target and renames, so a failed run leaves no partial file.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int runCompile(int argc, char** argv) {
    const char* scorePath = nullptr;
    const char* out = nullptr;
    long solo = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage(stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--solo") && i + 1 < argc) {
            char* end = nullptr;
            solo = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || solo < 1) {
                std::fprintf(stderr, "zavex-song compile: --solo takes a channel from 1\n");
                return 2;
            }
        } else if (argv[i][0] == '-' || scorePath) {
            std::fprintf(stderr, "zavex-song compile: unexpected '%s'\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            scorePath = argv[i];
        }
    }
    if (!scorePath || !out) {
        usage(stderr);
        return 2;
    }
    zavex::song::Score score;
    if (!loadScore("compile", scorePath, score)) return 1;
    if (solo > score.song.channels) {
        std::fprintf(stderr, "zavex-song compile: the song has %u channels\n", score.song.channels);
        return 2;
    }
    if (solo > 0) zavex::song::soloChannel(score.song, int(solo - 1));
    std::vector<std::uint8_t> bytes;
    try {
        bytes = zavex::song::writeXm(score.song);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zavex-song compile: %s: %s\n", scorePath, e.what());
        return 1;
    }
    if (!writeFile(out, bytes)) {
        std::fprintf(stderr, "zavex-song compile: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int runLength(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        usage(stderr);
        return 2;
    }
    zavex::song::Score score;
    if (!loadScore("length", argv[1], score)) return 1;
    const std::int64_t frames = zavex::song::passFrames(score.song);
    if (frames < 0) {
        std::fprintf(stderr, "zavex-song length: %s: no end within two hours\n", argv[1]);
        return 1;
    }
    std::printf("%.3f\n", double(frames) / 44100.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return zavex::dispatchSubcommands("zavex-song", ZAVEX_VERSION, usage,
                                      {{"compile", runCompile}, {"length", runLength}}, argc, argv);
}
