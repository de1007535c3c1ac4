#pragma once

// Input callbacks over one byte vector per name, for loading songs made in
// memory. Names are indexes into MemoryHost::files, plus one; any other name
// fails to open.

#include "player/input.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct MemoryHostFile {
    const std::vector<std::uint8_t>* data;
    std::int32_t position;
};

struct MemoryHost {
    using OpenFile = MemoryHostFile;
    static inline std::vector<std::vector<std::uint8_t>> files;
    static inline OpenFile current;
    static inline int opens = 0, closes = 0;

    static void install() {
        files.clear();
        opens = closes = 0;
        setFileCallbacks(open, close, read, seek, tell);
    }
    static InputName add(std::vector<std::uint8_t> bytes) {
        files.push_back(std::move(bytes));
        return files.size();
    }

    static InputHandle open(InputName name) {
        ++opens;
        if (name == 0 || name > files.size()) return 0;
        current = OpenFile{&files[name - 1], 0};
        return reinterpret_cast<InputHandle>(&current);
    }
    static void close(InputHandle) { ++closes; }
    static std::int32_t read(void* buffer, std::int32_t count, InputHandle handle) {
        auto* f = reinterpret_cast<OpenFile*>(handle);
        const auto size = static_cast<std::int32_t>(f->data->size());
        if (f->position < 0 || f->position >= size || count <= 0) return 0;
        if (count > size - f->position) count = size - f->position;
        std::memcpy(buffer, f->data->data() + f->position, static_cast<std::size_t>(count));
        f->position += count;
        return count;
    }
    static InputHandle seek(InputHandle handle, std::int32_t offset, std::int32_t origin) {
        auto* f = reinterpret_cast<OpenFile*>(handle);
        const auto size = static_cast<std::int32_t>(f->data->size());
        if (origin == 0) f->position = offset;
        if (origin == 1) f->position += offset;
        if (origin == 2) f->position = size;
        if (f->position > size) f->position = size;
        return handle;
    }
    static std::int32_t tell(InputHandle handle) {
        return reinterpret_cast<OpenFile*>(handle)->position;
    }
};
