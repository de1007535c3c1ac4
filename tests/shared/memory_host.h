// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player's input callbacks over byte vectors in memory, for loading songs
// built in code. A name is the address of a byte vector that outlives the
// load; add() keeps a copy alive until the next install(). Name 0 fails to
// open. Every call is counted, and a callback handed a handle that is not
// open counts as stray, so tests can see what the player asked for.

#include "xm/input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

struct MemoryHost {
    struct OpenFile {
        const std::vector<std::uint8_t>* data;
        std::int64_t position;
    };

    static inline std::deque<std::vector<std::uint8_t>> kept;
    static inline std::set<OpenFile*> openFiles;
    static inline int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0, strayHandles = 0;
    static inline InputName lastName = 0;

    // Registers the five callbacks in a player's set (XmContext::callbacks)
    // with fresh counters and no kept bytes.
    static void install(FileCallbacks& set) {
        kept.clear();
        opens = closes = reads = seeks = tells = strayHandles = 0;
        lastName = 0;
        setFileCallbacks(set, open, close, read, seek, tell);
    }
    static void uninstall(FileCallbacks& set) {
        setFileCallbacks(set, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    static InputName nameOf(const std::vector<std::uint8_t>& bytes) {
        return reinterpret_cast<InputName>(&bytes);
    }
    static InputName add(std::vector<std::uint8_t> bytes) {
        kept.push_back(std::move(bytes));
        return nameOf(kept.back());
    }

    static InputHandle open(InputName name) {
        ++opens;
        lastName = name;
        if (name == 0) return 0;
        auto* file = new OpenFile{reinterpret_cast<const std::vector<std::uint8_t>*>(name), 0};
        openFiles.insert(file);
        return reinterpret_cast<InputHandle>(file);
    }
    static void close(InputHandle handle) {
        ++closes;
        if (OpenFile* file = fileOf(handle)) {
            openFiles.erase(file);
            delete file;
        }
    }
    static std::int32_t read(void* buffer, std::int32_t count, InputHandle handle) {
        ++reads;
        OpenFile* file = fileOf(handle);
        if (!file) return 0;
        const auto size = static_cast<std::int64_t>(file->data->size());
        if (count <= 0 || file->position >= size) return 0;
        const std::int64_t n = std::min<std::int64_t>(count, size - file->position);
        std::memcpy(buffer, file->data->data() + file->position, static_cast<std::size_t>(n));
        file->position += n;
        return static_cast<std::int32_t>(n);
    }
    // Origins 0, 1 and 2 from the start, the position and the end; the
    // position stays inside the data.
    static InputHandle seek(InputHandle handle, std::int32_t offset, std::int32_t origin) {
        ++seeks;
        OpenFile* file = fileOf(handle);
        if (!file) return handle;
        const auto size = static_cast<std::int64_t>(file->data->size());
        const std::int64_t base = origin == 1 ? file->position : origin == 2 ? size : 0;
        if (origin >= 0 && origin <= 2)
            file->position = std::clamp<std::int64_t>(base + offset, 0, size);
        return handle;
    }
    static std::int32_t tell(InputHandle handle) {
        ++tells;
        OpenFile* file = fileOf(handle);
        return file ? static_cast<std::int32_t>(file->position) : 0;
    }

private:
    static OpenFile* fileOf(InputHandle handle) {
        auto* file = reinterpret_cast<OpenFile*>(handle);
        if (openFiles.count(file)) return file;
        ++strayHandles;
        return nullptr;
    }
};
