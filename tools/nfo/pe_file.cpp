// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/nfo/pe_file.h"

#include "common/byte_order.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// Offsets of the headers' fields this file reads or writes.
constexpr std::size_t kDosNewHeaderAt = 0x3C;
// The COFF header is 20 bytes and follows the 4-byte "PE\0\0" signature.
constexpr std::size_t kCoffSize = 20;
constexpr std::size_t kCoffSectionCountAt = 2;
constexpr std::size_t kCoffSymbolTableAt = 8;
constexpr std::size_t kCoffOptionalSizeAt = 16;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kOptInitializedDataAt = 8;
constexpr std::size_t kOptSectionAlignmentAt = 32;
constexpr std::size_t kOptFileAlignmentAt = 36;
constexpr std::size_t kOptImageSizeAt = 56;
constexpr std::size_t kOptChecksumAt = 64;
// The optional header's magic selects which offset holds the directory count.
constexpr std::size_t kOptDirCountAt32 = 92, kOptDirCountAtPlus = 108;
constexpr unsigned kDirCertificate = 4, kDirResource = 2, kDirDebug = 6;
constexpr std::size_t kSectionHeaderSize = 40;
// This is the PE flag for a discardable section.
constexpr std::uint32_t kSectionDiscardable = 0x02000000;
constexpr std::size_t kDebugEntrySize = 28;

// The resource tree: a directory is a 16-byte head (counts of named and
// numbered entries at 12 and 14) and 8-byte entries (name or number, then
// the offset of a subdirectory, high bit set, or of a 16-byte data entry:
// RVA, size, code page, 0). Offsets count from the tree's start.
constexpr std::size_t kDirHeadSize = 16;
constexpr std::size_t kDirEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// In a directory entry the high bit marks a named key or a subdirectory offset.
constexpr std::uint32_t kHighBit = 0x80000000u;
// Resource data starts on 8-byte boundaries, as the system's own tools lay
// it out.
constexpr std::size_t kDataAlignment = 8;

// headerAt is the file offset of the section's 40-byte header, so the writer can patch it in
// place.
struct Section {
    std::size_t headerAt;
    std::uint32_t va, virtualSize, rawSize, rawAt, characteristics;
    std::string name;
};

struct Layout {
    std::size_t optAt = 0;
    std::size_t dirsAt = 0;
    std::uint32_t dirCount = 0;
    std::uint32_t sectionAlignment = 0, fileAlignment = 0;
    std::vector<Section> sections;
};

// Compares size with the bytes that remain instead of computing at + size, so a huge offset cannot
// wrap. For example, with 100 bytes, at 90 and size 20 fails because 20 > 10.
bool fits(std::span<const std::uint8_t> image, std::uint64_t at, std::uint64_t size) {
    return at <= image.size() && size <= image.size() - at;
}

// Rounds value up to a multiple of alignment; an alignment of 0 returns value unchanged. For
// example, alignUp(0x1234, 0x200) is 0x1400.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

