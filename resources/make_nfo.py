#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes zavex.nfo: the viewer's own NFO text, code page 437 with CR LF.

The art is drawn here in Unicode and encoded to CP437 on output, so the
committed .nfo holds the raw bytes the viewer shows."""
import sys

W = 77  # inner width between the side rails: 79 columns in all

def rail(text=""):
    return "\u2551" + text.ljust(W)[:W] + "\u2551"

def centre(text):
    return rail(text.center(W))

def box_top():    return "\u2554" + "\u2550" * W + "\u2557"
def box_split():  return "\u255f" + "\u2500" * W + "\u2562"
def box_bottom(): return "\u255a" + "\u2550" * W + "\u255d"

# Big letters Z A V E X in a five-row block font.
GLYPHS = {
    "Z": ["\u2588\u2588\u2588\u2588\u2588", "   \u2588\u2580", "  \u2588\u2580 ", " \u2588\u2580  ", "\u2588\u2588\u2588\u2588\u2588"],
    "A": [" \u2584\u2588\u2584 ", "\u2588\u2580 \u2580\u2588", "\u2588\u2588\u2588\u2588\u2588", "\u2588   \u2588", "\u2588   \u2588"],
    "V": ["\u2588   \u2588", "\u2588   \u2588", "\u2580\u2588 \u2588\u2580", " \u2588\u2584\u2588 ", "  \u2580  "],
    "E": ["\u2588\u2588\u2588\u2588\u2588", "\u2588    ", "\u2588\u2588\u2588\u2588 ", "\u2588    ", "\u2588\u2588\u2588\u2588\u2588"],
    "X": ["\u2588   \u2588", "\u2580\u2588 \u2588\u2580", " \u2580\u2588\u2580 ", "\u2584\u2588 \u2588\u2584", "\u2588   \u2588"],
    " ": ["   "] * 5,
}

def banner(word):
    rows = []
    for r in range(5):
        rows.append("  ".join(GLYPHS[c][r] for c in word))
    return rows

def shade_bar(width):
    ramp = "\u2591\u2592\u2593\u2588\u2593\u2592\u2591 "
    return (ramp * (width // len(ramp) + 1))[:width]

lines = []
lines.append(shade_bar(79))
lines.append(box_top())
lines.append(rail())
for row in banner("ZAVEX"):
    lines.append(centre(row))
lines.append(rail())
lines.append(centre("\u2591\u2592\u2593  N F O   V I E W E R  \u2593\u2592\u2591"))
lines.append(rail())
lines.append(box_split())
lines.append(rail())

def para(title, body):
    lines.append(rail("  \u25a0 " + title))
    lines.append(rail("  " + "\u2500" * (len(title) + 2)))
    for b in body:
        lines.append(rail("    " + b))
    lines.append(rail())

para("WHAT IT IS", [
    "One program that carries everything it shows and plays: this text,",
    "packed with LZO1X into a record of its own; the skin picture behind it;",
    "the outline of its window; and a tracker song that loops while you read.",
    "It writes nothing; zavex-nfo-viewer FILE.nfo shows another text.",
])
para("WHAT YOU CAN DO", [
    "  Up ........... one line back (the first press turns the scroller)",
    "  Down ......... three lines on",
    "  Page Up ...... three lines back",
    "  Page Down .... three lines on",
    "  Pause ........ hold the text; press again to let it run",
    "  Escape ....... close the viewer",
    "  Left button .. drag the window wherever you like",
])
para("HOW IT SCROLLS", [
    "Every 50 ms the text moves by two pixels, up until its last lines are",
    "in view, then back down to the top, and so on: a slow bouncing scroller.",
    "The glyphs are stamped dark into the picture through a one-bit stencil,",
    "so the skin shows between them.",
])
lines.append(box_split())
lines.append(rail())
lines.append(centre("\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510"))
for t in ["    what is inside     ", " \u2219 NFO text, CP437      ", " \u2219 LZO1X payload record ", " \u2219 JPEG skin picture   ", " \u2219 IMP archive reader  ", " \u2219 XM replay engine    ", " \u2219 256-voice mixer     "]:
    lines.append(centre("\u2502 " + t.ljust(28) + "\u2502"))
lines.append(centre("\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518"))
lines.append(rail())
lines.append(box_split())
lines.append(rail())
para("THE WINDOW", [
    "The window has no caption and no border: it takes the outline of its",
    "skin, and two small buttons in its top-right corner close and minimize",
    "it. Grab it anywhere else with the left button to move it. The text",
    "keeps its place while the window is minimized, and the song plays on.",
    "Escape, the close button or the taskbar's Close end the program.",
])
para("THE ARCHIVE READER", [
    "The window mask and the song travel in IMP archives: LZ77 with canonical",
    "Huffman codes, a delta filter and an x86 call-address filter, unpacked",
    "by a decoder of our own into memory before they are used.",
])
para("THE PLAYER", [
    "The XM loader reads orders, patterns and instruments with envelopes and",
    "auto-vibrato. The replay engine steps the song tick by tick, both the",
    "linear and the Amiga frequency tables, and the common effect set.",
    "The mixer runs 256 voices with linear interpolation and short gain ramps",
    "into one looping buffer at 44100 Hz, 16-bit stereo.",
])
para("BRING YOUR OWN TEXT", [
    "zavex-nfo pack  MY.NFO -o RECORD      packs a text into a payload record",
    "zavex-nfo patch VIEWER MY.NFO -o OUT  a copy of the viewer with your text",
    "Texts are code page 437 with CR LF line ends, 79 columns at most.",
])
lines.append(box_split())
lines.append(rail())
# a small shaded landscape
art = [
    "                 \u2584\u2584                                   \u2584\u2588\u2588\u2584",
    "               \u2584\u2588\u2588\u2588\u2588\u2584          \u2584\u2584                 \u2584\u2588\u2588\u2588\u2588\u2588\u2588\u2584",
    "   \u2584\u2584        \u2584\u2588\u2588\u2593\u2593\u2588\u2588\u2588\u2584      \u2584\u2588\u2588\u2588\u2588\u2584     \u2584\u2584      \u2584\u2588\u2588\u2593\u2593\u2593\u2593\u2588\u2588\u2588\u2584",
    " \u2584\u2588\u2588\u2588\u2588\u2584   \u2584\u2588\u2588\u2593\u2593\u2592\u2592\u2593\u2593\u2588\u2588\u2584  \u2584\u2588\u2588\u2593\u2593\u2593\u2593\u2588\u2588\u2584 \u2584\u2588\u2588\u2588\u2588\u2584  \u2584\u2588\u2593\u2593\u2592\u2592\u2592\u2592\u2593\u2593\u2593\u2588\u2588\u2584",
    "\u2588\u2593\u2593\u2592\u2592\u2593\u2593\u2588\u2584\u2588\u2593\u2593\u2592\u2592\u2591\u2591\u2592\u2592\u2593\u2593\u2588\u2584\u2588\u2593\u2593\u2592\u2592\u2592\u2592\u2593\u2593\u2588\u2588\u2593\u2593\u2592\u2592\u2593\u2593\u2588\u2584\u2588\u2593\u2592\u2592\u2591\u2591\u2591\u2591\u2592\u2592\u2593\u2593\u2593\u2588",
    "\u2593\u2592\u2592\u2591\u2591\u2592\u2592\u2593\u2593\u2592\u2592\u2591\u2591  \u2591\u2591\u2592\u2592\u2593\u2593\u2592\u2592\u2591\u2591\u2591\u2591\u2592\u2592\u2593\u2593\u2592\u2592\u2591\u2591\u2592\u2592\u2593\u2593\u2592\u2591\u2591    \u2591\u2591\u2592\u2592\u2593",
]
for a in art:
    lines.append(rail("  " + a))
lines.append(rail("  " + "\u2580" * 73))
lines.append(rail())
lines.append(box_split())
lines.append(rail())
lines.append(centre("made from scratch, for the joy of old-school scrollers"))
lines.append(centre("\u00ab  keep the text scrolling  \u00bb"))
lines.append(rail())
lines.append(box_bottom())
lines.append(shade_bar(79)[::-1])

lines.append("")
lines.append("  Greetings to everyone who still reads the NFO before the program: to the")
lines.append("  artists of block and shade, to the trackers who loop a song in a few kB,")
lines.append("  and to whoever wrote the first scroller that bounced at the end of its text.")
lines.append("")
lines.append("                  \u2591\u2592\u2593 end of file, the scroller turns here \u2593\u2592\u2591")

for i, l in enumerate(lines):
    if len(l) > 79:
        sys.exit(f"line {i + 1} is {len(l)} columns: {l!r}")
    if "&" in l:
        sys.exit(f"line {i + 1} has an ampersand, which the viewer would take as a prefix")

data = "\r\n".join(l.rstrip() for l in lines) + "\r\n"
out = sys.argv[1] if len(sys.argv) > 1 else "zavex.nfo"
with open(out, "wb") as f:
    f.write(data.encode("cp437"))
print(f"{out}: {len(lines)} lines, {len(data)} bytes")
