#include "tools/imp/commands.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "packer/imp_writer.h"

namespace {

void packUsage(std::FILE* to) {
    std::fputs("usage: zavex-imp pack -o OUT.imp FILE [--name NAME] [--call16|--call32]\n"
               "                      [--no-delta] [--fast|--best]\n"
               "  -o OUT.imp   archive to write\n"
               "  --name NAME  member name (default: FILE without its directories)\n"
               "  --call16     store 16-bit call operands (E8 xx xx) as absolute positions\n"
               "  --call32     store 32-bit call operands (E8 xx xx xx xx) as absolute positions\n"
               "  --no-delta   never use the delta filter\n"
               "  --fast       quicker, larger; --best slower, smaller\n",
               to);
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zavex-imp pack: %s\n", message.c_str());
    return 1;
}

} // namespace

int runPack(int argc, char** argv) {
    std::string out;
    std::string in;
    PackOptions options;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            packUsage(stdout);
            return 0;
        }
        if (!std::strcmp(a, "-o") || !std::strcmp(a, "--name")) {
            if (i + 1 >= argc) return fail(std::string("missing value after ") + a);
            if (a[1] == 'o') {
                out = argv[++i];
            } else {
                options.name = argv[++i];
                named = true;
            }
        } else if (!std::strcmp(a, "--call16")) {
            options.callMode = 2;
        } else if (!std::strcmp(a, "--call32")) {
            options.callMode = 4;
        } else if (!std::strcmp(a, "--no-delta")) {
            options.delta = false;
        } else if (!std::strcmp(a, "--fast")) {
            options.effort = 0;
        } else if (!std::strcmp(a, "--best")) {
            options.effort = 3;
        } else if (a[0] == '-' && a[1] != '\0') {
            return fail(std::string("unknown option ") + a);
        } else if (in.empty()) {
            in = a;
        } else {
            return fail("more than one input file");
        }
    }
    if (in.empty() || out.empty()) {
        packUsage(stderr);
        return 2;
    }
    if (!named) {
        const std::size_t slash = in.find_last_of('/');
        options.name = slash == std::string::npos ? in : in.substr(slash + 1);
    }
    std::vector<std::uint8_t> content;
    if (!readFile(in, content)) return fail("cannot read " + in);

    // A progress line for packs that take a while.
    const bool showProgress = content.size() >= (4u << 20);
    if (showProgress) {
        options.progress = [](std::size_t done, std::size_t total) {
            std::fprintf(stderr, "\rpacking: %zu of %zu bytes (%zu%%)", done, total,
                         total ? done * 100 / total : 100);
            std::fflush(stderr);
        };
    }
    std::vector<std::uint8_t> archive;
    try {
        archive = packImp(content, options);
    } catch (const std::exception& e) {
        if (showProgress) std::fputc('\n', stderr);
        return fail(e.what());
    }
    if (showProgress) std::fputc('\n', stderr);

    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
    o.close();
    if (!o) return fail("cannot write " + out);
    return 0;
}