bool readLayout(std::span<const std::uint8_t> image, Layout& layout, std::string& error) {
    // The error is set first, so every early false carries it; success clears it at the end.
    error = "its PE headers are damaged";
    if (!isPe(image)) return false;
    // The value at 0x3C is the signature's offset, so the COFF header starts 4 bytes past it. isPe
    // has already checked that the signature fits.
    const std::size_t coffAt = le32(image.data() + kDosNewHeaderAt) + 4;
    if (!fits(image, coffAt, kCoffSize)) return false;
    const unsigned sectionCount = le16(image.data() + coffAt + kCoffSectionCountAt);
    const unsigned optSize = le16(image.data() + coffAt + kCoffOptionalSizeAt);
    layout.optAt = coffAt + kCoffSize;
    if (!fits(image, layout.optAt, optSize) || optSize < kOptDirCountAt32 + 4) return false;
    const std::uint8_t* opt = image.data() + layout.optAt;
    const std::uint16_t magic = le16(opt);
    std::size_t countAt = 0;
    if (magic == kMagicPe32)
        countAt = kOptDirCountAt32;
    else if (magic == kMagicPe32Plus)
        countAt = kOptDirCountAtPlus;
    else
        return false;
    if (optSize < countAt + 4) return false;
    // The count is capped at the 8-byte entries that fit in the optional header. For example, PE32
    // with optSize 224 gives (224 - 96) / 8 = 16.
    layout.dirCount = std::min(le32(opt + countAt), std::uint32_t((optSize - countAt - 4) / 8));
    layout.dirsAt = layout.optAt + countAt + 4;
    layout.sectionAlignment = le32(opt + kOptSectionAlignmentAt);
    layout.fileAlignment = le32(opt + kOptFileAlignmentAt);
    if (layout.sectionAlignment == 0 || layout.fileAlignment == 0) return false;
    // The section table starts where the optional header's declared size ends, not after the last
    // directory entry read.
    const std::size_t tableAt = layout.optAt + optSize;
    if (!fits(image, tableAt, std::uint64_t(sectionCount) * kSectionHeaderSize)) return false;
    layout.sections.clear();
    for (unsigned i = 0; i < sectionCount; ++i) {
        const std::size_t at = tableAt + i * kSectionHeaderSize;
        const std::uint8_t* h = image.data() + at;
        // Header fields are at 8 (virtual size), 12 (VA), 16 (raw size), 20 (raw offset) and 36
        // (characteristics). The 8-byte name need not end in a zero, hence strnlen.
        Section s{at,
                  le32(h + 12),
                  le32(h + 8),
                  le32(h + 16),
                  le32(h + 20),
                  le32(h + 36),
                  std::string(reinterpret_cast<const char*>(h),
                              strnlen(reinterpret_cast<const char*>(h), 8))};
        // A section with no file bytes is not checked against the image; every other one must lie
        // inside it.
        if (s.rawSize != 0 && !fits(image, s.rawAt, s.rawSize)) return false;
        layout.sections.push_back(s);
    }
    error.clear();
    return true;
}

// A directory index past dirCount reads as RVA and size 0, which callers treat as absent.
std::uint32_t dirRva(std::span<const std::uint8_t> image, const Layout& layout, unsigned dir) {
    return dir < layout.dirCount ? le32(image.data() + layout.dirsAt + dir * 8) : 0;
}
std::uint32_t dirSize(std::span<const std::uint8_t> image, const Layout& layout, unsigned dir) {
    return dir < layout.dirCount ? le32(image.data() + layout.dirsAt + dir * 8 + 4) : 0;
}

// The section whose bytes in the file hold [rva, rva + size), or null.
const Section* sectionOf(const Layout& layout, std::uint32_t rva, std::uint32_t size) {
    for (const Section& s : layout.sections)
        if (rva >= s.va && std::uint64_t(rva) - s.va + size <= s.rawSize) return &s;
    return nullptr;
}

// Reads the resource tree held in tree (the section's bytes from the tree's
// start), whose start has the given RVA.
struct TreeReader {
    std::span<const std::uint8_t> image;
    const Layout& layout;
    std::span<const std::uint8_t> tree;
    // The leaves found are appended to out. The reader holds references, so it must not outlive
    // image, layout or out.
    std::vector<PeResource>& out;

    // A key without the high bit is a number in its low 16 bits. With it, the rest is the tree
    // offset of a 16-bit length followed by that many UTF-16LE units.
    bool key(std::uint32_t raw, PeKey& k) const {
        if (!(raw & kHighBit)) {
            k = PeKey::number(std::uint16_t(raw));
            return true;
        }
        const std::uint32_t at = raw & ~kHighBit;
        if (!fits(tree, at, 2)) return false;
        const unsigned length = le16(tree.data() + at);
        if (!fits(tree, at + 2, 2u * length)) return false;
        k.named = true;
        k.id = 0;
        k.name.clear();
        for (unsigned i = 0; i < length; ++i)
            k.name.push_back(char16_t(le16(tree.data() + at + 2 + 2 * i)));
        return true;
    }

