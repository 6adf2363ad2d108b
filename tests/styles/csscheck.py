"""Compares two style sheets with tinycss2, as an independent reader.

Usage: csscheck.py ORIGINAL REWRITTEN [ORIGINAL REWRITTEN ...]
Prints the differences of each pair and exits 1 when there is any.

For every selector of every plain rule, the declarations are collected in order, later ones
winning, with the CSS shorthands (font, border, background, margin, padding, list-style) taken
apart into their longhands; a shorthand this reader cannot take apart is compared as written.
Keyword case does not count; strings and url() must be the same. Declarations of properties the
editor does not model are compared with their case. @-rules and comments must come out unchanged.
"""
import re
import sys
import traceback

import tinycss2

SIDES = ["top", "right", "bottom", "left"]
FONT_PARTS = ["font-family", "font-style", "font-variant", "font-weight", "font-size", "line-height"]
SUPPORTED = set(
    FONT_PARTS
    + ["color", "background-color", "background-image", "background-repeat", "background-attachment",
       "background-position", "word-spacing", "letter-spacing", "text-decoration", "vertical-align",
       "text-transform", "text-align", "text-indent", "width", "height", "float", "clear", "display",
       "white-space", "list-style-type", "list-style-image", "list-style-position"]
    + ["margin-" + s for s in SIDES] + ["padding-" + s for s in SIDES]
    + ["border-%s-%s" % (s, k) for s in SIDES for k in ("width", "style", "color")])
SHORTHANDS = {"font", "border", "border-width", "border-style", "border-color", "background", "margin",
              "padding", "list-style"} | {"border-" + s for s in SIDES}
COLOUR_NAMES = {"aqua", "black", "blue", "fuchsia", "gray", "green", "lime", "maroon", "navy", "olive",
                "purple", "red", "silver", "teal", "white", "yellow", "transparent", "currentcolor"}
BORDER_STYLES = {"none", "hidden", "dotted", "dashed", "solid", "double", "groove", "ridge", "inset", "outset"}
LENGTH_UNITS = {"em", "ex", "px", "in", "cm", "mm", "pt", "pc", "rem", "ch", "vw", "vh", "vmin", "vmax"}


def norm(tokens, lower=True):
    out = []
    for t in tokens:
        if t.type in ("whitespace", "comment"):
            out.append(" ")
        elif lower and t.type == "ident":
            out.append(t.lower_value)
        elif lower and t.type == "hash":
            out.append("#" + t.value.lower())
        elif lower and t.type == "dimension":
            out.append(t.representation + t.lower_unit)
        elif t.type == "function":
            out.append((t.lower_name if lower else t.name) + "(" + norm(t.arguments, lower) + ")")
        else:
            out.append(tinycss2.serialize([t]))
    return re.sub(r" +", " ", "".join(out)).strip()


def words(tokens):
    """Value tokens split at white space; None when there is a top-level comma, slash or block."""
    out = []
    for t in tokens:
        if t.type in ("whitespace", "comment"):
            continue
        out.append(t)
    return out


def is_length(t):
    if t.type == "dimension":
        return t.lower_unit in LENGTH_UNITS
    if t.type == "percentage":
        return True
    if t.type == "number":
        return t.value == 0
    return t.type == "ident" and t.lower_value in ("thin", "medium", "thick")


def is_colour(t):
    if t.type == "hash":
        return True
    if t.type == "ident":
        return t.lower_value in COLOUR_NAMES
    return t.type == "function" and t.lower_name in ("rgb", "rgba", "hsl", "hsla")


def is_url(t):
    return t.type == "url" or (t.type == "function" and t.lower_name == "url")


