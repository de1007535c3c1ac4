#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every Windows program imports only DLLs that come with Windows itself: a
# DLL of a library (zlib1.dll, libwinpthread-1.dll, libstdc++-6.dll) would
# be missing on the user's machine, where Wine quietly brings its own.
# (Refusing Wine's stand-in with WINEDLLOVERRIDES=zlib1=n does not show it:
# Wine's own user32.dll needs its zlib1.dll, so every program that uses
# user32 then fails. The import tables say it exactly.)
# Usage: imports_system_only.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
# The system's own DLLs, by the names the import tables spell (any case).
system='kernel32|user32|gdi32|winmm|msvcrt|advapi32|shell32|ole32|oleaut32|comctl32|windowscodecs|ws2_32|bcrypt|ntdll|shlwapi|uxtheme|version'
failures=0
for program in "$@"; do
    dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
    [ -n "$dlls" ] || { echo "FAILED: $program imports nothing (not a PE file?)"; failures=$((failures + 1)); continue; }
    foreign=$(grep -viE "^($system)\.dll$" <<<"$dlls" || true)
    if [ -n "$foreign" ]; then
        echo "FAILED: $(basename "$program") imports $(echo $foreign)"
        failures=$((failures + 1))
    else
        echo "ok: $(basename "$program") imports only $(echo $dlls)"
    fi
done
[ "$failures" = 0 ]
