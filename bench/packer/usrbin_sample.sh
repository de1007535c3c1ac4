#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Packing speed and size on a sample of this machine's programs: the first
# BYTES (default 60 MB) of the regular files of /usr/bin, in name order,
# concatenated. Packs the sample at the default effort, --fast and --best
# with each zavex-imp given, checks that each archive extracts to the very
# same bytes, and prints a Markdown table: archive size, processor time
# (user + system, all threads), wall time and MB of input per second of each
# (the run with the least processor time of RUNS runs, so that other work on
# the machine counts as little as possible), and the load average before
# the run (the packer codes blocks on every core, so wall time is what a
# user waits, but only on a machine nobody else keeps busy).
#
# usage: bench/packer/usrbin_sample.sh [-n RUNS] [-b BYTES] [-k SAMPLE] [-g] IMP...
#   IMP     zavex-imp programs to compare (for example an older build and this one)
#   -k FILE keep (or reuse) the sample in FILE
#   -g      also time gzip -9 on the sample, taking its turn with the default
#           effort's runs: a yardstick for how fast the machine was at the time
set -uo pipefail
runs=1
bytes=60000000
keep=
gzip=
while getopts "n:b:k:g" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    b) bytes=$OPTARG ;;
    k) keep=$OPTARG ;;
    g) gzip=1 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
    echo "usage: $0 [-n RUNS] [-b BYTES] [-k SAMPLE] IMP..." >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "usrbin_sample.sh: needs GNU time (/usr/bin/time) for processor time" >&2
    exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sample=${keep:-$tmp/sample}
if [ ! -s "$sample" ]; then
    find /usr/bin -maxdepth 1 -type f -print0 | LC_ALL=C sort -z | xargs -0 cat 2>/dev/null |
        head -c "$bytes" > "$sample"
fi
size=$(stat -c %s "$sample")
echo "sample: $size bytes of /usr/bin; best of $runs run(s)"
echo
echo "| program | effort | archive bytes | ratio | cpu s | wall s | MB/s cpu | MB/s wall | load | extracts |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|"
fails=0
# The programs take turns run by run, so that a machine whose speed drifts
# (a virtual machine's host) slows them alike.
declare -A best wall load
for mode in default --fast --best; do
    opt=$mode
    [ "$mode" = default ] && opt=
    for ((r = 0; r < runs; r++)); do
        for i in $(seq 0 $(($# - 1))); do
            imp=${@:$((i + 1)):1}
            [ "${best[$i$mode]:-}" = FAILED ] && continue
            l=$(cut -d' ' -f1 /proc/loadavg)
            if ! /usr/bin/time -f "%U %S %e" -o "$tmp/time" "$imp" pack $opt -o "$tmp/a$i.imp" "$sample" \
                2>/dev/null; then
                best[$i$mode]=FAILED
                continue
            fi
            s=$(awk '{ print $1 + $2 }' "$tmp/time")
            b=${best[$i$mode]:-}
            if [ -z "$b" ] || awk -v a="$s" -v b="$b" 'BEGIN { exit !(a < b) }'; then
                best[$i$mode]=$s
                wall[$i$mode]=$(awk '{ print $3 }' "$tmp/time")
                load[$i$mode]=$l
            fi
        done
        if [ -n "$gzip" ] && [ "$mode" = default ]; then
            /usr/bin/time -f "%U %S %e" -o "$tmp/time" gzip -9 -c "$sample" > "$tmp/a.gz"
            s=$(awk '{ print $1 + $2 }' "$tmp/time")
            if [ -z "${gzipBest:-}" ] || awk -v a="$s" -v b="$gzipBest" 'BEGIN { exit !(a < b) }'; then
                gzipBest=$s
                gzipWall=$(awk '{ print $3 }' "$tmp/time")
            fi
        fi
    done
    if [ -n "$gzip" ] && [ "$mode" = default ]; then
        packed=$(stat -c %s "$tmp/a.gz")
        printf "| gzip -9 | | %d | %.4f | %.2f | %.2f | %.2f | %.2f | | |\n" "$packed" \
            "$(awk -v a="$packed" -v b="$size" 'BEGIN { print a / b }')" "$gzipBest" "$gzipWall" \
            "$(awk -v b="$size" -v s="$gzipBest" 'BEGIN { print (s > 0 ? b / 1e6 / s : 0) }')" \
            "$(awk -v b="$size" -v s="$gzipWall" 'BEGIN { print (s > 0 ? b / 1e6 / s : 0) }')"
    fi
    for i in $(seq 0 $(($# - 1))); do
        imp=${@:$((i + 1)):1}
        if [ "${best[$i$mode]}" = FAILED ]; then
            echo "| $imp | $mode | pack FAILED | | | | | | | |"
            fails=$((fails + 1))
            continue
        fi
        packed=$(stat -c %s "$tmp/a$i.imp")
        ok=ok
        if ! "$imp" x "$tmp/a$i.imp" -o "$tmp/out" >/dev/null 2>&1 || ! cmp -s "$tmp/out" "$sample"; then
            ok=FAILED
            fails=$((fails + 1))
        fi
        rm -f "$tmp/out"
        b=${best[$i$mode]}
        w=${wall[$i$mode]}
        printf "| %s | %s | %d | %.4f | %.2f | %.2f | %.2f | %.2f | %s | %s |\n" "$imp" "$mode" \
            "$packed" "$(awk -v a="$packed" -v b="$size" 'BEGIN { print a / b }')" "$b" "$w" \
            "$(awk -v b="$size" -v s="$b" 'BEGIN { print (s > 0 ? b / 1e6 / s : 0) }')" \
            "$(awk -v b="$size" -v s="$w" 'BEGIN { print (s > 0 ? b / 1e6 / s : 0) }')" \
            "${load[$i$mode]}" "$ok"
    done
done
[ "$fails" -eq 0 ]
