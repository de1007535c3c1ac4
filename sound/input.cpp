/*
 * Passes every input operation to one file-wide set of five host callbacks, which setFileCallbacks
 * stores whole or clears whole. openInput allocates a small record holding the handle the open
 * callback returned, and closeInput frees it. The read, seek and tell wrappers each check only
 * their own callback, so a null file or a cleared set gives 0 or does nothing.
 */
#include "sound/input.h"

#include <cstdlib>

namespace {

FileCallbacks callbacks{};

} // namespace

void setFileCallbacks(InputOpenCallback open, InputCloseCallback close, InputReadCallback read,
                      InputSeekCallback seek, InputTellCallback tell) {
    if (open && close && read && seek && tell)
        callbacks = FileCallbacks{open, close, read, seek, tell};
    else
        callbacks = FileCallbacks{};
}

bool fileCallbacksRegistered() {
    return callbacks.open && callbacks.close && callbacks.read && callbacks.seek && callbacks.tell;
}

FileCallbacks fileCallbacks() {
    return callbacks;
}

InputFile* openInput(InputName name) {
    if (!fileCallbacksRegistered()) return nullptr;
    auto* file = static_cast<InputFile*>(std::calloc(1, sizeof(InputFile)));
    if (!file) return nullptr;
    file->handle = callbacks.open(name);
    // A handle of 0 means the open failed; the record is freed at once so nothing stays allocated.
    if (file->handle == 0) {
        std::free(file);
        return nullptr;
    }
    return file;
}

void closeInput(InputFile* file) {
    if (!file) return;
    // The callbacks may have been cleared while the file was open; the record
    // is still ours to free.
    if (callbacks.close) callbacks.close(file->handle);
    std::free(file);
}

std::int32_t readInput(void* buffer, std::int32_t count, InputFile* file) {
    if (!file || !callbacks.read) return 0;
    return callbacks.read(buffer, count, file->handle);
}

void seekInput(InputFile* file, std::int32_t offset, std::int32_t origin) {
    if (!file || !callbacks.seek) return;
    callbacks.seek(file->handle, offset, origin);
}

std::int32_t tellInput(InputFile* file) {
    if (!file || !callbacks.tell) return 0;
    return callbacks.tell(file->handle);
}