    // level 0 reads types, 1 names and 2 languages. type and name hold the path down to the
    // current entry and are overwritten as siblings are read, so each leaf gets the keys above it.
    bool directory(std::uint32_t at, int level, PeKey& type, PeKey& name) {
        if (!fits(tree, at, kDirHeadSize)) return false;
        const unsigned count = le16(tree.data() + at + 12) + le16(tree.data() + at + 14);
        if (!fits(tree, at + kDirHeadSize, std::uint64_t(count) * kDirEntrySize)) return false;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t* e = tree.data() + at + kDirHeadSize + i * kDirEntrySize;
            const std::uint32_t target = le32(e + 4);
            // Types and names lead to directories, languages to data: a tree
            // of any other shape (a loop among them) is damaged.
            if (level < 2) {
                // Each subdirectory must lie past its parent; offsets that only rise along a path
                // bound the recursion.
                if (!(target & kHighBit) || (target & ~kHighBit) <= at) return false;
                if (!key(le32(e), level == 0 ? type : name)) return false;
                if (!directory(target & ~kHighBit, level + 1, type, name)) return false;
                continue;
            }
            if ((target & kHighBit) || !fits(tree, target, kDataEntrySize)) return false;
            const std::uint8_t* d = tree.data() + target;
            const std::uint32_t rva = le32(d), size = le32(d + 4);
            const Section* s = sectionOf(layout, rva, size);
            if (!s) return false;
            // The data's RVA becomes a file offset through the section that holds it; sectionOf
            // has already checked that its bytes fit.
            const std::size_t fileAt = s->rawAt + (rva - s->va);
            // The language is the low 16 bits of the leaf entry's key, and the code page is the
            // data entry's third word.
            PeResource r{type, name, std::uint16_t(le32(e)), le32(d + 8),
                         std::vector<std::uint8_t>(image.begin() + long(fileAt),
                                                   image.begin() + long(fileAt + size))};
            out.push_back(std::move(r));
        }
        return true;
    }
};

// Named keys sort before numbered ones. Names compare by UTF-16 units, and numbers compare by
// value.
bool keyLess(const PeKey& a, const PeKey& b) {
    if (a.named != b.named) return a.named; // named entries come first
    return a.named ? a.name < b.name : a.id < b.id;
}

