"""Checks in a browser that rewritten style sheets look the same as their originals.

Usage: computedstyle.py MANIFEST
MANIFEST is a JSON list of {"name", "original", "rewritten", "elements"}: two style sheet files and
extra selectors to build elements for. For each entry a page of elements is built from the
selectors of the original sheet (tag, id, classes and attributes of each compound selector, nested
along descendant and child combinators, side by side along sibling combinators; pseudo-classes
ignored). Headless Chromium lays the page out twice, once with each sheet, and compares the
computed style of every element, and of its ::before, ::after or ::selection where its selector names
them, longhand by longhand (font family names without regard to case, as browsers match them).
Prints the differences and exits 1 when there is any; 2 when the browser gave no answer.

Only file:// pages are loaded, with no proxy and no host name resolving, so nothing reaches the
network.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import tinycss2

SKIPPED_TAGS = {"head", "title", "script", "style", "meta", "link", "base", "noscript", "template"}
ROOT_TAGS = {"html", "body", ":root"}
IDENT = r"-?[_a-zA-Z\u0080-\uffff][-_a-zA-Z0-9\u0080-\uffff]*"
MAX_ELEMENTS = 6000


def split_top(text, separators):
    """Splits at the given characters outside brackets, parentheses and strings."""
    parts, cur, depth, quote = [], "", 0, None
    for c in text:
        if quote:
            cur += c
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            cur += c
        elif c in "([":
            depth += 1
            cur += c
        elif c in ")]":
            depth = max(0, depth - 1)
            cur += c
        elif depth == 0 and c in separators:
            parts.append(cur)
            parts.append(c)
            cur = ""
        else:
            cur += c
    parts.append(cur)
    return parts


def compound(text):
    """The element of one compound selector: tag, id, classes, attributes; None to skip it."""
    element = {"tag": "div", "id": "", "classes": [], "attrs": {}}
    rest = text
    m = re.match(r"(\*|" + IDENT + r")?(\|)?", rest)
    if m.group(2):
        return None  # namespaces
    if m.group(1) and m.group(1) != "*":
        element["tag"] = m.group(1).lower()
    rest = rest[m.end():]
    while rest:
        if rest.startswith("."):
            m = re.match(r"\.(" + IDENT + ")", rest)
            if not m:
                return None
            element["classes"].append(m.group(1))
        elif rest.startswith("#"):
            m = re.match(r"#(" + IDENT + ")", rest)
            if not m:
                return None
            element["id"] = m.group(1)
        elif rest.startswith("["):
            m = re.match(r"\[\s*(" + IDENT + r")\s*(?:[~|^$*]?=\s*(\"[^\"]*\"|'[^']*'|[^\]\s]+)\s*(?:[iIsS]\s*)?)?\]", rest)
            if not m:
                return None
            value = (m.group(2) or "").strip("\"'")
            element["attrs"][m.group(1).lower()] = value
        elif rest.startswith(":"):
            m = re.match(r"::?(" + IDENT + r")", rest)
            if not m:
                return None
            end = m.end()
            if end < len(rest) and rest[end] == "(":
                depth = 0
                for i in range(end, len(rest)):
                    depth += {"(": 1, ")": -1}.get(rest[i], 0)
                    if depth == 0:
                        end = i + 1
                        break
                else:
                    return None
            m = re.match(".{%d}" % end, rest, re.S)
        else:
            return None
        rest = rest[m.end():]
    return element


def chain(selector):
    """The elements a selector needs, as (combinator, element) pairs; None to skip it."""
    text = re.sub(r"\s*([>+~])\s*", r"\1", selector.strip())
    text = re.sub(r"\s+", " ", text)
    out, combinator = [], " "
    for part in split_top(text, " >+~"):
        if part in (" ", ">", "+", "~"):
            combinator = part
            continue
        if not part:
            continue
        head = part.split(":")[0].split(".")[0].split("#")[0].split("[")[0].lower()
        if head in SKIPPED_TAGS:
            return None
        if head in ("html", "body") or part.lower().startswith(":root"):
            out = []  # the frame's own root and body
            continue
        element = compound(part)
        if element is None:
            return None
        out.append((combinator, element))
        combinator = " "
    return out or None


def selectors_of(sheet_text):
    out = []

    def walk(nodes):
        for node in nodes:
            if node.type == "qualified-rule":
                prelude = tinycss2.serialize(node.prelude)
                out.extend(p for p in split_top(prelude, ",") if p != ",")
            elif node.type == "at-rule" and node.lower_at_keyword in ("media", "supports") and node.content:
                walk(tinycss2.parse_rule_list(node.content, skip_comments=True, skip_whitespace=True))

    walk(tinycss2.parse_stylesheet(sheet_text, skip_comments=True, skip_whitespace=True))
    return out


def read_text(path):
    data = open(path, "rb").read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def fixture(selectors):
    """The element tree: a list of nodes {tag, id, classes, attrs, label, children}."""
    roots, seen, count = [], set(), 0
    for selector in selectors:
        elements = chain(selector)
        key = json.dumps(elements, sort_keys=True)
        if elements is None or key in seen:
            continue
        seen.add(key)
        container, current = roots, None
        for combinator, element in elements:
            node = dict(element, label=selector.strip(), children=[])
            if combinator not in "+~" or current is None:
                container = current["children"] if current else roots
            container.append(node)
            current = node
            count += 1
        if count > MAX_ELEMENTS:
            break
    return roots


PAGE_SCRIPT = r"""
const cases = JSON.parse(document.getElementById('cases').textContent);
const result = document.getElementById('result');
const answers = [];
let pending = cases.length * 2;
function build(doc, parent, nodes, list) {
  for (const n of nodes) {
    const e = doc.createElement(n.tag);
    if (n.id) e.id = n.id;
    if (n.classes.length) e.className = n.classes.join(' ');
    for (const [k, v] of Object.entries(n.attrs)) { try { e.setAttribute(k, v); } catch (x) {} }
    if (!['img', 'input', 'br', 'hr', 'col', 'area', 'wbr', 'select', 'textarea', 'iframe'].includes(n.tag))
      e.appendChild(doc.createTextNode('x'));
    parent.appendChild(e);
    list.push([e, n.label]);
    build(doc, e, n.children, list);
  }
}
// Font family names match without regard to case, so their case makes no difference to the look.
function value(cs, p) {
  const v = cs.getPropertyValue(p);
  return p === 'font-family' ? v.toLowerCase() : v;
}
function styles(win, e, pseudo) {
  const cs = win.getComputedStyle(e, pseudo);
  const names = Array.from(cs);
  return [names, names.map(p => value(cs, p))];
}
function compare(index) {
  const c = cases[index];
  const [a, b] = c.frames;
  const la = [], lb = [];
  build(a.contentDocument, a.contentDocument.body, c.tree, la);
  build(b.contentDocument, b.contentDocument.body, c.tree, lb);
  la.unshift([a.contentDocument.body, 'body']);
  lb.unshift([b.contentDocument.body, 'body']);
  const diffs = [];
  for (let i = 0; i < la.length && diffs.length < 200; ++i) {
    // The pseudo-elements of an element whose selector names them; the others draw nothing.
    const label = la[i][1].toLowerCase();
    const pseudos = [null].concat(['::before', '::after', '::selection'].filter(p => label.includes(p.slice(1))));
    for (const pseudo of pseudos) {
      const [na, va] = styles(a.contentWindow, la[i][0], pseudo), [nb, vb] = styles(b.contentWindow, lb[i][0], pseudo);
      if (na.join() === nb.join() && va.join('\n') === vb.join('\n'))
        continue;
      const sa = Object.fromEntries(na.map((p, k) => [p, va[k]])), sb = Object.fromEntries(nb.map((p, k) => [p, vb[k]]));
      for (const p of new Set([...na, ...nb]))
        if (sa[p] !== sb[p])
          diffs.push([la[i][1] + (pseudo || ''), p, sa[p], sb[p]]);
    }
  }
  answers[index] = {name: c.name, elements: la.length, diffs: diffs};
}
cases.forEach((c, index) => {
  c.frames = [c.original, c.rewritten].map(sheet => {
    const f = document.createElement('iframe');
    f.style.width = '1000px';
    f.style.height = '600px';
    f.srcdoc = '<!DOCTYPE html><html><head></head><body></body></html>';
    f.onload = () => {
      const s = f.contentDocument.createElement('style');
      s.textContent = sheet;
      f.contentDocument.head.appendChild(s);
      if (--pending === 0) {
        cases.forEach((_, i) => compare(i));
        result.textContent = JSON.stringify(answers);
      }
    };
    document.body.appendChild(f);
    return f;
  });
});
"""


def page_of(entries):
    cases = []
    for entry in entries:
        original = read_text(entry["original"])
        rewritten = read_text(entry["rewritten"])
        tree = fixture(selectors_of(original) + list(entry.get("elements", [])))
        cases.append({"name": entry["name"], "original": original, "rewritten": rewritten, "tree": tree})
    data = json.dumps(cases).replace("</", "<\\/")
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><pre id='result'></pre>"
            "<script type='application/json' id='cases'>%s</script><script>%s</script></body></html>"
            % (data, PAGE_SCRIPT))


def run(manifest, browsers=2):
    """The answers of all entries; the sheets are shared out among a few browsers run side by side."""
    groups = [[] for _ in range(max(1, min(browsers, len(manifest))))]
    sizes = [0] * len(groups)
    for entry in sorted(manifest, key=lambda e: -os.path.getsize(e["original"])):
        k = sizes.index(min(sizes))
        groups[k].append(entry)
        sizes[k] += os.path.getsize(entry["original"])
    with tempfile.TemporaryDirectory() as tmp:
        processes = []
        for k, group in enumerate(groups):
            path = os.path.join(tmp, "page%d.html" % k)
            with open(path, "w", encoding="utf-8") as f:
                f.write(page_of(group))
            command = [os.environ.get("KORVEX_CHROMIUM", "chromium"), "--headless=new", "--no-sandbox",
                       "--disable-gpu", "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND",
                       "--no-first-run", "--disable-background-networking", "--disable-component-update",
                       "--disable-sync", "--disable-extensions",
                       "--user-data-dir=" + os.path.join(tmp, "profile%d" % k),
                       "--virtual-time-budget=600000", "--dump-dom", "file://" + path]
            processes.append(subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        answers = []
        for process in processes:
            dom = process.communicate(timeout=900)[0].decode("utf-8", "replace")
            m = re.search(r"<pre id=\"result\">(.*?)</pre>", dom, re.S)
            if not m or not m.group(1).strip():
                return None
            text = m.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
            answers.extend(json.loads(text))
    order = [e["name"] for e in manifest]
    return sorted(answers, key=lambda a: order.index(a["name"]))


def main():
    manifest = json.load(open(sys.argv[1]))
    answers = run(manifest)
    if answers is None:
        print("the browser gave no answer")
        return 2
    failed = 0
    for answer in answers:
        print("%s: %d elements, %d differences" % (answer["name"], answer["elements"], len(answer["diffs"])))
        if answer["diffs"]:
            failed += 1
            for where, prop, a, b in answer["diffs"][:15]:
                print("  %s { %s }: %r became %r" % (where, prop, a, b))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
