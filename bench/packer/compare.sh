#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs files with zavex-imp and prints, per file, the original size, our
# archive size, gzip -9 and xz -9 sizes, our packing speed (MB of input per
# second of processor time), and whether the
# archive extracts (zavex-imp x) back to the very same bytes.
#
# usage: bench/packer/compare.sh [BUILD_DIR] [FILE...]
# Without files it takes the XM songs of Debian's powermanga-data and
# fb-music-high, a few binaries of /usr/bin and the project's own sources.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
shift || true
imp=$build/tools/imp/zavex-imp
if [ ! -x "$imp" ]; then
    echo "compare.sh: $imp not found; build the zavex-imp target first" >&2
    exit 2
fi
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    for f in /usr/share/games/powermanga/sounds/*.zik /usr/share/games/frozen-bubble/snd/*.xm \
             /usr/bin/bash /usr/bin/gzip /usr/bin/ninja /usr/bin/cmake; do
        [ -f "$f" ] && files+=("$f")
    done
    sources=$(mktemp)
    cat "$root"/archive/*.cpp "$root"/archive/*.h "$root"/packer/*.cpp "$root"/packer/*.h \
        "$root"/README.md > "$sources" 2>/dev/null
    files+=("$sources")
    if [ ${#files[@]} -lt 3 ]; then
        echo "compare.sh: install powermanga-data and fb-music-high for the song files" >&2
    fi
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp" ${sources:+"$sources"}' EXIT

printf "%-28s %10s %10s %10s %10s %7s %7s %9s %s\n" file original imp gzip-9 xz-9 imp/gz imp/xz "cpu MB/s" extract
total_o=0 total_i=0 total_g=0 total_x=0 fails=0
# x86 executables are packed twice: as they are and with --call32.
runs=()
for f in "${files[@]}"; do
    runs+=("$f|")
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = "7f454c46" ] && runs+=("$f|--call32")
done
for run in "${runs[@]}"; do
    f=${run%|*}
    mode=${run#*|}
    name=$(basename "$f")
    [ "$f" = "${sources:-}" ] && name="(project sources)"
    [ -n "$mode" ] && name="$name $mode"
    o=$(stat -c %s "$f")
    # Processor time of the packer (user + system), so that other work on
    # the machine does not count; wall-clock time where GNU time is missing.
    t0=$(date +%s%N)
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "%U %S" -o "$tmp/time" "$imp" pack $mode -o "$tmp/a.imp" "$f" 2>/dev/null
    else
        "$imp" pack $mode -o "$tmp/a.imp" "$f" 2>/dev/null
    fi
    status=$?
    t1=$(date +%s%N)
    if [ "$status" -ne 0 ]; then
        printf "%-28s pack FAILED\n" "$name"
        fails=$((fails + 1))
        continue
    fi
    seconds=$(awk -v ns="$((t1 - t0))" 'BEGIN { print ns / 1e9 }')
    [ -s "$tmp/time" ] && seconds=$(awk '{ print $1 + $2 }' "$tmp/time")
    i=$(stat -c %s "$tmp/a.imp")
    g=$(gzip -9 -c "$f" | wc -c)
    x=$(xz -9 -c "$f" | wc -c)
    rm -f "$tmp/out"
    if "$imp" x "$tmp/a.imp" -o "$tmp/out" >/dev/null 2>&1 && cmp -s "$tmp/out" "$f"; then
        ok=ok
    else
        ok=FAILED
        fails=$((fails + 1))
    fi
    speed=$(awk -v b="$o" -v s="$seconds" 'BEGIN { printf "%.2f", (s > 0 ? b / 1e6 / s : 0) }')
    printf "%-28s %10d %10d %10d %10d %7.3f %7.3f %9s %s\n" "$name" "$o" "$i" "$g" "$x" \
        "$(awk -v a="$i" -v b="$g" 'BEGIN { print a / b }')" \
        "$(awk -v a="$i" -v b="$x" 'BEGIN { print a / b }')" "$speed" "$ok"
    if [ -z "$mode" ]; then
        total_o=$((total_o + o)) total_i=$((total_i + i)) total_g=$((total_g + g)) total_x=$((total_x + x))
    fi
done
printf "%-28s %10d %10d %10d %10d %7.3f %7.3f\n" "total (plain runs)" "$total_o" "$total_i" "$total_g" "$total_x" \
    "$(awk -v a="$total_i" -v b="$total_g" 'BEGIN { print (b ? a / b : 0) }')" \
    "$(awk -v a="$total_i" -v b="$total_x" 'BEGIN { print (b ? a / b : 0) }')"
[ "$fails" -eq 0 ]