// Lays out the tree of these resources for a section starting at rva.
std::vector<std::uint8_t> buildTree(const std::vector<PeResource>& resources, std::uint32_t rva) {
    struct Name {
        PeKey key;
        std::vector<const PeResource*> languages;
    };
    struct Type {
        PeKey key;
        std::vector<Name> names;
    };
    std::vector<Type> types;
    // Resources are grouped by type, then by name, in the order they first appear. Several
    // resources under one type, name and language all stay.
    for (const PeResource& r : resources) {
        auto t = std::find_if(types.begin(), types.end(),
                              [&](const Type& x) { return x.key == r.type; });
        if (t == types.end()) t = types.insert(types.end(), Type{r.type, {}});
        auto n = std::find_if(t->names.begin(), t->names.end(),
                              [&](const Name& x) { return x.key == r.name; });
        if (n == t->names.end()) n = t->names.insert(t->names.end(), Name{r.name, {}});
        n->languages.push_back(&r);
    }
    // One generic comparator serves both Type and Name, since each has a key.
    auto byKey = [](const auto& a, const auto& b) { return keyLess(a.key, b.key); };
    std::sort(types.begin(), types.end(), byKey);
    for (Type& t : types) {
        std::sort(t.names.begin(), t.names.end(), byKey);
        for (Name& n : t.names)
            std::sort(
                n.languages.begin(), n.languages.end(),
                [](const PeResource* a, const PeResource* b) { return a->language < b->language; });
    }

    // Directories level by level, then the data entries, the names, the data.
    std::size_t size = kDirHeadSize + types.size() * kDirEntrySize;
    // This sizing pass must match the writing pass below exactly. For example, one type with two
    // names of one language each gives 24 + 32 + 2 * 24 = 104 bytes of directories, and then 32
    // bytes of data entries.
    for (const Type& t : types) {
        size += kDirHeadSize + t.names.size() * kDirEntrySize;
        for (const Name& n : t.names) size += kDirHeadSize + n.languages.size() * kDirEntrySize;
    }
    const std::size_t dataEntriesAt = size;
    size += resources.size() * kDataEntrySize;
    const std::size_t stringsAt = size;
    for (const Type& t : types) {
        // A name is a 2-byte length plus its UTF-16 units, with no terminator.
        if (t.key.named) size += 2 + 2 * t.key.name.size();
        for (const Name& n : t.names)
            if (n.key.named) size += 2 + 2 * n.key.name.size();
    }
    // Data starts at an 8-byte boundary, and each blob is padded to the next one.
    size = alignUp(size, kDataAlignment);
    const std::size_t dataAt = size;
    for (const PeResource& r : resources) size = alignUp(size + r.data.size(), kDataAlignment);

    // The buffer is zero-filled, so padding and the directory head fields never written stay zero.
    std::vector<std::uint8_t> tree(size, 0);
    // Four cursors only move forward through the regions whose sizes were computed above.
    std::size_t nextDir = 0, nextEntry = dataEntriesAt, nextString = stringsAt, nextData = dataAt;
    // A named key appends its string at nextString and stores that offset with the high bit set.
    auto putKey = [&](std::uint8_t* e, const PeKey& k) {
        if (!k.named) {
            putLe32(e, k.id);
            return;
        }
        putLe32(e, std::uint32_t(nextString) | kHighBit);
        putLe16(tree.data() + nextString, std::uint16_t(k.name.size()));
        for (std::size_t i = 0; i < k.name.size(); ++i)
            putLe16(tree.data() + nextString + 2 + 2 * i, std::uint16_t(k.name[i]));
        nextString += 2 + 2 * k.name.size();
    };
    // Reserves a directory at nextDir and writes its named and numbered counts. Since the keys are
    // sorted named first, the counts match the order of its entries, which the caller fills in.
    auto newDir = [&](const auto& keys) {
        const std::size_t at = nextDir;
        unsigned named = 0;
        for (const auto& k : keys) named += k.named;
        putLe16(tree.data() + at + 12, std::uint16_t(named));
        putLe16(tree.data() + at + 14, std::uint16_t(keys.size() - named));
        nextDir += kDirHeadSize + keys.size() * kDirEntrySize;
        return at;
    };
    auto keysOf = [](const auto& nodes) {
        std::vector<PeKey> keys;
        for (const auto& n : nodes) keys.push_back(n.key);
        return keys;
    };
    // The root comes first, then every type directory, then every language directory. Each
    // subdirectory thus lies past its parent, which TreeReader requires.
    const std::size_t root = newDir(keysOf(types));
    std::vector<std::size_t> typeDirs;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::size_t dir = newDir(keysOf(types[i].names));
        std::uint8_t* e = tree.data() + root + kDirHeadSize + i * kDirEntrySize;
        putKey(e, types[i].key);
        putLe32(e + 4, std::uint32_t(dir) | kHighBit);
        typeDirs.push_back(dir);
    }
    for (std::size_t i = 0; i < types.size(); ++i)
        for (std::size_t j = 0; j < types[i].names.size(); ++j) {
            const Name& n = types[i].names[j];
            // This vector only sizes the language directory; its keys are never written.
            std::vector<PeKey> languages(n.languages.size());
            const std::size_t dir = newDir(languages);
            std::uint8_t* e = tree.data() + typeDirs[i] + kDirHeadSize + j * kDirEntrySize;
            putKey(e, n.key);
            putLe32(e + 4, std::uint32_t(dir) | kHighBit);
            for (std::size_t k = 0; k < n.languages.size(); ++k) {
                const PeResource& r = *n.languages[k];
                std::uint8_t* l = tree.data() + dir + kDirHeadSize + k * kDirEntrySize;
                // Language ids become numbered entries. The data entry offset is stored without
                // the high bit, which marks a leaf.
                putLe32(l, r.language);
                putLe32(l + 4, std::uint32_t(nextEntry));
                std::uint8_t* d = tree.data() + nextEntry;
                // The RVA assumes the tree is placed at the section's start, whose RVA the caller
                // passes in.
                putLe32(d, rva + std::uint32_t(nextData));
                putLe32(d + 4, std::uint32_t(r.data.size()));
                putLe32(d + 8, r.codePage);
                std::copy(r.data.begin(), r.data.end(), tree.begin() + long(nextData));
                nextEntry += kDataEntrySize;
                nextData = alignUp(nextData + r.data.size(), kDataAlignment);
            }
        }
    return tree;
}

// Sums 16-bit little-endian words, folding carries back into the low 16 bits, and skips the four
// checksum bytes. An odd last byte counts as a word with a zero high byte. The file length is
// added at the end; for example, 0x1FFFE folds to 0xFFFF.
std::uint32_t checksumOf(std::span<const std::uint8_t> image, std::size_t checksumAt) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        if (i == checksumAt || i == checksumAt + 2) continue;
        sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint32_t(sum + image.size());
}

} // namespace

