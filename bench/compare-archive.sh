#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The archive's ratios beside its peers, each ours divided by the peer's
# (below 1: we are faster or smaller), on data anyone on Debian 12 can
# install: a sample of /usr/bin, the Debian changelogs under /usr/share/doc
# and an XM song of fb-music-high (or powermanga-data).
#
#   decode, in process, MB/s as a share of libdeflate's, per kind of data
#     (libdeflate and zlib each compress at their best level; the decode
#     bench times the three decoders in turns, in processor time)
#   decode vs zlib inflate, the same
#   zavex-imp x, whole process, processor time vs gzip -dc
#   zavex-imp pack (default effort), processor time (all threads) and size
#     vs gzip -9, on a 20 MB /usr/bin sample; and the processor time of a
#     pack on one thread, for a look at what the threads cost
#
# Every figure is the median of TURNS turns (default 5) in which the peers
# take turns, so that a machine whose speed drifts slows them alike.
#
# usage: bench/compare-archive.sh [-n TURNS] [BUILD_DIR]
#   BUILD_DIR  a build with -DZAVEX_BENCH=ON (default: build); needs
#              tools/imp/zavex-imp and bench/archive/zavex_bench_imp_decode
#              (libdeflate-dev and zlib1g-dev: scripts/deps --compare)
set -uo pipefail
turns=${TURNS:-5}
while getopts "n:" opt; do
    case $opt in
    n) turns=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
imp=$build/tools/imp/zavex-imp
bench=$build/bench/archive/zavex_bench_imp_decode
for program in "$imp" "$bench"; do
    if [ ! -x "$program" ]; then
        echo "compare-archive.sh: $program not found; configure with -DZAVEX_BENCH=ON and build" >&2
        exit 2
    fi
done
song=
for f in /usr/share/games/frozen-bubble/snd/frozen-mainzik-2p.xm \
    /usr/share/games/powermanga/sounds/music_game.zik; do
    [ -f "$f" ] && song=$f && break
done
if [ -z "$song" ]; then
    echo "compare-archive.sh: no XM song found; install fb-music-high or powermanga-data" >&2
    exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The first BYTES of the regular files of /usr/bin, in name order.
usrbin() {
    find /usr/bin -maxdepth 1 -type f -print0 | LC_ALL=C sort -z | xargs -0 cat 2>/dev/null |
        head -c "$1"
}
usrbin 4000000 > "$tmp/x86"
usrbin 20000000 > "$tmp/sample"
find /usr/share/doc -name 'changelog.Debian.gz' -print0 | LC_ALL=C sort -z |
    xargs -0 cat 2>/dev/null | gzip -dc 2>/dev/null | head -c 4000000 > "$tmp/text"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# Processor time (user + system, children) in seconds that the command
# given took, from the shell's own accounting (to the millisecond).
# (times runs in this shell, not in a pipe or a substitution, which would
# count their own children only.)
cpu() {
    times > "$tmp/before"
    "$@" > /dev/null 2>&1
    times > "$tmp/after"
    awk 'function s(t,  m) { split(t, m, /[ms]/); return m[1] * 60 + m[2] }
        FNR == 2 { total += (FILENAME ~ /after$/ ? 1 : -1) * (s($1) + s($2)) }
        END { printf "%.3f", total }' "$tmp/before" "$tmp/after"
}

echo "archive: ratios ours / peer, median of $turns turns" >&2
# One line per ratio, as bench/compare reads them: WORK, ITEM, RATIO, GOAL.
row() { printf '%s\t%s\t%s\t%s\n' "$@"; }

# Decoding in process: the bench's own turns.
"$bench" --turns="$turns" --seconds=0.3 text="$tmp/text" x86="$tmp/x86:call32" xm="$song" \
    2> /dev/null > "$tmp/decode"
while read -r _ name _ _ _ _ shareLib shareZlib; do
    row "decode MB/s, share of libdeflate" "$name" "$shareLib" ">=0.80"
    row "decode MB/s vs zlib inflate" "$name" "$shareZlib" ">=1.5"
done < "$tmp/decode"

# Packing and extraction of the 20 MB sample, the programs by turns.
packRatios=() oneRatios=() sizes=() extractRatios=()
for ((t = 0; t < turns; t++)); do
    ours=$(cpu "$imp" pack -o "$tmp/sample.imp" "$tmp/sample")
    one=$(cpu "$imp" pack --threads 1 -o "$tmp/one.imp" "$tmp/sample")
    theirs=$(cpu sh -c "gzip -9 -c '$tmp/sample' > '$tmp/sample.gz'")
    packRatios+=("$(ratio "$ours" "$theirs")")
    oneRatios+=("$(ratio "$one" "$theirs")")
    sizes+=("$(ratio "$(stat -c %s "$tmp/sample.imp")" "$(stat -c %s "$tmp/sample.gz")")")
    ours=$(cpu "$imp" x "$tmp/sample.imp" -o "$tmp/out")
    if ! cmp -s "$tmp/out" "$tmp/sample"; then
        echo "compare-archive.sh: the archive does not extract to the sample" >&2
        exit 1
    fi
    theirs=$(cpu sh -c "gzip -dc '$tmp/sample.gz' > '$tmp/out'")
    extractRatios+=("$(ratio "$ours" "$theirs")")
done
x=$(printf '%s\n' "${extractRatios[@]}" | median)
row "zavex-imp x, process CPU vs gzip -dc" "/usr/bin 20 MB" "$x" "<=0.6"
p=$(printf '%s\n' "${packRatios[@]}" | median)
row "pack (default), CPU vs gzip -9" "/usr/bin 20 MB" "$p" "<=1.0"
o=$(printf '%s\n' "${oneRatios[@]}" | median)
row "pack (one thread), CPU vs gzip -9" "/usr/bin 20 MB" "$o" "-"
s=$(printf '%s\n' "${sizes[@]}" | median)
row "pack (default), size vs gzip -9" "/usr/bin 20 MB" "$s" "<=0.82"
