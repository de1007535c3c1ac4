#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compare the XM player with xmp and openmpt123 on real songs.

  bench/xm/compare.py [--build DIR] [--seconds S] [--speed | --speed-only] [SONG ...]

For every song it prints the length of one pass as each player measures it
and how alike the loudness envelopes of the three renders are (Pearson
correlation of the 50 ms RMS levels in dB, and the mean level difference), so
that gross differences (a wrong tempo, a missing effect, a silent channel)
show. With --speed it also renders each song several times with each player
and prints seconds of audio per second of CPU, side by side with
`xmp -i linear` and `openmpt123`, and the ratios; --speed-only skips the
loudness comparison.

Without SONG arguments it takes the XM files of Debian's powermanga-data and
fb-music-high. The peers run as black boxes: apt-get install xmp openmpt123.
"""

import argparse
import array
import glob
import math
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import wave

DEFAULT_SONGS = sorted(glob.glob("/usr/share/games/powermanga/sounds/*.zik")) + sorted(
    glob.glob("/usr/share/games/frozen-bubble/snd/*.xm"))
RATE = 44100
WINDOW = RATE // 20  # 50 ms


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=False, **kw)


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(cmd):
    """Runs cmd; returns (CPU seconds of the child, completed process)."""
    before = child_cpu()
    done = run(cmd)
    return child_cpu() - before, done


# --- pass lengths -----------------------------------------------------------

def ours_length(tool, song):
    done = run([tool, "info", "--length", song])
    try:
        return float(done.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def xmp_length(song):
    done = run(["xmp", "--load-only", "--norc", song])
    m = re.search(r"Duration\s*:\s*(?:(\d+)h)?(?:(\d+)min)?(\d+)s", done.stdout)
    if not m:
        return None
    h, mi, s = (int(g) if g else 0 for g in m.groups())
    return h * 3600 + mi * 60 + s


def openmpt_length(song):
    done = run(["openmpt123", "--info", song])
    m = re.search(r"Duration\.*:\s*(?:(\d+):)?(\d+):(\d+(?:\.\d+)?)", done.stdout)
    if not m:
        return None
    h = int(m.group(1)) if m.group(1) else 0
    return h * 3600 + int(m.group(2)) * 60 + float(m.group(3))


# --- renders ----------------------------------------------------------------

def render_ours(tool, song, seconds, out):
    return [tool, "render", song, "-o", out, "--seconds", "%.3f" % seconds, "--rate", str(RATE)]


def render_xmp(song, seconds, out):
    return ["xmp", "--norc", "-q", "-i", "linear", "-f", str(RATE), "-t",
            str(int(math.ceil(seconds))), "-o", out, song]


def render_openmpt(song, seconds, out):
    return ["openmpt123", "--quiet", "--batch", "--no-float", "--samplerate", str(RATE),
            "--end-time", "%.3f" % seconds, "--force", "-o", out, song]


def levels(path, seconds):
    """RMS level in dB of each 50 ms window of the mono mix."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise ValueError("%s: not 16-bit stereo" % path)
        frames = min(w.getnframes(), int(seconds * w.getframerate()))
        data = array.array("h")
        data.frombytes(w.readframes(frames))
    if sys.byteorder == "big":
        data.byteswap()
    out = []
    for start in range(0, len(data) - 2 * WINDOW + 1, 2 * WINDOW):
        chunk = data[start:start + 2 * WINDOW]
        total = 0.0
        for i in range(0, len(chunk), 2):
            m = (chunk[i] + chunk[i + 1]) * 0.5
            total += m * m
        out.append(20.0 * math.log10(math.sqrt(total / WINDOW) + 1.0))
    return out


def similarity(a, b):
    """Pearson correlation of two level curves and their mean difference (a - b)."""
    n = min(len(a), len(b))
    if n < 2:
        return None, None
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    corr = cov / math.sqrt(va * vb) if va > 0 and vb > 0 else None
    return corr, ma - mb


def progress(text):
    """One status line on stderr, overwritten by the next."""
    if sys.stderr.isatty():
        sys.stderr.write("\r\033[K" + text)
        sys.stderr.flush()


def fmt(value, form="%.3f"):
    return "-" if value is None else form % value


def compare(tool, songs, cap, work):
    print("one pass (s) and loudness envelope similarity over the first min(pass, %g s)" % cap)
    print("%-28s %9s %9s %9s   %-15s %-15s %-15s" % (
        "song", "ours", "xmp", "openmpt", "ours~xmp", "ours~openmpt", "xmp~openmpt"))
    print("%-28s %9s %9s %9s   %-15s %-15s %-15s" % (
        "", "", "", "", "corr / dB", "corr / dB", "corr / dB"))
    for index, song in enumerate(songs):
        name = os.path.basename(song)
        progress("comparing %d/%d: %s" % (index + 1, len(songs), name))
        copy = os.path.join(work, "song.xm")
        shutil.copyfile(song, copy)
        lengths = (ours_length(tool, copy), xmp_length(copy), openmpt_length(copy))
        seconds = min(cap, lengths[0] or cap)
        curves = {}
        for who, cmd in (("ours", render_ours(tool, copy, seconds, os.path.join(work, "ours.wav"))),
                         ("xmp", render_xmp(copy, seconds, os.path.join(work, "xmp.wav"))),
                         ("openmpt", render_openmpt(copy, seconds,
                                                    os.path.join(work, "openmpt.wav")))):
            done = run(cmd)
            path = os.path.join(work, who + ".wav")
            if done.returncode != 0 or not os.path.exists(path):
                print("  %s failed on %s: %s" % (who, name, done.stdout.strip()[-200:]))
                continue
            curves[who] = levels(path, seconds)
            os.remove(path)
        cells = []
        for a, b in (("ours", "xmp"), ("ours", "openmpt"), ("xmp", "openmpt")):
            if a in curves and b in curves:
                corr, diff = similarity(curves[a], curves[b])
                cells.append("%s / %s" % (fmt(corr), fmt(diff, "%+.1f")))
            else:
                cells.append("-")
        print("%-28s %9s %9s %9s   %-15s %-15s %-15s" % (
            name[:28], fmt(lengths[0]), fmt(lengths[1], "%.0f"), fmt(lengths[2]), *cells))
    print("corr: 1.000 is the same loudness shape; dB: mean level of the first minus the second")


