#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How close the viewer's player comes to xmp on converted modules.

For each module: zavex-xm convert writes it as XM, zavex-xm render plays
that (one pass), xmp plays the original (once, linear interpolation); both
are cut into 50 ms windows, and the RMS envelopes of the two are compared
over the time both play (Pearson correlation). The RMS is taken over both
channels together rather than over a mono mix: IT surround channels play
in opposite phase on the two sides, which a mono mix would cancel. 1.0 means
the loudness moves alike: the same notes at the same times with the same
volumes; rhythm, note lengths and volume effects all show in it.

With --viewer VIEWER, each module also goes into a copy of that built
viewer through zavex-nfo make --song, which must take it.

Usage: bench/convert/compare_modules.py BUILD MODULE... [--viewer VIEWER] [--markdown OUT.md]
(scripts/deps --bench installs xmp and the Debian packages with real
modules: tecnoballz-data for MOD, pingus-data for IT and S3M.)
"""
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop  # C speed for the RMS; numpy is not needed
import math
import os
import subprocess
import sys
import tempfile
import wave

WINDOW_SECONDS = 0.05
RATE = 44100


def envelope(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, path
        channels = w.getnchannels()
        frames = w.readframes(w.getnframes())
    step = int(RATE * WINDOW_SECONDS) * 2 * channels
    return [audioop.rms(frames[i:i + step], 2) for i in range(0, len(frames) - step + 1, step)]


def pearson(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    if n < 2:
        return float("nan")
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    return cov / math.sqrt(va * vb) if va > 0 and vb > 0 else float("nan")


def make_viewer(build, viewer, module, work):
    tool = os.path.join(build, "tools/nfo/zavex-nfo")
    out = os.path.join(work, "viewer")
    made = subprocess.run([tool, "make", "--from", viewer, "--song", module, "-o", out],
                          capture_output=True, text=True)
    ok = made.returncode == 0 and os.access(out, os.X_OK)
    if os.path.exists(out):
        os.remove(out)
    return "yes" if ok else "no: " + made.stderr.strip()


def compare(build, module, work):
    tool = os.path.join(build, "tools/xm/zavex-xm")
    name = os.path.basename(module)
    xm = os.path.join(work, name + ".xm")
    ours = os.path.join(work, name + ".ours.wav")
    theirs = os.path.join(work, name + ".xmp.wav")
    convert = subprocess.run([tool, "convert", module, "-o", xm], capture_output=True, text=True)
    if convert.returncode != 0:
        return {"name": name, "error": convert.stderr.strip()}
    warnings = [line.split(": ", 2)[-1] for line in convert.stderr.splitlines()]
    subprocess.run([tool, "render", xm, "-o", ours, "--rate", str(RATE)], check=True,
                   capture_output=True)
    subprocess.run(["xmp", "--norc", "-q", "-i", "linear", "-f", str(RATE), "-d", "wav", "-o",
                    theirs, module], check=True, capture_output=True)
    a, b = envelope(ours), envelope(theirs)
    return {"name": name, "r": pearson(a, b), "ours": len(a) * WINDOW_SECONDS,
            "xmp": len(b) * WINDOW_SECONDS, "warnings": warnings}


def main():
    args = sys.argv[1:]
    options = {}
    for name in ("--markdown", "--viewer"):
        if name in args:
            i = args.index(name)
            options[name] = args[i + 1]
            del args[i:i + 2]
    markdown = options.get("--markdown")
    if len(args) < 2:
        sys.exit(__doc__)
    build, modules = args[0], args[1:]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for module in modules:
            result = compare(build, module, work)
            if "--viewer" in options:
                result["made"] = make_viewer(build, options["--viewer"], module, work)
            rows.append(result)
            if "error" in result:
                print(f"{result['name']:40} conversion failed: {result['error']}")
            else:
                print(f"{result['name']:40} r = {result['r']:.3f}  ours {result['ours']:6.1f} s"
                      f"  xmp {result['xmp']:6.1f} s  warnings: {len(result['warnings'])}"
                      + (f"  viewer made: {result['made']}" if "made" in result else ""))
            sys.stdout.flush()
    good = [r for r in rows if "r" in r and r["r"] >= 0.9]
    print(f"{len(good)} of {len(rows)} at 0.9 or above")
    if markdown:
        with open(markdown, "w") as out:
            out.write("| module | correlation | ours (s) | xmp (s) | warnings |\n")
            out.write("|---|---|---|---|---|\n")
            for r in rows:
                if "error" in r:
                    out.write(f"| {r['name']} | failed | | | {r['error']} |\n")
                else:
                    out.write(f"| {r['name']} | {r['r']:.3f} | {r['ours']:.1f} | {r['xmp']:.1f}"
                              f" | {len(r['warnings'])} |\n")
    return 0 if len(good) * 2 > len(rows) else 1


if __name__ == "__main__":
    sys.exit(main())
