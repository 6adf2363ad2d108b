#!/usr/bin/env python3
"""Groups the C++ sources of one target for a unity build, so that joining them cannot change what a
file means.

    unitygroups.py --max-lines N source.cpp ...

Prints every source as a line "<group><tab><source>", in the order the target should list them; the group
is empty for a source compiled on its own.

A unity build compiles several .cpp files as one translation unit. What one file keeps to itself
(names in an anonymous namespace, static functions and variables, types and aliases defined in the
file, macros it defines, the namespaces it pulls in with using-directives) then reaches every file after
it. A clash of two such names is mostly a compile error, but a function of the same name with other
parameters becomes a silent overload that a call in the other file may prefer. Two files therefore share
a group only when neither defines such a name that the other so much as mentions (member accesses and
qualified names aside); the files of a group that pull in namespaces with using-directives pull in the
same ones and come after the others. A file the scanner cannot follow (braces or parentheses that do
not balance, a macro that pastes names together) stays alone. A group holds at most --max-lines lines
of source, so that its unit stays small enough to build beside the others.
"""

import argparse
import re
import sys

KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class co_await
co_return co_yield concept const consteval constexpr constinit const_cast continue decltype default
delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline int
long mutable namespace new noexcept not nullptr operator or private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while final override
""".split())

# Namespaces whose using-directive only brings in literal operators, which every file may share.
SHARED_USINGS = {"Qt::Literals::StringLiterals", "Qt::StringLiterals", "Qt::Literals", "std::literals",
                 "std::string_literals", "std::chrono_literals", "std::literals::chrono_literals",
                 "std::literals::string_literals", "std::string_view_literals"}

TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<lcomment>//[^\n]*)
  | (?P<bcomment>/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\()
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.']|)*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>::|->|\.\.\.|.)
""", re.S | re.X)


DIRECTIVE = re.compile(r"[ \t]*#[ \t]*(\w*)([^\n]*)")


class Unparsable(Exception):
    pass


def tokens(text):
    """The identifiers and punctuation of a source, and the macros its directives define. Comments,
    literals and the text of #include lines are dropped; the other directives add their identifiers."""
    text = text.replace("\\\n", "")
    out, defines = [], set()
    pos, line_start = 0, True
    while pos < len(text):
        if line_start:
            m = DIRECTIVE.match(text, pos)
            if m:
                if m.group(1) == "define":
                    d = re.match(r"\s*([A-Za-z_]\w*)", m.group(2))
                    if d:
                        defines.add(d.group(1))
                    if "##" in m.group(2):
                        raise Unparsable("a macro that pastes names together")
                if m.group(1) not in ("include", "pragma", "error", "warning"):
                    body = re.sub(r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\])*\"", " ", m.group(2))
                    out.extend(("directive", t) for t in re.findall(r"[A-Za-z_]\w*", body))
                pos = m.end()
                continue
        m = TOKEN.match(text, pos)
        kind = m.lastgroup
        if kind == "raw":
            end = text.find(")" + m.group("delim") + '"', m.end())
            if end < 0:
                raise Unparsable("raw string without its end")
            piece = text[pos:end]
            pos = end + len(m.group("delim")) + 2
        else:
            piece = m.group(0)
            pos = m.end()
        if kind == "bcomment" or kind == "lcomment" or kind == "ws":
            line_start = "\n" in piece or (line_start and kind != "bcomment")
            continue
        line_start = False
        if kind == "ident":
            out.append(("ident", piece))
        elif kind == "punct":
            out.append(("punct", piece))
        else:
            out.append(("literal", piece))
    return out, defines


def skip_balanced(toks, i, opening, closing):
    """Index after the bracket that closes toks[i] (which is `opening`)."""
    depth = 0
    while i < len(toks):
        if toks[i][1] == opening:
            depth += 1
        elif toks[i][1] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise Unparsable("unbalanced " + opening)


def is_macro_name(name):
    return re.fullmatch(r"[A-Z][A-Z0-9_]*", name) is not None and len(name) > 1


