// SPDX-License-Identifier: GPL-3.0-or-later
// A readable, writable and seekable byte stream over one block of memory.
//
// The block is either borrowed (the bytes of an embedded resource, or any
// foreign memory handed to attach) or owned (a heap buffer that grows in
// 1024-byte steps as it is written). The archive reader reads its input
// through one stream and extracts into another.
//
// Thread safety: none; a stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <span>

// Looks up the embedded content block (RCDATA) with the given number; an
// empty span when there is none. The content blocks belong to the program's
// own image, one set per process, so there is one lookup per process: the
// program's entry installs the platform's lookup before anything reads
// content, and this folder needs nothing beyond the standard library.
using ResourceLookup = std::span<const std::uint8_t> (*)(std::uint32_t id);

// Installs a lookup for the life of this object and puts the one it
// replaced back when it ends, so a tool or a test that looks at other
// content restores whatever was there before.
class ScopedResourceLookup {
public:
    explicit ScopedResourceLookup(ResourceLookup lookup);
    ~ScopedResourceLookup();
    ScopedResourceLookup(const ScopedResourceLookup&) = delete;
    ScopedResourceLookup& operator=(const ScopedResourceLookup&) = delete;

private:
    ResourceLookup replaced;
};

class MemoryStream {
public:
    MemoryStream() = default;
    virtual ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // Copies up to count bytes out; returns the number copied. A read that
    // comes up short clears lastReadComplete; a read at a position beyond the
    // end returns 0 and changes nothing.
    virtual std::uint32_t read(void* destination, std::uint32_t count);
    // Copies count bytes in at position, growing an owned block; returns the
    // count, or 0 when nothing could be stored (a borrowed block, no memory).
    virtual std::uint32_t write(const void* source, std::uint32_t count);
    // Origin 0 from the start, 1 from position, 2 from length. Returns the new
    // position, or -1 (position unchanged) for a negative or unrepresentable
    // target or an unknown origin.
    virtual std::int32_t seek(std::int32_t offset, int origin);
    // Frees an owned block and empties the stream; returns 1.
    virtual int close();
    virtual std::uint32_t size() const { return length; }
    virtual std::int32_t tell() const { return position; }
    // True when the last read came up short.
    virtual bool eof() const { return lastReadComplete == 0; }

    // Makes the stream a view of foreign memory; position is left as it is.
    void attach(const void* address, std::uint32_t count);
    // The same over a span; bytes beyond 4 GiB are not seen.
    void attach(std::span<const std::uint8_t> bytes) {
        attach(bytes.data(),
               bytes.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes.size()));
    }
    // Empties the stream without freeing; an owned block now belongs to the
    // caller (release it with std::free).
    std::uint8_t* detach();
    // Makes capacity at least count; 1 on success, 0 when memory ran out or
    // the block is borrowed.
    int reserve(std::uint32_t count);
    // Attaches the embedded content block with the given number; 1 on
    // success, 0 when no lookup is registered or it has no such block.
    int attachResource(std::uint32_t id);

    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t capacity = 0;
    std::int32_t position = 0;
    std::int32_t lastReadComplete = 1;
    std::int32_t borrowed = 0;
};
