#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the Windows zavex-xm, zavex-imp and zavex-nfo under Wine and the host's
# builds of the same programs on the same inputs, and compares the outputs
# byte for byte; also the exit codes of a refused input.
# With the Windows viewer as well, zavex-nfo patch, show and make on it.
# Usage: tools_match_host.sh WINE HOST-TOOLS XM.exe IMP.exe NFO.exe SONG.xm SONG.imp TEXT.nfo SCRATCH
#        [VIEWER.exe]
set -euo pipefail
wine=$1 host=$2 xm=$3 imp=$4 nfo=$5 song=$6 packed=$7 text=$8 scratch=$9 viewer=${10:-}
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
failures=0

same() { # label file-a file-b
    if cmp -s "$2" "$3"; then
        echo "ok: $1 ($(stat -c %s "$2") bytes)"
    else
        echo "FAILED: $1 differs ($2, $3)"
        failures=$((failures + 1))
    fi
}

"$host/xm/zavex-xm" render "$song" -o host.wav --loops 1
"$wine" "$xm" render "$song" -o win.wav --loops 1
same "zavex-xm render, one pass of the viewer's song" host.wav win.wav

"$host/xm/zavex-xm" render "$song" -o host-22k.wav --seconds 5 --rate 22050
"$wine" "$xm" render "$song" -o win-22k.wav --seconds 5 --rate 22050
same "zavex-xm render at 22050 Hz" host-22k.wav win-22k.wav

"$host/xm/zavex-xm" info "$song" >host-info.txt
"$wine" "$xm" info "$song" | tr -d '\r' >win-info.txt
same "zavex-xm info" host-info.txt win-info.txt

# zavex-xm convert: a Protracker module made here, and the song cut short.
python3 - <<'PY'
import struct
mod = bytearray(20 + 31 * 30)
struct.pack_into(">HBBHH", mod, 20 + 22, 32, 0, 64, 0, 1)  # sample 1: 64 frames
mod += bytes([1, 127]) + bytes(128) + b"M.K."
pattern = bytearray(64 * 4 * 4)
pattern[0:4] = bytes([0x01, 0xAC, 0x1C, 0x20])  # C-2, sample 1, C20
mod += pattern + bytes((i * 8) & 0xFF for i in range(64))
open("tiny.mod", "wb").write(mod)
PY
"$host/xm/zavex-xm" convert tiny.mod -o host-tiny.xm
"$wine" "$xm" convert tiny.mod -o win-tiny.xm
same "zavex-xm convert of a MOD" host-tiny.xm win-tiny.xm
head -c -100 "$song" >cut.xm
"$host/xm/zavex-xm" convert cut.xm -o host-mended.xm 2>/dev/null
"$wine" "$xm" convert cut.xm -o win-mended.xm 2>/dev/null
same "zavex-xm convert of a song cut short" host-mended.xm win-mended.xm

"$wine" "$imp" x "$packed" -o win-song.xm
same "zavex-imp x of the packed song" "$song" win-song.xm

"$host/imp/zavex-imp" pack "$song" -o host.imp --name song.xm
"$wine" "$imp" pack "$song" -o win.imp --name song.xm
same "zavex-imp pack" host.imp win.imp

"$host/nfo/zavex-nfo" pack "$text" -o host.record
"$wine" "$nfo" pack "$text" -o win.record
same "zavex-nfo pack" host.record win.record

# A damaged archive is refused with exit code 1 and leaves no output.
head -c 100 "$packed" >damaged.imp
set +e
"$wine" "$imp" x damaged.imp -o none.xm 2>/dev/null
code=$?
set -e
if [ "$code" = 1 ] && [ ! -e none.xm ]; then
    echo "ok: a damaged archive is refused (exit 1, no output)"
else
    echo "FAILED: damaged archive gave exit $code"
    failures=$((failures + 1))
fi

checks=7
if [ -n "$viewer" ]; then
    checks=$((checks + 3))
    printf 'ANOTHER TEXT\r\n' >other.nfo
    "$host/nfo/zavex-nfo" patch "$viewer" other.nfo -o host-patched.exe
    "$wine" "$nfo" patch "$viewer" other.nfo -o win-patched.exe
    same "zavex-nfo patch of the Windows viewer (found in its section \".\")" host-patched.exe \
        win-patched.exe
    # Standard output carries the bytes as they are: --raw the stored CR LF
    # (not CR CR LF), plain show the host's LF.
    "$wine" "$nfo" show --raw win-patched.exe >win-raw.txt
    same "zavex-nfo show --raw of the patched Windows viewer" other.nfo win-raw.txt
    "$host/nfo/zavex-nfo" show host-patched.exe >host-shown.txt
    "$wine" "$nfo" show win-patched.exe >win-shown.txt
    same "zavex-nfo show of the patched Windows viewer" host-shown.txt win-shown.txt
fi
if [ -n "$viewer" ]; then
    # make writes the same PE resources on both systems.
    checks=$((checks + 1))
    content=$(dirname "$song")
    for side in host win; do
        tool="$host/nfo/zavex-nfo"
        [ $side = win ] && tool="$wine $nfo"
        $tool make --from "$viewer" -o $side-made.exe --nfo other.nfo --skin "$content/skin.jpg" \
            --icon "$content/icon.ico" >/dev/null
    done
    same "zavex-nfo make of the Windows viewer (its PE resources rewritten)" host-made.exe \
        win-made.exe

    # A viewer whose resource tree points outside its section (the root's
    # entry count made huge) is refused, with nothing written.
    checks=$((checks + 1))
    python3 - "$viewer" damaged-tree.exe <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", d, 0x3C)[0]
opt = pe + 24
rva = struct.unpack_from("<I", d, opt + 112 + 2 * 8)[0]
count = struct.unpack_from("<H", d, pe + 6)[0]
table = opt + struct.unpack_from("<H", d, pe + 20)[0]
for i in range(count):
    va, raw, at = struct.unpack_from("<I", d, table + 40 * i + 12)[0], \
        struct.unpack_from("<I", d, table + 40 * i + 16)[0], struct.unpack_from("<I", d, table + 40 * i + 20)[0]
    if va <= rva < va + raw:
        struct.pack_into("<H", d, at + (rva - va) + 14, 0xFFFF)
open(sys.argv[2], "wb").write(d)
PY
    set +e
    "$wine" "$nfo" make --from damaged-tree.exe -o none.exe --skin "$content/skin.jpg" \
        2>damaged-tree.err </dev/null
    code=$?
    set -e
    if [ "$code" = 1 ] && [ ! -e none.exe ] && grep -q "resource tree is damaged" damaged-tree.err; then
        echo "ok: a damaged resource tree is refused (exit 1, no output)"
    else
        echo "FAILED: a damaged resource tree gave exit $code: $(cat damaged-tree.err)"
        failures=$((failures + 1))
    fi
fi
echo "tools_match_host: $failures of $checks checks failed"
[ "$failures" = 0 ]