bool isPe(std::span<const std::uint8_t> image) {
    // The image needs the 'MZ' head and the 4 bytes at 0x3C that point to the signature.
    if (image.size() < kDosNewHeaderAt + 4 || image[0] != 'M' || image[1] != 'Z') return false;
    const std::uint32_t at = le32(image.data() + kDosNewHeaderAt);
    return fits(image, at, 4) && std::memcmp(image.data() + at, "PE\0\0", 4) == 0;
}

// Succeeds only when the certificate table is the last thing in the file. For example, with at
// 0x1000 and size 0x105 the padded end is 0x1108, so one more byte after that fails.
bool peSignatureStart(std::span<const std::uint8_t> image, std::size_t& signatureAt) {
    Layout layout;
    std::string ignored;
    if (!readLayout(image, layout, ignored)) return false;
    // The certificate table's "RVA" is a file offset; the signers put it
    // last, after 8-byte padding.
    const std::uint32_t at = dirRva(image, layout, kDirCertificate);
    const std::uint32_t size = dirSize(image, layout, kDirCertificate);
    if (at == 0 || size == 0 || !fits(image, at, size) ||
        alignUp(std::uint64_t(at) + size, 8) < image.size())
        return false;
    signatureAt = at;
    return true;
}

bool readPeResources(std::span<const std::uint8_t> image, std::vector<PeResource>& resources,
                     std::string& error) {
    resources.clear();
    Layout layout;
    if (!readLayout(image, layout, error)) return false;
    const std::uint32_t rva = dirRva(image, layout, kDirResource);
    // An image with no resource directory reads as an empty list, not an error.
    if (rva == 0) return true;
    const Section* s = sectionOf(layout, rva, kDirHeadSize);
    if (!s) {
        error = "its resource directory lies outside its sections";
        return false;
    }
    const std::size_t at = s->rawAt + (rva - s->va);
    // The tree's span runs from the directory to the section's last file byte, which bounds every
    // read of the tree.
    TreeReader reader{image, layout, image.subspan(at, s->rawAt + s->rawSize - at), resources};
    PeKey type, name;
    if (!reader.directory(0, 0, type, name)) {
        // Whatever was read before the damage is dropped, so a failure always leaves the list
        // empty.
        resources.clear();
        error = "its resource tree is damaged";
        return false;
    }
    return true;
}

// Returns an empty vector when the group is too short or names an RT_ICON that is not there.
std::vector<std::uint8_t> iconFileOfGroup(const std::vector<PeResource>& resources,
                                          const PeResource& group) {
    // The group is the .ico directory (6-byte head, then entries) with
    // 14-byte entries that end in the number of an RT_ICON resource where the
    // file's 16-byte ones end in the image's offset.
    const std::vector<std::uint8_t>& g = group.data;
    if (g.size() < 6) return {};
    const unsigned count = le16(g.data() + 4);
    if (g.size() < 6 + count * 14u) return {};
    std::vector<const std::vector<std::uint8_t>*> images;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned id = le16(g.data() + 6 + i * 14 + 12);
        auto image = std::find_if(resources.begin(), resources.end(), [&](const PeResource& r) {
            return r.type == PeKey::number(kPeIcon) && r.name == PeKey::number(std::uint16_t(id));
        });
        if (image == resources.end()) return {};
        images.push_back(&image->data);
    }
    std::vector<std::uint8_t> file(g.begin(), g.begin() + 6);
    // The first image follows the head and the 16-byte entries. For example, with two images the
    // first is at 6 + 32 = 38 and the second at 38 plus the first's size.
    std::uint32_t offset = 6 + 16 * count;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* e = g.data() + 6 + i * 14;
        file.insert(file.end(), e, e + 8); // size, colours, planes, bits
        std::uint8_t sizes[8];
        // The entry's size comes from the image actually found, not from the group's own field.
        putLe32(sizes, std::uint32_t(images[i]->size()));
        putLe32(sizes + 4, offset);
        file.insert(file.end(), sizes, sizes + 8);
        offset += std::uint32_t(images[i]->size());
    }
    for (const auto* image : images) file.insert(file.end(), image->begin(), image->end());
    return file;
}

