// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's own executable file, read once for the content it carries.

#include "platform/carried_content.h"

#include "platform/bundle.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace zavex::platform {

namespace {

// Far beyond any viewer; a bound so that a strange file is not read whole.
constexpr std::size_t kMaxOwnFileBytes = std::size_t(256) << 20;

// A file mapped read-only, for as long as this lives. Mapping, where the
// whole file used to be read, touches only the pages looked at: the headers
// and the bundle, some twenty pages of a viewer's eighty.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
            std::size_t(status.st_size) <= kMaxOwnFileBytes) {
            void* at = mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(at);
                size_ = std::size_t(status.st_size);
            }
        }
        close(fd);
    }
    ~MappedFile() {
        if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool mapped() const { return data_ != nullptr; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The main program as the loader mapped it (the first object listed).
struct MappedProgram {
    const ElfW(Phdr) * headers = nullptr;
    std::size_t count = 0;
    ElfW(Addr) bias = 0;
};

int takeFirstObject(dl_phdr_info* info, std::size_t, void* data) {
    *static_cast<MappedProgram*>(data) = {info->dlpi_phdr, info->dlpi_phnum, info->dlpi_addr};
    return 1;
}

// True when file holds the program that runs: the same program headers and
// the same notes (the build id among them) as the loader mapped. A path
// can lead elsewhere by now: the working directory or the file changed.
bool isThisProgram(std::span<const std::uint8_t> file) {
    MappedProgram mapped;
    dl_iterate_phdr(takeFirstObject, &mapped);
    ElfW(Ehdr) header;
    if (!mapped.headers || file.size() < sizeof header) return false;
    std::memcpy(&header, file.data(), sizeof header);
    const std::size_t tableBytes = mapped.count * sizeof(ElfW(Phdr));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phnum != mapped.count ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff > file.size() ||
        tableBytes > file.size() - header.e_phoff ||
        std::memcmp(file.data() + header.e_phoff, mapped.headers, tableBytes) != 0)
        return false;
    for (std::size_t i = 0; i < mapped.count; ++i) {
        const ElfW(Phdr)& segment = mapped.headers[i];
        if (segment.p_type != PT_NOTE) continue;
        if (segment.p_offset > file.size() || segment.p_filesz > file.size() - segment.p_offset ||
            segment.p_filesz > segment.p_memsz)
            return false;
        const auto* inMemory = reinterpret_cast<const void*>(mapped.bias + segment.p_vaddr);
        if (std::memcmp(file.data() + segment.p_offset, inMemory, segment.p_filesz) != 0)
            return false;
    }
    return true;
}

struct Carried {
    std::vector<std::uint8_t> storage;
    std::vector<ResourceEntry> entries;

    Carried() {
        // The path the program was started by, as the kernel keeps it: no
        // /proc needed, which a chroot or a sandbox may lack.
        const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        for (const char* path : {started, "/proc/self/exe"}) {
            if (!path) continue;
            const MappedFile file(path);
            if (!file.mapped() || !isThisProgram(file.bytes())) continue;
            std::span<const std::uint8_t> bundle;
            const CarriedStatus status = findCarriedBundle(file.bytes(), bundle);
            if (status != CarriedStatus::kInSection && status != CarriedStatus::kAppended) return;
            // Only the bundle is kept, copied out of the mapping (a file
            // shortened under a mapping would end the program on a later
            // read); its entries point into storage.
            storage.assign(bundle.begin(), bundle.end());
            std::size_t size = 0;
            if (parseBundle(storage, entries, size) != BundleStatus::kOk) entries.clear();
            return;
        }
    }
};

} // namespace

std::span<const ResourceEntry> ownCarriedResources() {
    static const Carried carried;
    return carried.entries;
}

} // namespace zavex::platform