def speed(tool, songs, cap, work, repeats):
    print()
    print("render speed: seconds of audio per second of CPU (best of %d), %d Hz" % (repeats, RATE))
    print("%-28s %7s %9s %9s %9s %9s %9s" % (
        "song", "audio s", "ours", "xmp", "openmpt", "ours/xmp", "ours/mpt"))
    totals = {"ours": 0.0, "xmp": 0.0, "openmpt": 0.0}
    audio_total = 0.0
    for index, song in enumerate(songs):
        name = os.path.basename(song)
        progress("timing %d/%d: %s" % (index + 1, len(songs), name))
        copy = os.path.join(work, "song.xm")
        shutil.copyfile(song, copy)
        seconds = min(cap, ours_length(tool, copy) or cap)
        out = os.path.join(work, "speed.wav")
        best = {}
        for who, cmd in (("ours", render_ours(tool, copy, seconds, out)),
                         ("xmp", render_xmp(copy, seconds, out)),
                         ("openmpt", render_openmpt(copy, seconds, out))):
            cpu = []
            for _ in range(repeats):
                used, done = timed(cmd)
                if done.returncode == 0:
                    cpu.append(used)
            best[who] = min(cpu) if cpu else None
        if os.path.exists(out):
            os.remove(out)
        rates = {k: (seconds / v if v else None) for k, v in best.items()}
        for k, v in best.items():
            if v:
                totals[k] += v
        audio_total += seconds
        ratio_xmp = rates["ours"] / rates["xmp"] if rates["ours"] and rates["xmp"] else None
        ratio_mpt = (rates["ours"] / rates["openmpt"]
                     if rates["ours"] and rates["openmpt"] else None)
        print("%-28s %7.1f %9s %9s %9s %9s %9s" % (
            name[:28], seconds, fmt(rates["ours"], "%.0f"), fmt(rates["xmp"], "%.0f"),
            fmt(rates["openmpt"], "%.0f"), fmt(ratio_xmp, "%.2f"), fmt(ratio_mpt, "%.2f")))
    if all(totals.values()):
        r = {k: audio_total / v for k, v in totals.items()}
        print("%-28s %7.1f %9.0f %9.0f %9.0f %9.2f %9.2f" % (
            "all songs", audio_total, r["ours"], r["xmp"], r["openmpt"], r["ours"] / r["xmp"],
            r["ours"] / r["openmpt"]))
    print("ours/xmp above 1.00: faster than xmp -i linear (CPU time includes loading and "
          "writing the WAV file for every player)")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "..", "build"),
                        help="build directory that holds tools/xm/zavex-xm")
    parser.add_argument("--seconds", type=float, default=120.0,
                        help="longest stretch of a song to render (default 120)")
    parser.add_argument("--speed", action="store_true", help="also measure render speed")
    parser.add_argument("--speed-only", action="store_true",
                        help="measure render speed only, without the loudness comparison")
    parser.add_argument("--repeats", type=int, default=3, help="renders per player for --speed")
    parser.add_argument("--version", action="version", version="compare.py 1")
    parser.add_argument("songs", nargs="*")
    args = parser.parse_args()

    tool = os.path.join(args.build, "tools", "xm", "zavex-xm")
    if not os.access(tool, os.X_OK):
        sys.exit("compare.py: no zavex-xm at %s (build it, or give --build)" % tool)
    for peer in ("xmp", "openmpt123"):
        if shutil.which(peer) is None:
            sys.exit("compare.py: %s is not installed (apt-get install xmp openmpt123)" % peer)
    songs = args.songs or DEFAULT_SONGS
    if not songs:
        sys.exit("compare.py: no songs given and none found "
                 "(apt-get install powermanga-data fb-music-high)")
    for song in songs:
        if not os.path.isfile(song):
            sys.exit("compare.py: no such song: %s" % song)
    with tempfile.TemporaryDirectory(prefix="zavex-xm-compare-") as work:
        started = time.time()
        if not args.speed_only:
            compare(tool, songs, args.seconds, work)
        if args.speed or args.speed_only:
            speed(tool, songs, args.seconds, work, args.repeats)
        progress("")
        print("(%.0f s)" % (time.time() - started), file=sys.stderr)


if __name__ == "__main__":
    main()
