#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes every resource of a Windows executable into a folder, one file per
# resource named TYPE-ID (RCDATA-1003, BITMAP-105, 14-103, ...; the last
# language wins), as the toolchain's windres reads them: a check of our own
# resource writer by other code than its own.
# Usage: pe_resources.sh WINDRES PROGRAM.exe FOLDER
set -euo pipefail
windres=$1 program=$2 folder=$3
mkdir -p "$folder"
"$windres" -J coff -O res -i "$program" -o "$folder/all.res"
python3 - "$folder/all.res" "$folder" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
names = {10: "RCDATA", 2: "BITMAP", 3: "ICON", 14: "GROUP_ICON", 16: "VERSION", 24: "MANIFEST", 5: "DIALOG"}
def key(at):
    if data[at:at + 2] == b"\xff\xff":
        return str(struct.unpack_from("<H", data, at + 2)[0]), at + 4
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2
at = 0
while at + 8 <= len(data):
    size, header = struct.unpack_from("<II", data, at)
    kind, p = key(at + 8)
    name, p = key(p)
    if size:
        kind = names.get(int(kind), kind) if kind.isdigit() else kind
        with open(f"{sys.argv[2]}/{kind}-{name}", "wb") as f:
            f.write(data[at + header:at + header + size])
    at = (at + header + size + 3) & ~3
PY