namespace {

// A resource already present keeps its language. Otherwise the most frequent language wins, and
// ties go to the lowest id, since the map is ordered and max_element keeps the first maximum. An
// empty list gives 0.
std::uint16_t languageFor(const std::vector<PeResource>& resources, const PeKey& type,
                          const PeKey& name) {
    for (const PeResource& r : resources)
        if (r.type == type && r.name == name) return r.language;
    // A new resource speaks the language of the rest of the image.
    std::map<std::uint16_t, int> counts;
    for (const PeResource& r : resources) ++counts[r.language];
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first;
}

// Removes every language of that type and name.
void erase(std::vector<PeResource>& resources, const PeKey& type, const PeKey& name) {
    std::erase_if(resources, [&](const PeResource& r) { return r.type == type && r.name == name; });
}

} // namespace

// Afterwards exactly one entry exists for this type and id, with code page 0.
void setPeResource(std::vector<PeResource>& resources, std::uint16_t type, std::uint16_t id,
                   std::vector<std::uint8_t> data) {
    const PeKey t = PeKey::number(type), n = PeKey::number(id);
    const std::uint16_t language = languageFor(resources, t, n);
    erase(resources, t, n);
    resources.push_back({t, n, language, 0, std::move(data)});
}

bool setPeIconGroup(std::vector<PeResource>& resources, std::uint16_t id,
                    std::span<const std::uint8_t> ico, std::string& error) {
    error = "the icon file's directory does not fit the file";
    if (ico.size() < 6) return false;
    const unsigned count = le16(ico.data() + 4);
    if (count == 0 || ico.size() < 6 + 16u * count) return false;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* e = ico.data() + 6 + 16 * i;
        // Each image's range (size at 8, offset at 12) is checked before anything is changed. A
        // bad file therefore leaves resources as they were.
        if (!fits(ico, le32(e + 12), le32(e + 8))) return false;
    }
    error.clear();

    const PeKey groupType = PeKey::number(kPeGroupIcon), iconType = PeKey::number(kPeIcon);
    const PeKey groupName = PeKey::number(id);
    const std::uint16_t language = languageFor(resources, groupType, groupName);
    // The images of the old group go with it, unless another group shows
    // them as well.
    std::set<std::uint16_t> oldImages, keptImages;
    for (const PeResource& r : resources) {
        if (r.type != groupType || r.data.size() < 6) continue;
        // The count is capped at the entries the data holds, so a short group is read only as far
        // as it goes.
        const auto n = std::min<std::size_t>(le16(r.data.data() + 4), (r.data.size() - 6) / 14);
        for (std::size_t i = 0; i < n; ++i)
            (r.name == groupName ? oldImages : keptImages)
                .insert(le16(r.data.data() + 6 + 14 * i + 12));
    }
    erase(resources, groupType, groupName);
    // An RT_ICON is removed only when the replaced group used it and no other group does.
    std::erase_if(resources, [&](const PeResource& r) {
        return r.type == iconType && !r.name.named && oldImages.count(r.name.id) &&
               !keptImages.count(r.name.id);
    });

    std::set<std::uint16_t> used;
    for (const PeResource& r : resources)
        if (r.type == iconType && !r.name.named) used.insert(r.name.id);
    std::vector<std::uint8_t> group(ico.begin(), ico.begin() + 6);
    std::uint16_t next = 1;
    for (unsigned i = 0; i < count; ++i) {
        while (used.count(next)) ++next;
        const std::uint8_t* e = ico.data() + 6 + 16 * i;
        const std::uint32_t size = le32(e + 8), at = le32(e + 12);
        resources.push_back({iconType, PeKey::number(next), language, 0,
                             std::vector<std::uint8_t>(ico.begin() + at, ico.begin() + at + size)});
        // A group entry is the file entry's first 12 bytes plus a 2-byte image id, 14 bytes in
        // all.
        group.insert(group.end(), e, e + 12);
        std::uint8_t number[2];
        putLe16(number, next);
        group.insert(group.end(), number, number + 2);
        used.insert(next);
    }
    resources.push_back({groupType, groupName, language, 0, std::move(group)});
    return true;
}