class Scan:
    """What one source defines that joining it with others would let them see, and what it mentions."""

    def __init__(self, text):
        toks, defines = tokens(text)
        self.defined = set(defines)
        self.usings = set()
        self.mentioned = set()
        for i, (kind, t) in enumerate(toks):
            if kind in ("ident", "directive") and t not in KEYWORDS:
                before = toks[i - 1][1] if i and toks[i - 1][0] == "punct" else ""
                if before not in (".", "->", "::"):
                    self.mentioned.add(t)
        self._walk([t for t in toks if t[0] != "directive"])

    def _walk(self, toks):
        scopes = self._scopes = []  # "ns", "anon", "enum" or "block" for every open brace
        enum_parens = 0
        stmt, decided, parens, angles = [], False, 0, 0
        i = 0
        while i < len(toks):
            kind, t = toks[i]
            at_namespace_scope = all(s in ("ns", "anon") for s in scopes)
            if not at_namespace_scope:
                if t == "{":
                    scopes.append("block")
                elif t == "}":
                    scopes.pop()
                    if all(s in ("ns", "anon") for s in scopes):
                        stmt, decided, parens, angles = [], False, 0, 0
                elif scopes[-1] == "enum":
                    # The enumerators of an unscoped enum belong to the namespace around it.
                    if t in ("(", "["):
                        enum_parens += 1
                    elif t in (")", "]"):
                        enum_parens -= 1
                    elif kind == "ident" and not enum_parens and toks[i - 1][1] in ("{", ","):
                        self.defined.add(t)
                i += 1
                continue
            # A macro call standing alone at namespace scope (TEST(...), Q_DECLARE_METATYPE(...)).
            if not stmt and kind == "ident" and is_macro_name(t) and i + 1 < len(toks) and toks[i + 1][1] == "(":
                i = skip_balanced(toks, i + 1, "(", ")")
                continue
            if t == "[" and i + 1 < len(toks) and toks[i + 1][1] == "[":
                i = skip_balanced(toks, i, "[", "]")  # an attribute
                continue
            if t == "{":
                words = [w for _, w in stmt]
                if words and words[0] == "inline":
                    words = words[1:]
                if words[:1] == ["namespace"] and len(words) == 1:
                    scopes.append("anon")
                elif words[:1] == ["namespace"] or words == ["extern"]:
                    scopes.append("ns")
                else:
                    if not decided:
                        self._declaration(stmt, "{")
                    enum = "enum" in words and words[words.index("enum") + 1:][:1] not in (["class"], ["struct"])
                    scopes.append("enum" if enum else "block")
                    enum_parens = 0
                stmt, decided, parens, angles = [], False, 0, 0
            elif t == "}":
                if not scopes:
                    raise Unparsable("unbalanced }")
                scopes.pop()
                stmt, decided, parens, angles = [], False, 0, 0
            elif t == ";":
                if parens:
                    raise Unparsable("; inside parentheses at namespace scope")
                if not decided:
                    self._declaration(stmt, ";")
                stmt, decided, parens, angles = [], False, 0, 0
            else:
                if not decided and not parens and not angles and t in ("(", "=", "["):
                    decided = self._declaration(stmt, t)
                if t == "(":
                    parens += 1
                elif t == ")":
                    parens -= 1
                elif not decided and t in ("<", ">") and not (stmt and stmt[-1][1] == "operator"):
                    angles = angles + 1 if t == "<" else max(angles - 1, 0)  # template arguments
                stmt.append((kind, t))
            i += 1
        if scopes or parens:
            raise Unparsable("unbalanced braces or parentheses")

    def _declaration(self, stmt, stop):
        """Records the name a namespace-scope declaration ending at `stop` defines; True once decided."""
        words = [w for _, w in stmt]
        # template <...> in front
        while words[:1] == ["template"] and words[1:2] == ["<"]:
            depth, j = 0, 1
            while j < len(words):
                depth += {"<": 1, ">": -1}.get(words[j], 0)
                j += 1
                if depth == 0:
                    break
            if depth:
                return False  # a default inside the template's parameters
            words = words[j:]
        if not words:
            return stop != "["
        head = words[0]
        if head in ("struct", "class", "union", "enum"):
            if stop != "{" and stop != ";":
                return False  # a base list or an attribute: wait for the body
            if stop == "{":
                names = [w for w in words[1:] if re.fullmatch(r"[A-Za-z_]\w*", w) and w not in KEYWORDS]
                if names:
                    self.defined.add(names[0])
            return True
        if head == "using":
            if len(words) > 2 and words[2] == "=" or stop == "=" and len(words) == 2:
                self.defined.add(words[1])
            elif words[1:2] == ["namespace"] and stop == ";":
                name = "".join(words[2:]).lstrip(":")
                if name not in SHARED_USINGS:
                    self.usings.add(name)
            return stop in ("=", ";")
        if head == "typedef":
            if stop == ";":
                names = [w for w in words if re.fullmatch(r"[A-Za-z_]\w*", w) and w not in KEYWORDS]
                if names:
                    self.defined.add(names[-1])
            return stop == ";"
        if head == "namespace" and stop == "=" and len(words) == 2:
            self.defined.add(words[1])
            return True
        if head in ("static_assert", "extern") and stop != "{":
            return True
        name = words[-1]
        qualified = len(words) > 1 and words[-2] in ("::", "~", "operator")
        if not re.fullmatch(r"[A-Za-z_]\w*", name) or name in KEYWORDS or qualified:
            return True
        if stop == "(":
            # A function: only one kept inside the file can clash with another file's.
            if "static" in words or "anon" in self._scopes:
                self.defined.add(name)
        else:
            self.defined.add(name)  # a variable at namespace scope
        return True


def analyse(path):
    """A Scan of the file at path, or None when it cannot be followed."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    try:
        return Scan(text), text.count("\n") + 1
    except (Unparsable, ValueError, IndexError):
        return None, text.count("\n") + 1


def conflict(a, b):
    return bool(a.defined & b.mentioned or b.defined & a.mentioned or a.usings and b.usings and a.usings != b.usings)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-lines", type=int, default=8000)
    parser.add_argument("--explain", action="store_true", help="print why files were kept apart")
    parser.add_argument("sources", nargs="*")
    args = parser.parse_args()

    groups = []  # [lines, [(path, scan)]]
    alone = []
    for path in args.sources:
        scanned, lines = analyse(path)
        if scanned is None:
            if args.explain:
                print(f"alone (not followed): {path}", file=sys.stderr)
            alone.append(path)
            continue
        for group in groups:
            if group[0] + lines > args.max_lines:
                continue
            clashes = [p for p, s in group[1] if conflict(scanned, s)]
            if clashes:
                if args.explain:
                    for p, s in group[1]:
                        if conflict(scanned, s):
                            names = sorted(scanned.defined & s.mentioned | s.defined & scanned.mentioned)
                            print(f"apart: {path} / {p}: {' '.join(names) or 'using-directives'}", file=sys.stderr)
                continue
            group[0] += lines
            group[1].append((path, scanned))
            break
        else:
            groups.append([lines, [(path, scanned)]])
    for n, (_, members) in enumerate(groups, 1):
        # A using-directive reaches only the files after it: the files with one come last.
        members.sort(key=lambda member: bool(member[1].usings))
        for path, _ in members:
            print(f"u{n}\t{path}" if len(members) > 1 else f"\t{path}")
    for path in alone:
        print(f"\t{path}")


if __name__ == "__main__":
    main()
