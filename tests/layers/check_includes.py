#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Holds every #include of the libraries to the layer table of ARCHITECTURE.md.

The table's rows name a folder in backquotes in the first cell and the folders
it may include, in backquotes, in the last cell. A file of a folder in the
table may include its own folder and the folders its row names; any other
folder of the project it includes is an arrow that runs the wrong way.
Standard and system headers (angle brackets) are not the table's business.

    check_includes.py SOURCE_ROOT
"""

import pathlib
import re
import sys

TABLE_START = "<!-- layers -->"
TABLE_END = "<!-- /layers -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)
FOLDER = re.compile(r"`([a-z_]+)/`")


def read_table(text):
    if TABLE_START not in text or TABLE_END not in text:
        raise SystemExit("ARCHITECTURE.md has no layer table between "
                         f"{TABLE_START} and {TABLE_END}")
    body = text.split(TABLE_START, 1)[1].split(TABLE_END, 1)[0]
    table = {}
    for line in body.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2:
            continue
        folders = FOLDER.findall(cells[0])
        if len(folders) != 1:
            continue
        table[folders[0]] = set(FOLDER.findall(cells[-1]))
    if not table:
        raise SystemExit("the layer table of ARCHITECTURE.md names no folder")
    return table


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    table = read_table((root / "ARCHITECTURE.md").read_text(encoding="utf-8"))
    project = {p.name for p in root.iterdir() if p.is_dir() and not p.name.startswith(".")}
    wrong = []
    checked = 0
    for folder, allowed in sorted(table.items()):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c", ".inc"):
                continue
            checked += 1
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                if target == folder or target in allowed or target not in project:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                wrong.append(f"{path.relative_to(root)}:{line}: {folder}/ includes "
                             f"{target}/, which its row of the layer table does not allow")
    for message in wrong:
        print(message)
    if wrong:
        print(f"{len(wrong)} include(s) against the layer table", file=sys.stderr)
        return 1
    print(f"{checked} files of {len(table)} folders include only downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
