// SPDX-License-Identifier: GPL-3.0-or-later
#include "packer/code_length_sets.h"

#include <array>
#include <vector>

#include "archive/imp_format.h"
#include "packer/huffman.h"

namespace zavex::packer {

namespace {

// Appends a run of `count` positions as digits of bijective base 2, lowest
// first: each digit covers one unit (symbol `one`) or two units (`one` + 1),
// and the unit doubles after every digit of the same run.
void appendRun(std::vector<std::uint8_t>& symbols, std::size_t count, unsigned one) {
    while (count > 0) {
        if (count & 1) {
            symbols.push_back(static_cast<std::uint8_t>(one));
            count = (count - 1) / 2;
        } else {
            symbols.push_back(static_cast<std::uint8_t>(one + 1));
            count = (count - 2) / 2;
        }
    }
}

// Turns the length sequence into code-length symbols. `lastWritten` follows
// the reader: explicit lengths and repeated lengths update it, zero runs do
// not.
std::vector<std::uint8_t> tokenize(std::span<const std::uint8_t> lengths, std::size_t setSize) {
    std::vector<std::uint8_t> symbols;
    const std::size_t total = lengths.size();
    int lastWritten = 0;
    std::size_t q = 0;
    auto previous = [&](std::size_t j) { return j >= setSize ? int{lengths[j - setSize]} : 0; };
    while (q < total) {
        std::size_t zeros = 0;
        while (q + zeros < total && lengths[q + zeros] == 0) ++zeros;
        std::size_t repeats = 0;
        int lw = lastWritten;
        while (q + repeats < total) {
            const int prev = previous(q + repeats);
            const int predicted = prev != 0 ? prev : lw;
            if (lengths[q + repeats] != predicted) break;
            lw = predicted;
            ++repeats;
        }
        if (zeros > 0 && zeros >= repeats) {
            appendRun(symbols, zeros, kZeroRunSymbol);
            q += zeros;
        } else if (repeats >= 2) {
            appendRun(symbols, repeats, kRepeatRunSymbol);
            lastWritten = lw;
            q += repeats;
        } else {
            const int prev = previous(q);
            const int base = prev != 0 ? prev : lastWritten;
            const int modulus = static_cast<int>(kLengthDeltaModulus);
            symbols.push_back(static_cast<std::uint8_t>((lengths[q] - base + modulus) % modulus));
            lastWritten = lengths[q];
            ++q;
        }
    }
    return symbols;
}

struct CodedSets {
    std::vector<std::uint8_t> symbols;
    std::vector<std::uint8_t> codeLengths; // of the code-length alphabet
};

CodedSets plan(std::span<const std::uint8_t> lengths, std::size_t setSize) {
    CodedSets c;
    c.symbols = tokenize(lengths, setSize);
    std::array<std::uint32_t, kCodeLengthAlphabetSize> freq{};
    for (std::uint8_t s : c.symbols) ++freq[s];
    c.codeLengths = limitedCodeLengths(freq, static_cast<int>(kMaxCodeLength));
    return c;
}

// The 21 lengths of the code-length alphabet in 5-bit fields: length + 1
// for a length, and zero runs in bijective base 2 (0 = one unit, 1 = two
// units).
void writeAlphabet(BitWriter& out, std::span<const std::uint8_t> codeLengths) {
    std::size_t q = 0;
    while (q < codeLengths.size()) {
        if (codeLengths[q] != 0) {
            out.put(codeLengths[q] + kFirstLengthField - 1, kCodeLengthFieldBits);
            ++q;
            continue;
        }
        std::size_t zeros = 0;
        while (q + zeros < codeLengths.size() && codeLengths[q + zeros] == 0) ++zeros;
        q += zeros;
        while (zeros > 0) {
            if (zeros & 1) {
                out.put(0, kCodeLengthFieldBits);
                zeros = (zeros - 1) / 2;
            } else {
                out.put(1, kCodeLengthFieldBits);
                zeros = (zeros - 2) / 2;
            }
        }
    }
}

} // namespace

void writeCodeLengthSets(BitWriter& out, std::span<const std::uint8_t> lengths,
                         std::size_t setSize) {
    const CodedSets c = plan(lengths, setSize);
    writeAlphabet(out, c.codeLengths);
    const std::vector<std::uint16_t> codes = canonicalCodes(c.codeLengths);
    for (std::uint8_t s : c.symbols) out.put(codes[s], c.codeLengths[s]);
}

std::size_t codeLengthSetsBits(std::span<const std::uint8_t> lengths, std::size_t setSize) {
    BitWriter scratch;
    const CodedSets c = plan(lengths, setSize);
    writeAlphabet(scratch, c.codeLengths);
    std::size_t bits = scratch.bitCount();
    for (std::uint8_t s : c.symbols) bits += c.codeLengths[s];
    return bits;
}

} // namespace zavex::packer
