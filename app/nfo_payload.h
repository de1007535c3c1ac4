#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The record that carries the NFO text, LZO1X-compressed, at the start of
// the executable's section ".". All integers are little-endian:
//   0  magic           e1 f5 a0 c9
//   4  reserved        0
//   8  storedLength    N, the bytes that follow; 0 means "no text"
//   12 compressed text N - 4 bytes of LZO1X stream (ends with 11 00 00)
//   8+N unpackedLength the text's length; informational only
// followed by zero padding to the end of the record.
struct NfoPayload {
    std::uint8_t magic[4];
    std::uint8_t reserved[4];
    std::uint8_t storedLength[4];
    std::uint8_t data[10232];
};
static_assert(sizeof(NfoPayload) == 10244);

inline constexpr std::size_t nfoPayloadSize = sizeof(NfoPayload);
// The most bytes storedLength can describe inside the record.
inline constexpr std::uint32_t nfoPayloadCapacity = sizeof(NfoPayload::data);
inline constexpr std::uint8_t nfoPayloadMagic[4] = {0xe1, 0xf5, 0xa0, 0xc9};

// A decoded text: bufferSize bytes, zero after the text, so it is always
// zero-terminated.
struct NfoText {
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    std::int32_t lineCount = 0;
};

enum class NfoDecodeResult {
    ok,        // the whole stream unpacked
    noPayload, // storedLength is 0: there is no text
    truncated, // the text did not fit the buffer and was cut
    damaged,   // the stream is malformed; what unpacked before the fault is kept
};

// Unpacks the record into a buffer of 4 * N + 8 zero bytes and counts its
// lines. On noPayload `out` is left empty. N is capped at the record's
// capacity, and the decompressor never writes past the buffer's last byte
// minus one, so the text always ends with a zero.
NfoDecodeResult unpackNfoText(std::span<const std::uint8_t> record, NfoText& out);

// Counts the lines of a zero-terminated text the way the viewer sizes its
// surface: each CR counts one line and the byte after it (the LF) is passed
// over; a last line without CR LF is not counted. The walk stops at the zero
// even when a CR comes right before it.
std::int32_t countNfoLines(const char* text);
