#include "platform/own_executable.h"

namespace zavex::platform {

// For a backend that does not yet name its executable (the Windows one,
// until it asks GetModuleFileNameW): the program keeps to its compiled-in
// content and ignores anything appended to its file.
std::filesystem::path ownExecutablePath() {
    return {};
}

} // namespace zavex::platform
