// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/elf_sections.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Sections of a built viewer: found by name (platform/elf_sections.h), and
// one non-allocated section written anew.
using zavex::platform::ElfSection;
using zavex::platform::findElfSection;
using zavex::platform::isElf;

// A copy of image (a 64-bit little-endian ELF file) whose non-allocated
// section `name` holds bytes: replaced where image has one, added where it
// has none. What the loader maps stays where it is, byte for byte; the
// sections behind it (symbols, strings, comments, debugging data, this one)
// are laid out anew in their order, with the section table last, so that
// writing the same section twice gives the same file and an old one leaves
// no bytes behind. Anything after the file's last section is dropped. False
// with a message when image is not such a file or its tables are damaged.
bool writeElfSection(std::span<const std::uint8_t> image, const char* name,
                     std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                     std::string& error);
