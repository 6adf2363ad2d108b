#!/usr/bin/env python3
"""Writes the README's table of keys from the program's command table.

    scripts/readme-keys.py           rewrites the table between the markers in README.md
    scripts/readme-keys.py --check   exits 1 (and says why) when README.md's table is not the current one

The table lists every command of src/ui/common/commands.inc that has a key, in menu order, with the
menu path a user clicks (the letters' ampersands taken out). A second table lists the keys that no menu
item carries, from the list KEYS_WITHOUT_MENU below.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "src/ui/common/commands.inc"
README = ROOT / "README.md"
BEGIN = "<!-- keys: made by scripts/readme-keys.py from the command table -->"
END = "<!-- keys: end -->"

# Keys that no menu item carries: the program handles them where the last two fields say, and the check
# finds each marker text in its file, so that a key moved or dropped there is noticed here. Keep this
# list in step with those places.
KEYS_WITHOUT_MENU = [
    ("F9", "Preview the page in the browser used last (File > Preview chooses another)",
     "src/app/mainwindow.cpp", 'u"scPreviewInLastBrowser"_s'),
    ("Ctrl+F9", "Preview panel: show the page as it is now",
     "src/ui/preview/previewpanel.cpp", "RefreshActiveDocument();"),
    ("Shift+F9", "Preview panel: fill the window",
     "src/ui/preview/previewpanel.cpp", "ShowMode(0);"),
    ("Alt+F9 or Ctrl+Shift+F9", "Preview panel: stop loading and fold it to its toolbar",
     "src/ui/preview/previewpanel.cpp", "ShowMode(1);"),
    ("F11", "Put the keyboard back into the document",
     "src/ui/panels/panelsarea.cpp", 'u"scFocusDocument"_s'),
    ("Ctrl+Tab", "Next document tab",
     "src/app/mainwindow.cpp", 'u"scNextDocument"_s'),
    ("Ctrl+Shift+Tab", "Previous document tab",
     "src/app/mainwindow.cpp", 'u"scPreviousDocument"_s'),
    ("Ctrl+0 ... Ctrl+9", "Go to the bookmark of that digit",
     "src/ui/docwindow/docwindow.cpp", "GoToBookmark(QString::number(digit));"),
    ("Ctrl+Shift+0 ... Ctrl+Shift+9", "Set (or clear) the bookmark of that digit at the caret",
     "src/ui/docwindow/docwindow.cpp", "ToggleBookmark(QString::number(digit));"),
    ("Ctrl+Shift+Space", "Insert a non-breaking space (`&nbsp;`)",
     "src/ui/docwindow/docwindow.cpp", 'u"&nbsp;"_s'),
]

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


def stale_keys():
    """The keys of KEYS_WITHOUT_MENU whose marker is no longer in its file."""
    return [f"{key}: {marker!r} not in {file}" for key, _, file, marker in KEYS_WITHOUT_MENU
            if marker not in (ROOT / file).read_text(encoding="utf-8")]


def table():
    lines = [BEGIN, "", "| key | command |", "|---|---|"]
    lines += [f"| {key} | {path} |" for key, path in rows()]
    lines += ["", "Keys that no menu item shows:", "", "| key | what it does |", "|---|---|"]
    lines += [f"| {key} | {what} |" for key, what, _, _ in KEYS_WITHOUT_MENU]
    lines += ["", END]
    return "\n".join(lines)


def main():
    text = README.read_text(encoding="utf-8")
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        print(f"README.md has no table markers ({BEGIN!r} ... {END!r})", file=sys.stderr)
        return 1
    stale = stale_keys()
    if stale:
        print("scripts/readme-keys.py: a key of KEYS_WITHOUT_MENU is no longer where it says:\n  "
              + "\n  ".join(stale), file=sys.stderr)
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
