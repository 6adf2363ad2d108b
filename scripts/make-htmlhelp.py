#!/usr/bin/env python3
"""Writes the element reference pages of the property sheet's help pane, data/htmlhelp/, from the
element-syntax data in data/Syntax/: one page per element (<name>.html) with an anchor per attribute
and one for the scripting events, and index.html listing every element.

Run it again after the syntax data changes:  scripts/make-htmlhelp.py
"""
import html
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SYNTAX = os.path.join(ROOT, "data", "Syntax")
OUT = os.path.join(ROOT, "data", "htmlhelp")

STANDARDS = {"4": "HTML 4.01", "x": "XHTML 1.0", "5": "HTML (current standard)",
             "d": "deprecated or obsolete", "e": "browser extension"}
TYPES = {"text": "text", "enum": "one of the listed values", "boolean": "on or off (written bare)",
         "number": "a whole number", "length": "pixels or a percentage", "colour": "a colour",
         "url": "a link", "script": "script", "style": "style declarations"}


def read_lines(name):
    with open(os.path.join(SYNTAX, name), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                yield line


def split_description(line):
    if " | " in line:
        head, desc = line.split(" | ", 1)
        return head.split(), desc.strip()
    return line.split(), ""


def main():
    groups, attrs = {}, {}
    for line in read_lines("html-attributes.txt"):
        words, desc = split_description(line)
        if words[0] == "group":
            groups[words[1]] = words[2:]
        elif words[0] == "attr":
            # A leading "-" marks a name left out of the program's pick lists; the help lists it all.
            attrs[words[1].lstrip("-")] = {"type": words[2], "std": words[3],
                                           "values": [v.lstrip("-") for v in words[4:]], "desc": desc}

    def expand(items):
        for item in items:
            if item.startswith("%"):
                yield from expand(groups.get(item[1:], []))
            else:
                yield item

    elements = []
    for line in read_lines("html-elements.txt"):
        words, desc = split_description(line)
        if words[0] != "elem":
            continue
        name, end, std, flow = words[1:5]
        name = name.lstrip("-")
        seen, own = set(), []
        for a in expand(words[5:]):
            required = a.endswith("!")
            a = a.rstrip("!")
            if a not in seen:
                seen.add(a)
                own.append((a, required))
        elements.append((name, end, std, flow, own, desc))

    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        if old.endswith(".html"):
            os.remove(os.path.join(OUT, old))

    def page(title, body):
        return ("<html>\n<head>\n<title>%s</title>\n</head>\n<body>\n%s</body>\n</html>\n" % (html.escape(title, quote=False), body))

    for name, end, std, flow, own, desc in elements:
        upper = name.upper()
        out = ["<h2>&lt;%s&gt;</h2>\n" % upper, "<p>%s</p>\n" % html.escape(desc, quote=False)]
        out.append("<p>End tag: %s. Flow: %s. Defined by: %s.</p>\n" % (
            end, flow, ", ".join(STANDARDS[c] for c in std if c in STANDARDS)))
        plain, events = [], []
        for a, required in own:
            info = attrs.get(a + "@" + name) or attrs.get(a)
            if info is None:
                continue
            (events if a.startswith("on") else plain).append((a, required, info))
        if plain:
            out.append("<h3>Attributes</h3>\n<dl>\n")
            for a, required, info in plain:
                line = '<dt><a name="%s"><b>%s</b></a> - %s%s</dt>\n<dd>%s' % (
                    a, a.upper(), TYPES.get(info["type"], info["type"]), ", required" if required else "",
                    html.escape(info["desc"], quote=False))
                if info["values"]:
                    line += " Values: %s." % ", ".join(html.escape(v, quote=False) for v in info["values"])
                out.append(line + "</dd>\n")
            out.append("</dl>\n")
        if events:
            out.append('<h3><a name="scripting_events">Scripting events</a></h3>\n')
            out.append("<p>Each holds the script run when the event fires on the element: %s.</p>\n"
                       % ", ".join(a.upper() for a, required, info in events))
        out.append('<p><a href="index.html">All elements</a></p>\n')
        with open(os.path.join(OUT, name + ".html"), "w", encoding="utf-8") as f:
            f.write(page("<%s>" % upper, "".join(out)))

    rows = ['<h2>HTML Reference</h2>\n<p>Choose an element, or select a row of the HTML Property Sheet to see '
            'the page of the element at the caret.</p>\n<dl>\n']
    for name, end, std, flow, own, desc in elements:
        rows.append('<dt><a href="%s.html">&lt;%s&gt;</a></dt>\n<dd>%s</dd>\n' % (name, name.upper(), html.escape(desc, quote=False)))
    rows.append("</dl>\n")
    with open(os.path.join(OUT, "index.html"), "w", encoding="utf-8") as f:
        f.write(page("HTML Reference", "".join(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
