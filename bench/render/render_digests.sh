#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders a dozen songs at three output rates with zavex-xm render and prints
# one SHA-256 digest per render, so that a change to the mixer, the replay or
# the player's structure can be shown to leave every sample as it was:
#
#   bench/render/render_digests.sh BUILD | diff bench/render/digests.txt -
#
# digests.txt holds the renders as they were before the player became a value.
# Or, around any other change:
#
#   bench/render/render_digests.sh BUILD > before.txt
#   ... change ...
#   bench/render/render_digests.sh BUILD > after.txt && diff before.txt after.txt
#
# The songs: the built-in song, variants of its score (other frequency table,
# another tempo, single channels), and the fuzz seeds that touch every effect.
set -euo pipefail

build=${1:?usage: render_digests.sh BUILD}
build=$(cd "$build" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
xm="$build/tools/xm/zavex-xm"
song="$build/tools/song/zavex-song"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fuzz seeds come from the shared test song builder (header only).
${CXX:-c++} -std=c++20 -O1 -I"$source" -o "$work/seeds" "$source/fuzz/xm/make_seeds.cpp"
"$work/seeds" "$work"

score="$source/resources/song.score"
"$song" compile "$score" -o "$work/builtin.xm" >/dev/null
sed 's/^frequencies linear/frequencies amiga/' "$score" >"$work/amiga.score"
"$song" compile "$work/amiga.score" -o "$work/builtin-amiga.xm" >/dev/null
# The score sets its tempo in its first rows (F06, F62).
sed 's/ F06 / F05 /g; s/ F62 / F8D /g' "$score" >"$work/fast.score"
"$song" compile "$work/fast.score" -o "$work/builtin-fast.xm" >/dev/null
for channel in 1 2 4 6 9 11; do
    "$song" compile "$score" --solo "$channel" -o "$work/solo$channel.xm" >/dev/null
done

songs="builtin builtin-amiga builtin-fast solo1 solo2 solo4 solo6 solo9 solo11 linear amiga small"
for name in $songs; do
    for rate in 22050 44100 48000; do
        case $name in
            # The seeds are short; two loops through each reach their restart.
            linear | amiga | small) length=(--loops 2) ;;
            *) length=(--seconds 40) ;;
        esac
        "$xm" render "$work/$name.xm" -o "$work/out.wav" --rate "$rate" "${length[@]}" >/dev/null 2>&1
        printf '%s %s %s\n' "$(sha256sum <"$work/out.wav" | cut -c1-64)" "$rate" "$name"
    done
done
