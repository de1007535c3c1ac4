// SPDX-License-Identifier: GPL-3.0-or-later
// Zavex Nfo Viewer: shows its NFO text scrolling over its skin picture.
// Without arguments it shows the text it carries and ends with exit code 1;
// an NFO file on the command line is shown instead.

#include "app/viewer_dialog.h"

int main(int argc, char** argv) {
    return runViewer(argc, argv);
}
