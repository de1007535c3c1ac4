#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The viewer's song beside xmp and openmpt123, whole and channel by channel.

  bench/song/compare.py [--build DIR] [SCORE]

Compiles the score (default resources/song.score) with the build's
zavex-song and prints: the length of one pass as the score, our player, xmp
and openmpt123 count it; how alike the loudness envelopes of the three
renders are (Pearson correlation of the 50 ms RMS levels in dB, as
bench/xm/compare.py measures it); our level in each section; and each channel
alone: its level and the same similarity. The peers run as black boxes:
apt-get install xmp openmpt123 (scripts/deps --bench).
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "xm"))
import compare  # noqa: E402  (bench/xm/compare.py: renders, levels, similarity)


def sox_rms(path, start=None, length=None):
    cmd = ["sox", path, "-n"]
    if start is not None:
        cmd += ["trim", "%.3f" % start, "%.3f" % length]
    done = subprocess.run(cmd + ["stats"], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                          text=True, check=False)
    for line in done.stderr.splitlines():
        if line.startswith("RMS lev dB"):
            return float(line.split()[3])
    return None


def renders(tool, song, seconds, work):
    curves = {}
    paths = {}
    for who, cmd in (("ours", compare.render_ours(tool, song, seconds,
                                                  os.path.join(work, "ours.wav"))),
                     ("xmp", compare.render_xmp(song, seconds, os.path.join(work, "xmp.wav"))),
                     ("openmpt", compare.render_openmpt(song, seconds,
                                                        os.path.join(work, "openmpt.wav")))):
        path = os.path.join(work, who + ".wav")
        done = compare.run(cmd)
        if done.returncode != 0 or not os.path.exists(path):
            print("  %s failed: %s" % (who, done.stdout.strip()[-200:]))
            continue
        curves[who] = compare.levels(path, seconds)
        paths[who] = path
    cells = []
    for a, b in (("ours", "xmp"), ("ours", "openmpt"), ("xmp", "openmpt")):
        if a in curves and b in curves:
            corr, diff = compare.similarity(curves[a], curves[b])
            cells.append("%s / %s" % (compare.fmt(corr), compare.fmt(diff, "%+.1f")))
        else:
            cells.append("-")
    return paths, cells


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--version", action="version", version="compare.py 1")
    parser.add_argument("score", nargs="?",
                        default=os.path.join(HERE, "..", "..", "resources", "song.score"))
    args = parser.parse_args()
    song_tool = os.path.join(args.build, "tools", "song", "zavex-song")
    xm_tool = os.path.join(args.build, "tools", "xm", "zavex-xm")
    for tool in (song_tool, xm_tool):
        if not os.access(tool, os.X_OK):
            sys.exit("compare.py: no %s (build it, or give --build)" % tool)
    for peer in ("xmp", "openmpt123", "sox"):
        if shutil.which(peer) is None:
            sys.exit("compare.py: %s is not installed (scripts/deps --bench)" % peer)

    with tempfile.TemporaryDirectory(prefix="zavex-song-compare-") as work:
        song = os.path.join(work, "song.xm")
        done = compare.run([song_tool, "compile", args.score, "-o", song])
        if done.returncode != 0:
            sys.exit(done.stdout)
        lines = compare.run([song_tool, "length", "--sections", args.score]).stdout.split("\n")
        lines = [l for l in lines if l.strip()]
        promised = float(lines[-1])
        sections = [l.split(None, 2) for l in lines[:-1]]
        print("one pass (s): score %.3f, ours %s, xmp %s, openmpt %s" % (
            promised, compare.fmt(compare.ours_length(xm_tool, song)),
            compare.fmt(compare.xmp_length(song), "%.0f"),
            compare.fmt(compare.openmpt_length(song))))

        paths, cells = renders(xm_tool, song, promised, work)
        print("loudness envelope similarity, corr / mean dB difference:")
        print("  whole song      ours~xmp %-15s ours~openmpt %-15s xmp~openmpt %s" % tuple(cells))
        print("  level: RMS %.2f dBFS over the pass" % sox_rms(paths["ours"]))
        print("levels per section (ours):")
        for i, (start, position, name) in enumerate(sections):
            begin = float(start)
            end = float(sections[i + 1][0]) if i + 1 < len(sections) else promised
            print("  %7.3f s  %2s %-22s %6.2f dBFS" % (
                begin, position, name, sox_rms(paths["ours"], begin, end - begin)))

        channels = int(next(l.split()[1] for l in open(args.score)
                            if l.split()[:1] == ["channels"]))
        print("each channel alone: RMS (ours) and similarity")
        for c in range(1, channels + 1):
            solo = os.path.join(work, "solo.xm")
            compare.run([song_tool, "compile", args.score, "-o", solo, "--solo", str(c)])
            paths, cells = renders(xm_tool, solo, promised, work)
            print("  channel %2d  %7.2f dBFS  ours~xmp %-15s ours~openmpt %-15s xmp~openmpt %s"
                  % (c, sox_rms(paths["ours"]), *cells))


if __name__ == "__main__":
    main()
