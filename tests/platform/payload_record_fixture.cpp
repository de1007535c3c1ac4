// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a payload record for the tests: the magic, then a byte pattern that
// makes any shifted or partial copy visible.
#include "platform/payload.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: payload_record_fixture OUTPUT\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    std::fwrite(zavex::platform::kPayloadMagic, 1, 4, out);
    for (std::size_t i = 4; i < zavex::platform::kPayloadSize; ++i)
        std::fputc((i * 7 + 3) & 0xFF, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
