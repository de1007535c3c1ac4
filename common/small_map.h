// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A map for a handful of entries (a window's buttons, its timers): a vector
// searched in order. At these sizes it is as fast as a tree and brings no
// tree code into the executable.
//
// Thread safety: none; one thread at a time.

#include <utility>
#include <vector>

template <typename Key, typename Value> class SmallMap {
public:
    // The value under key, or nullptr.
    Value* find(const Key& key) {
        for (auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }

    // The value under key, made value-initialised when absent.
    Value& operator[](const Key& key) {
        if (Value* value = find(key)) return *value;
        entries_.emplace_back(key, Value{});
        return entries_.back().second;
    }

    void erase(const Key& key) {
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->first == key) {
                entries_.erase(entry);
                return;
            }
        }
    }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<std::pair<Key, Value>> entries_;
};
