#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The viewer as it ships (stripped) stays within its size budget. On a
# failure it prints the section sizes, to show where the bytes went.
# Usage: viewer_size.sh STRIP OBJDUMP VIEWER.exe LIMIT-BYTES SCRATCH-DIR
set -euo pipefail
strip=$1 objdump=$2 viewer=$3 limit=$4 scratch=$5
mkdir -p "$scratch"
stripped=$scratch/zavex-nfo-viewer-stripped.exe
"$strip" -o "$stripped" "$viewer"
size=$(stat -c %s "$stripped")
if [ "$size" -gt "$limit" ]; then
    echo "FAILED: the stripped viewer is $size bytes, over the $limit allowed"
    "$objdump" -h "$stripped"
    exit 1
fi
echo "stripped viewer: $size bytes (at most $limit)"
