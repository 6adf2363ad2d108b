#!/usr/bin/env python3
"""Writes the README's table of keys from the program's command table.

    scripts/readme-keys.py           rewrites the table between the markers in README.md
    scripts/readme-keys.py --check   exits 1 (and says why) when README.md's table is not the current one

The table lists every command of src/ui/common/commands.inc that has a key, in menu order, with the
menu path a user clicks (the letters' ampersands taken out).
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "src/ui/common/commands.inc"
README = ROOT / "README.md"
BEGIN = "<!-- keys: made by scripts/readme-keys.py from the command table -->"
END = "<!-- keys: end -->"

ROW = re.compile(r'^\s*(MENU|MENUG|CMD|SEP)\((.*)\),?\s*$')
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def caption(text):
    # "&&" is a shown ampersand, a single "&" marks the letter.
    return text.replace("&&", "\0").replace("&", "").replace("\0", "&").rstrip(".").rstrip()


def rows():
    menus = {}
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        m = ROW.match(line)
        if not m:
            continue
        kind = m.group(1)
        fields = STRING.findall(m.group(2))
        if kind == "SEP":
            continue
        name, parent, text = fields[0], fields[1], fields[2]
        path = (menus.get(parent, "") + " > " if parent else "") + caption(text)
        if kind in ("MENU", "MENUG"):
            menus[name] = path
            continue
        key = fields[3]
        if key:
            yield key, path


def table():
    lines = [BEGIN, "", "| key | command |", "|---|---|"]
    lines += [f"| {key} | {path} |" for key, path in rows()]
    lines += ["", END]
    return "\n".join(lines)


def main():
    text = README.read_text(encoding="utf-8")
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        print(f"README.md has no table markers ({BEGIN!r} ... {END!r})", file=sys.stderr)
        return 1
    current = text[start:end + len(END)]
    wanted = table()
    if "--check" in sys.argv[1:]:
        if current != wanted:
            print("README.md's table of keys is not the command table's: run scripts/readme-keys.py",
                  file=sys.stderr)
            return 1
        return 0
    README.write_text(text[:start] + wanted + text[end + len(END):], encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
