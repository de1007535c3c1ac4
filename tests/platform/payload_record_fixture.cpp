// Writes a payload record for the tests: the magic, then a byte pattern that
// makes any shifted or partial copy visible.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: payload_record_fixture OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const unsigned char magic[4] = {0xE1, 0xF5, 0xA0, 0xC9};
    std::fwrite(magic, 1, 4, out);
    for (int i = 4; i < 10244; ++i) std::fputc((i * 7 + 3) & 0xFF, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
