// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zavex::packer {

// Bits go out least significant first, the order the archive reader consumes
// them; Huffman codes are therefore stored already bit-reversed.
class BitWriter {
public:
    // Appends the low n bits of value (n at most 32). Whole bytes leave the
    // accumulator four at a time, once it holds 32 bits or more.
    void put(std::uint32_t value, int n) {
        acc_ |= static_cast<std::uint64_t>(value & mask(n)) << used_;
        used_ += n;
        if (used_ >= 32) {
            const std::uint8_t word[4] = {
                static_cast<std::uint8_t>(acc_), static_cast<std::uint8_t>(acc_ >> 8),
                static_cast<std::uint8_t>(acc_ >> 16), static_cast<std::uint8_t>(acc_ >> 24)};
            bytes_.insert(bytes_.end(), word, word + 4);
            acc_ >>= 32;
            used_ -= 32;
        }
    }

    // Room for n bytes, so that writing them moves nothing.
    void reserve(std::size_t n) { bytes_.reserve(n); }

    // Pads with zero bits up to the next byte boundary, and lets every
    // whole byte out.
    void alignToByte() {
        if (used_ % 8 != 0) put(0, 8 - used_ % 8);
        for (; used_ >= 8; used_ -= 8, acc_ >>= 8)
            bytes_.push_back(static_cast<std::uint8_t>(acc_));
    }

    std::size_t bitCount() const { return bytes_.size() * 8 + static_cast<std::size_t>(used_); }

    // Overwrites n bits at an earlier bit position; the bits must already be
    // flushed to whole bytes or still wait in the accumulator.
    void patch(std::size_t bitPos, std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++bitPos) {
            const std::uint32_t bit = (value >> i) & 1u;
            const std::size_t byte = bitPos / 8;
            const int shift = static_cast<int>(bitPos % 8);
            if (byte < bytes_.size()) {
                bytes_[byte] =
                    static_cast<std::uint8_t>((bytes_[byte] & ~(1u << shift)) | (bit << shift));
            } else {
                const int at = static_cast<int>(bitPos - bytes_.size() * 8);
                acc_ = (acc_ & ~(std::uint64_t{1} << at)) | (std::uint64_t{bit} << at);
            }
        }
    }

    // The bytes written so far; call alignToByte first to include those the
    // accumulator still holds.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() {
        alignToByte();
        return std::move(bytes_);
    }

private:
    static std::uint32_t mask(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t acc_ = 0;
    int used_ = 0;
};

} // namespace zavex::packer
