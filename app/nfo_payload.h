// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/payload.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Decoding of the NFO payload record (platform/payload.h holds its layout,
// magic and capacity).

// A decoded text: bufferSize bytes, zero after the text, so it is always
// zero-terminated.
struct NfoText {
    std::unique_ptr<char[]> buffer;
    std::size_t bufferSize = 0;
    std::int32_t lineCount = 0;
};

enum class NfoDecodeResult {
    kOk,        // the whole stream unpacked
    kNoPayload, // storedLength is 0: there is no text
    kTruncated, // the text did not fit the buffer and was cut
    kDamaged,   // the stream is malformed; what unpacked before the fault is kept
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
