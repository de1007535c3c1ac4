#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Finds the XM song a built viewer carries: tries every IMP archive header in
the executable's bytes with zavex-imp and keeps the member that is an XM file.

usage: embedded_song.py VIEWER ZAVEX-IMP OUT.xm
"""
import os
import subprocess
import sys
import tempfile


def main():
    viewer, imp_tool, out = sys.argv[1:4]
    data = open(viewer, "rb").read()
    with tempfile.TemporaryDirectory() as work:
        start = 0
        while True:
            at = data.find(b"IMP\n", start)
            if at < 0:
                break
            start = at + 1
            archive = os.path.join(work, "candidate.imp")
            member = os.path.join(work, "member")
            with open(archive, "wb") as f:
                f.write(data[at:])
            result = subprocess.run([imp_tool, "x", archive, "-o", member],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if result.returncode != 0 or not os.path.exists(member):
                continue
            content = open(member, "rb").read()
            if content.startswith(b"Extended Module: "):
                with open(out, "wb") as f:
                    f.write(content)
                return 0
    print("embedded_song.py: no XM song in " + viewer, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
