#include "tools/xm/file_input.h"

#include "player/input.h"

#include <cstdio>

namespace {

std::FILE* fileOf(InputHandle handle) {
    return reinterpret_cast<std::FILE*>(handle);
}

InputHandle fileOpen(InputName name) {
    return reinterpret_cast<InputHandle>(std::fopen(reinterpret_cast<const char*>(name), "rb"));
}
void fileClose(InputHandle handle) {
    std::fclose(fileOf(handle));
}
std::int32_t fileRead(void* buffer, std::int32_t count, InputHandle handle) {
    if (count <= 0) return 0;
    return static_cast<std::int32_t>(
        std::fread(buffer, 1, static_cast<std::size_t>(count), fileOf(handle)));
}
InputHandle fileSeek(InputHandle handle, std::int32_t offset, std::int32_t origin) {
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    std::fseek(fileOf(handle), offset, whence);
    return handle;
}
std::int32_t fileTell(InputHandle handle) {
    return static_cast<std::int32_t>(std::ftell(fileOf(handle)));
}

} // namespace

void registerFileInput() {
    setFileCallbacks(fileOpen, fileClose, fileRead, fileSeek, fileTell);
}

bool registerFileInputFor(const char* path) {
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) return false;
    std::fclose(probe);
    registerFileInput();
    return true;
}

void unregisterFileInput() {
    setFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}
