// SPDX-License-Identifier: GPL-3.0-or-later
// Writes small archives made with the test writer into a directory, as a
// starting corpus for the fuzz target of ImpArchive::open.
#include "tests/archive/imp_writer_for_tests.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace imptest;
using namespace std::string_literals;

namespace {

// Writes the bytes into dir/name in binary mode, replacing any file of that name.
void save(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Builds a two-block archive whose single member is coded with two code-length sets. The set size
// is 372 for type 3 and 344 otherwise, and the second set differs by giving every fifth of the
// first 288 symbols length 11.
Bytes codedArchive(unsigned type, std::uint8_t flags) {
    const CodeSet set = CodeSet::everything(type == 3 ? 372 : 344);
    CodeSet other = set;
    for (unsigned i = 0; i < 288; i += 5) other.lengths[i] = 11;
    const CodeSet sets[] = {set, other};
    Bytes content = bytesOf("call \xE8\x10\x00\x00\x00 abcabcabcabc delta 1 2 3 4 5 6 7 8 9 end"s);
    const Bytes record = memberRecord(content, "seed");
    std::vector<Bytes> blocks;
    const std::size_t half = record.size() / 2;
    for (int b = 0; b < 2; ++b) {
        const std::size_t from = b == 0 ? 0 : half;
        const std::size_t to = b == 0 ? half : record.size();
        // The first block is kind 1 and passes -1 as its selector; the second is kind 3, marked
        // last, and uses class 2, index 1.
        BlockWriter block(b == 0 ? 1 : 3, b == 1, static_cast<std::uint32_t>(to - from),
                          b == 0 ? -1 : (2 << 3) | 1);
        writeSets(block.bits(), type, sets);
        SymbolWriter s(block.bits(), type, set.lengths);
        for (std::size_t i = from; i < to; ++i) {
            if (i == from + 3) s.marker(2);
            if (i == from + 9) s.marker(0);
            // From the thirteenth symbol on, when room remains, four record bytes are written as a
            // match followed by a literal, and i jumps past them.
            if (i == from + 12 && i + 4 < to) {
                s.matchAt(3, 3);
                s.literal(record[i + 3]);
                i += 3;
                continue;
            }
            s.literal(record[i]);
        }
        s.endOfSet();
        blocks.push_back(block.finish());
    }
    EntryFields entry;
    entry.flags = flags;
    entry.memberSize = static_cast<std::uint32_t>(content.size());
    return archive(blocks, directoryEntry(entry));
}

} // namespace

// Exits with 2 unless exactly one directory argument is given; the flag-2 and flag-4 seeds cover
// 16-bit and 32-bit call translation.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zavex_archive_fuzz_seeds DIRECTORY\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    save(dir, "literal-one-block", simpleArchive(bytesOf("hello, archive"), 0));
    save(dir, "literal-blocks", simpleArchive(bytesOf("The quick brown fox jumps over it."), 0, 9));
    save(dir, "call16", simpleArchive(bytesOf("\xE8\x05\x00 and \xE8\x09\x00 end"s), 2, 11));
    save(dir, "coded-type2", codedArchive(2, 0));
    save(dir, "coded-type3-call32", codedArchive(3, 4));
    save(dir, "coded-type1", codedArchive(1, 0));
    return 0;
}
