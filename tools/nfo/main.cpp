// zavex-nfo: builds the viewer's NFO payload record and swaps the text of a
// built viewer.

#include "tools/nfo/nfo_record.h"

#include "tools/common/subcommands.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef ZAVEX_VERSION
#define ZAVEX_VERSION "0"
#endif

namespace {

void usage(std::FILE* to) {
    std::fputs("usage: zavex-nfo pack NFO -o RECORD\n"
               "       zavex-nfo patch EXE (NFO | --empty) -o OUT\n"
               "       zavex-nfo --help | --version\n"
               "\n"
               "pack   compresses a CP437 text (CR LF line ends) with LZO1X into the\n"
               "       10244-byte payload record the viewer carries\n"
               "patch  copies a built viewer to OUT with its text replaced by NFO, or by\n"
               "       no text at all with --empty\n",
               to);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zavex-nfo: %s\n", message.c_str());
    return 1;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

// Splits "IN... -o OUT" into the positional arguments and the output path.
bool parseArgs(int argc, char** argv, std::vector<std::string>& inputs, std::string& output) {
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o")) {
            if (i + 1 >= argc) return false;
            output = argv[++i];
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    return !output.empty();
}

int runPack(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output;
    if (!parseArgs(argc - 1, argv + 1, inputs, output) || inputs.size() != 1) {
        usage(stderr);
        return 2;
    }
    std::vector<std::uint8_t> text;
    if (!readFile(inputs[0], text)) return fail("cannot read " + inputs[0]);
    std::string error;
    std::vector<std::uint8_t> record = packNfoRecord(text, error);
    if (record.empty()) return fail(inputs[0] + ": " + error);
    if (!writeFile(output, record)) return fail("cannot write " + output);
    return 0;
}

int runPatch(int argc, char** argv) {
    std::vector<std::string> inputs;
    std::string output;
    if (!parseArgs(argc - 1, argv + 1, inputs, output) || inputs.size() != 2) {
        usage(stderr);
        return 2;
    }
    std::vector<std::uint8_t> image;
    if (!readFile(inputs[0], image)) return fail("cannot read " + inputs[0]);
    std::string error;
    long at = findNfoRecord(image, error);
    if (at < 0) return fail(inputs[0] + ": " + error);

    std::vector<std::uint8_t> record;
    if (inputs[1] == "--empty") {
        record = emptyNfoRecord();
    } else {
        std::vector<std::uint8_t> text;
        if (!readFile(inputs[1], text)) return fail("cannot read " + inputs[1]);
        record = packNfoRecord(text, error);
        if (record.empty()) return fail(inputs[1] + ": " + error);
    }
    std::copy(record.begin(), record.end(), image.begin() + at);
    if (!writeFile(output, image)) return fail("cannot write " + output);
    // Keep the copy runnable like its original.
    struct stat st {};
    if (stat(inputs[0].c_str(), &st) == 0) chmod(output.c_str(), st.st_mode & 07777);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return zavex::dispatchSubcommands("zavex-nfo", ZAVEX_VERSION, usage,
                                      {{"pack", runPack}, {"patch", runPatch}}, argc, argv);
}