def expand(name, tokens):
    """The longhands of one shorthand declaration, or None when it cannot be taken apart."""
    ws = words(tokens)
    if not ws:
        return None
    n = lambda t: norm([t])
    if name in ("margin", "padding"):
        if len(ws) > 4 or any(t.type == "literal" for t in ws):
            return None
        v = [n(t) for t in ws]
        v += {1: v * 3, 2: v, 3: v[1:2], 4: []}[len(v)]
        return {name + "-" + s: v[i] for i, s in enumerate(SIDES)}
    if name in ("border", "border-top", "border-right", "border-bottom", "border-left"):
        sides = SIDES if name == "border" else [name[7:]]
        # the parts a shorthand leaves out go back to their initial values
        initial = {"width": "medium", "style": "none", "color": "currentcolor"}
        out = {"border-%s-%s" % (s, k): initial[k] for s in sides for k in ("width", "style", "color")}
        if len(ws) > 3:
            return None
        for t in ws:
            if is_length(t):
                kind = "width"
            elif t.type == "ident" and t.lower_value in BORDER_STYLES:
                kind = "style"
            elif is_colour(t):
                kind = "color"
            else:
                return None
            for s in sides:
                out["border-%s-%s" % (s, kind)] = n(t)
        return out
    if name in ("border-width", "border-style", "border-color"):
        kind = name[7:]
        if len(ws) > 4:
            return None
        test = {"width": is_length, "color": is_colour,
                "style": lambda t: t.type == "ident" and t.lower_value in BORDER_STYLES}[kind]
        if not all(test(t) for t in ws):
            return None
        v = [n(t) for t in ws]
        v += {1: v * 3, 2: v, 3: v[1:2], 4: []}[len(v)]
        return {"border-%s-%s" % (s, kind): v[i] for i, s in enumerate(SIDES)}
    if name == "background":
        out = {"background-color": "transparent", "background-image": "none", "background-repeat": "repeat",
               "background-attachment": "scroll"}
        pos = []
        for t in ws:
            low = t.lower_value if t.type == "ident" else None
            if t.type == "literal":
                return None
            if is_colour(t):
                out["background-color"] = n(t)
            elif is_url(t) or low == "none":
                out["background-image"] = n(t)
            elif low in ("repeat", "repeat-x", "repeat-y", "no-repeat"):
                out["background-repeat"] = low
            elif low in ("scroll", "fixed"):
                out["background-attachment"] = low
            elif low in ("top", "center", "bottom", "left", "right") or is_length(t):
                pos.append(n(t))
            else:
                return None
        out["background-position"] = " ".join(pos) or "0% 0%"
        return out
    if name == "list-style":
        out = dict.fromkeys(["list-style-type", "list-style-position", "list-style-image"])
        nones = 0
        for t in ws:
            low = t.lower_value if t.type == "ident" else None
            if low in ("disc", "circle", "square", "decimal", "decimal-leading-zero", "lower-roman",
                       "upper-roman", "lower-alpha", "upper-alpha", "lower-latin", "upper-latin",
                       "lower-greek"):
                out["list-style-type"] = low
            elif low == "none":
                nones += 1
            elif low in ("inside", "outside"):
                out["list-style-position"] = low
            elif is_url(t):
                out["list-style-image"] = n(t)
            else:
                return None
        for k in ("list-style-type", "list-style-image"):
            if out[k] is None and nones:
                out[k], nones = "none", nones - 1
        if nones:
            return None
        defaults = {"list-style-type": "disc", "list-style-position": "outside", "list-style-image": "none"}
        return {k: v or defaults[k] for k, v in out.items()}
    if name == "font":
        out = dict.fromkeys(FONT_PARTS)
        for k in ("font-style", "font-variant", "font-weight", "line-height"):
            out[k] = "normal"
        i = 0
        while i < len(ws):
            t = ws[i]
            low = t.lower_value if t.type == "ident" else (str(t.int_value) if t.type == "number" and t.is_integer else None)
            if low == "normal":
                pass
            elif low in ("italic", "oblique"):
                out["font-style"] = low
            elif low == "small-caps":
                out["font-variant"] = low
            elif low in ("bold", "bolder", "lighter") or (t.type == "number" and low in [str(k * 100) for k in range(1, 10)]):
                out["font-weight"] = low
            else:
                break
            i += 1
        if i >= len(ws):
            return None
        t = ws[i]
        sizes = ("xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "larger", "smaller")
        if not (is_length(t) or (t.type == "ident" and t.lower_value in sizes)):
            return None
        out["font-size"] = n(t)
        i += 1
        if i < len(ws) and ws[i].type == "literal" and ws[i].value == "/":
            if i + 1 >= len(ws):
                return None
            lh = ws[i + 1]
            if not (lh.type in ("number", "dimension", "percentage") or (lh.type == "ident" and lh.lower_value == "normal")):
                return None
            out["line-height"] = n(lh)
            i += 2
        # the family: everything after the size, as written
        rest = tokens[tokens.index(ws[i]):] if i < len(ws) else []
        if not rest or any(t.type == "literal" and t.value == "/" for t in rest):
            return None
        out["font-family"] = norm(rest)
        return out
    return None


def declarations(content, comments):
    out = {}
    for d in tinycss2.parse_declaration_list(content, skip_comments=False, skip_whitespace=True):
        if d.type == "comment":
            comments.add(d.value)
            continue
        if d.type != "declaration":
            continue
        name = d.lower_name
        suffix = " !important" if d.important else ""

        def put(key, value):
            # a plain declaration does not replace an !important one
            if not d.important and (out.get(key) or "").endswith(" !important"):
                return
            out.pop(key, None)
            if value is not None:
                out[key] = value + suffix

        parts = expand(name, d.value) if name in SHORTHANDS else None
        if parts is not None:
            for k, v in parts.items():
                put(k, v)
        elif name in SUPPORTED or name in SHORTHANDS:
            put(name, norm(d.value))
        else:
            put("other " + name, norm(d.value, lower=False))
    return out


def split_selectors(prelude):
    parts, cur, depth = [], [], 0
    for t in prelude:
        if t.type == "literal" and t.value == ",":
            parts.append(cur)
            cur = []
        else:
            cur.append(t)
    parts.append(cur)
    return [re.sub(r"\s+", " ", tinycss2.serialize(p)).strip() for p in parts]


def read(path):
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    rules, kept, comments = {}, [], set()
    for node in tinycss2.parse_stylesheet(text, skip_comments=False, skip_whitespace=True):
        if node.type == "qualified-rule":
            decls = declarations(node.content, comments)
            for selector in split_selectors(node.prelude):
                rules.setdefault(selector, {}).update(decls)
        elif node.type in ("at-rule", "comment"):
            kept.append(tinycss2.serialize([node]))
    return rules, kept, comments


def compare(original, rewritten):
    a_rules, a_kept, a_comments = read(original)
    b_rules, b_kept, b_comments = read(rewritten)
    problems = []
    if a_kept != b_kept:
        problems.append("@-rules or comments differ")
    if not a_comments <= b_comments:
        problems.append("comments lost: %r" % sorted(a_comments - b_comments)[:3])
    for selector in sorted(set(a_rules) | set(b_rules)):
        a, b = a_rules.get(selector), b_rules.get(selector)
        if a is None or b is None:
            problems.append("selector %r only in %s" % (selector, "original" if b is None else "rewritten"))
            continue
        for key in sorted(set(a) | set(b)):
            if a.get(key) != b.get(key):
                problems.append("%s { %s }: %r became %r" % (selector, key, a.get(key), b.get(key)))
    return problems


def main():
    failed = 0
    pairs = sys.argv[1:]
    for i in range(0, len(pairs) - 1, 2):
        try:
            problems = compare(pairs[i], pairs[i + 1])
        except Exception:  # reported with the sheet, so that the test shows it
            problems = traceback.format_exc().splitlines()[-3:]
        if problems:
            failed += 1
            print("== %s" % pairs[i])
            for p in problems[:10]:
                print("  " + p)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
