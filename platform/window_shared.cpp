// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the dialog API that are the same on every window host: the
// dialog-unit arithmetic, the last error and calling a window procedure.

#include "platform/window_shared.h"
#include "platform/window.h"

#include <utility>

namespace zavex::platform {

namespace {

std::string lastError;

int mulDiv(int value, int numerator, int denominator) {
    // Rounds half away from zero, as the system's MulDiv.
    long long p = 1LL * value * numerator;
    long long q = denominator;
    long long r = (p >= 0 ? p + q / 2 : p - q / 2) / q;
    return int(r);
}

} // namespace

void setWindowHostError(std::string message) {
    lastError = std::move(message);
}

std::string windowHostError() {
    return lastError;
}

int dialogUnitsToPixelsX(int units) {
    return mulDiv(units, 6, 4);
}

int dialogUnitsToPixelsY(int units) {
    return mulDiv(units, 13, 8);
}

LRESULT callWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

} // namespace zavex::platform