bool writePeResources(std::vector<std::uint8_t>& image, const std::vector<PeResource>& resources,
                      std::string& error) {
    Layout layout;
    if (!readLayout(image, layout, error)) return false;
    const std::uint32_t rva = dirRva(image, layout, kDirResource);
    auto rsrc = std::find_if(layout.sections.begin(), layout.sections.end(),
                             [&](const Section& s) { return rva != 0 && s.va == rva; });
    // The resource section must start exactly at the directory's RVA and have file bytes.
    if (rsrc == layout.sections.end() || rsrc->rawSize == 0) {
        error = "it has no section of its own for resources";
        return false;
    }
    const std::vector<std::uint8_t> tree = buildTree(resources, rsrc->va);

    // The section's span in memory grows (or keeps its size: the sections
    // behind it must follow without a gap); its bytes in the file take the
    // file alignment.
    const std::uint64_t oldSpan = alignUp(std::max(rsrc->virtualSize, 1u), layout.sectionAlignment);
    const std::uint64_t newSpan =
        std::max<std::uint64_t>(alignUp(tree.size(), layout.sectionAlignment), oldSpan);
    const std::uint64_t vaDelta = newSpan - oldSpan;
    const std::uint64_t newRaw = alignUp(tree.size(), layout.fileAlignment);
    // The bytes behind the section keep their file alignment: its old
    // padding up to the next aligned offset goes with it, where no other
    // section's bytes start in it.
    std::uint32_t oldRawEnd = rsrc->rawAt + rsrc->rawSize;
    const std::uint64_t paddedEnd = rsrc->rawAt + alignUp(rsrc->rawSize, layout.fileAlignment);
    // The padding is taken only when it lies inside the image and no section's bytes begin in it.
    if (paddedEnd <= image.size() &&
        std::none_of(layout.sections.begin(), layout.sections.end(), [&](const Section& s) {
            return s.rawSize != 0 && s.rawAt >= oldRawEnd && s.rawAt < paddedEnd;
        }))
        oldRawEnd = std::uint32_t(paddedEnd);
    // The delta is negative when the new tree is smaller than the old bytes and their padding.
    const std::int64_t fileDelta = std::int64_t(newRaw) - std::int64_t(oldRawEnd - rsrc->rawAt);
    const std::uint32_t oldVaEnd = rsrc->va + std::uint32_t(oldSpan);

    // What lies behind the section in memory moves by vaDelta: only data
    // that nothing addresses by RVA but the headers may (base relocations,
    // debug information).
    for (const Section& s : layout.sections) {
        if (&s == &*rsrc) continue;
        // Another section whose bytes overlap the old resource bytes would be cut by the splice.
        if (s.rawSize != 0 && s.rawAt < oldRawEnd && s.rawAt + s.rawSize > rsrc->rawAt) {
            error = "its resources share their bytes with section " + s.name;
            return false;
        }
        // Sections behind the resources in memory move only when none of them is addressed by
        // code: .reloc or discardable ones.
        if (vaDelta != 0 && s.va >= oldVaEnd && s.name != ".reloc" &&
            !(s.characteristics & kSectionDiscardable)) {
            error = "section " + s.name + " lies behind its resources, and code addresses it";
            return false;
        }
    }
    // Offsets and RVAs are stored as 32-bit fields, so neither may grow past UINT32_MAX.
    if (std::uint64_t(image.size()) + fileDelta > UINT32_MAX ||
        std::uint64_t(oldVaEnd) + vaDelta > UINT32_MAX) {
        error = "the image would be too large";
        return false;
    }

    // Builds the new file: the head up to the section, the tree zero-padded to newRaw, then
    // everything from oldRawEnd on.
    std::vector<std::uint8_t> out(image.begin(), image.begin() + rsrc->rawAt);
    out.insert(out.end(), tree.begin(), tree.end());
    out.resize(rsrc->rawAt + newRaw, 0);
    out.insert(out.end(), image.begin() + oldRawEnd, image.end());
    std::uint8_t* p = out.data();
    // Only positions at or behind the old ends move; those before stay put.
    auto movedFile = [&](std::uint32_t at) {
        return at >= oldRawEnd ? std::uint32_t(at + fileDelta) : at;
    };
    auto movedVa = [&](std::uint32_t va) {
        return va >= oldVaEnd ? std::uint32_t(va + vaDelta) : va;
    };

    std::uint64_t imageEnd = 0;
    for (const Section& s : layout.sections) {
        std::uint8_t* h = p + s.headerAt;
        if (&s == &*rsrc) {
            // When the old span is kept because it is larger, the virtual size covers the whole
            // span, so the next section follows without a gap. For example, a tree of 0x800 in a
            // span of 0x2000 gets 0x2000; a tree of 0x2500 gets 0x2500.
            const std::uint32_t virtualSize =
                newSpan > alignUp(tree.size(), layout.sectionAlignment)
                    ? std::uint32_t(newSpan)
                    : std::uint32_t(tree.size());
            putLe32(h + 8, virtualSize);
            putLe32(h + 16, std::uint32_t(newRaw));
        } else {
            putLe32(h + 12, movedVa(s.va));
            if (s.rawSize != 0) putLe32(h + 20, movedFile(s.rawAt));
        }
        // The image's end is computed from the headers as just rewritten, using each section's
        // larger size.
        imageEnd = std::max<std::uint64_t>(
            imageEnd, le32(h + 12) + std::uint64_t(std::max(le32(h + 8), le32(h + 16))));
    }
    const std::size_t coffAt = le32(p + kDosNewHeaderAt) + 4;
    // A symbol table pointer of 0 means there is none and stays 0.
    if (const std::uint32_t symbols = le32(p + coffAt + kCoffSymbolTableAt))
        putLe32(p + coffAt + kCoffSymbolTableAt, movedFile(symbols));
    std::uint8_t* opt = p + layout.optAt;
    putLe32(opt + kOptImageSizeAt, std::uint32_t(alignUp(imageEnd, layout.sectionAlignment)));
    putLe32(opt + kOptInitializedDataAt,
            std::uint32_t(le32(opt + kOptInitializedDataAt) + fileDelta));
    for (unsigned d = 0; d < layout.dirCount; ++d) {
        std::uint8_t* dir = p + layout.dirsAt + d * 8;
        // The resource RVA stays the same, since the section does not move; only the size changes.
        if (d == kDirResource) {
            putLe32(dir + 4, std::uint32_t(tree.size()));
        } else if (d != kDirCertificate && le32(dir) != 0) {
            putLe32(dir, movedVa(le32(dir)));
        }
    }
    // The debug directory's entries say where their data lies, both ways.
    const std::uint32_t debugRva = dirRva(out, layout, kDirDebug);
    const std::uint32_t debugSize = dirSize(out, layout, kDirDebug);
    Layout moved;
    if (debugRva != 0 && readLayout(out, moved, error)) {
        if (const Section* s = sectionOf(moved, debugRva, debugSize)) {
            std::uint8_t* entries = p + s->rawAt + (debugRva - s->va);
            for (std::uint32_t i = 0; i + kDebugEntrySize <= debugSize; i += kDebugEntrySize) {
                std::uint8_t* e = entries + i;
                // Each entry's data RVA (at 20) and file offset (at 24) move when they are set.
                if (le32(e + 20)) putLe32(e + 20, movedVa(le32(e + 20)));
                if (le32(e + 24)) putLe32(e + 24, movedFile(le32(e + 24)));
            }
        }
    }
    image = std::move(out);
    // Editing breaks the signature, so finishPeEdit drops it and the checksum is recomputed over
    // the final bytes.
    finishPeEdit(image);
    error.clear();
    return true;
}

void finishPeEdit(std::vector<std::uint8_t>& image) {
    Layout layout;
    std::string ignored;
    if (!readLayout(image, layout, ignored)) return;
    std::size_t signatureAt = 0;
    // The signature is cut before the checksum is computed, so the sum covers only the bytes that
    // remain.
    if (peSignatureStart(image, signatureAt)) image.resize(signatureAt);
    if (kDirCertificate < layout.dirCount) {
        std::memset(image.data() + layout.dirsAt + kDirCertificate * 8, 0, 8);
    }
    const std::size_t checksumAt = layout.optAt + kOptChecksumAt;
    // A checksum of zero is left at zero; only a set one is recomputed.
    if (le32(image.data() + checksumAt) != 0)
        putLe32(image.data() + checksumAt, checksumOf(image, checksumAt));
}
