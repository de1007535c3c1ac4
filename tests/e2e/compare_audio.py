#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares what the viewer played (raw 16-bit stereo from SDL's disk audio
driver) with an offline render of the same song (a 16-bit WAV). The ring the
device loops over starts silent and the song starts at a block the mixer
thread fills after it, so both are lined up at their first sound. What was
played may end on silence that the sound driver added after the stream
stopped (Wine's ALSA driver pads the device with a period of it); that tail
is not compared.

usage: compare_audio.py PLAYED.raw RENDER.wav MIN-SECONDS
"""
import array
import sys


def first_sound(samples):
    for i, s in enumerate(samples):
        if s != 0:
            return i - i % 2  # the start of its frame
    return -1


def end_of_sound(samples):
    for i in range(len(samples) - 1, -1, -1):
        if samples[i] != 0:
            return i - i % 2 + 2  # the end of its frame
    return 0


def main():
    played_path, render_path, min_seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    played = array.array("h", open(played_path, "rb").read())
    render = array.array("h", open(render_path, "rb").read()[44:])
    p, r = first_sound(played), first_sound(render)
    if p < 0:
        print("compare_audio.py: the viewer played only silence")
        return 1
    silent_lead = p // 2
    n = min(end_of_sound(played) - p, len(render) - r)
    differing = sum(1 for i in range(n) if played[p + i] != render[r + i])
    print("silent lead %d frames (%.2f s), compared %d frames (%.2f s), %d samples differ"
          % (silent_lead, silent_lead / 44100, n // 2, n / 2 / 44100, differing))
    if silent_lead < 88400:  # 100 blocks of 884 frames: the 1000 ms ring
        print("compare_audio.py: sound before the ring's first silent lap ended")
        return 1
    if n / 2 / 44100 < min_seconds:
        print("compare_audio.py: too little played to compare")
        return 1
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
