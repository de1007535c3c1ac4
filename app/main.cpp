// Zavex Nfo Viewer: shows its NFO text scrolling over its skin picture.
// It takes no arguments and always ends with exit code 1.

#include "app/viewer_dialog.h"

int main() {
    return runViewer();
}
