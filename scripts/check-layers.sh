#!/bin/sh
# Checks the library layering of the tree: no library below the window layer (platform, core, the
# components, the engines, shell) links Qt Widgets, directly or through another library, and no
# library but the program's shell (korvex_app) links it: the window areas know nothing of the shell.
#
#   scripts/check-layers.sh [build-folder]      (default: build)
#
# Writes the dependency graph with CMake's --graphviz into <build-folder>/graphviz/, prints every
# library of the tree with the libraries and Qt modules it links directly, then the violations.
# Exits 1 on a violation, 2 when the graph could not be made.
set -eu
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || { echo "check-layers: $build is not a configured build folder" >&2; exit 2; }
build=$(cd "$build" && pwd)
out="$build/graphviz"
rm -rf "$out" && mkdir -p "$out"
(cd "$out" && cmake --graphviz=deps.dot "$build" >/dev/null) || { echo "check-layers: cmake --graphviz failed" >&2; exit 2; }

python3 - "$out/deps.dot" <<'PY'
import re, sys

labels, shapes, edges = {}, {}, {}
for line in open(sys.argv[1], encoding='utf-8'):
    m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)", shape = (\w+)', line)
    if m:
        labels[m[1]] = m[2]
        shapes[m[1]] = m[3]
        continue
    m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
    if m:
        edges.setdefault(m[1], []).append(m[2])

names = {n: l for n, l in labels.items()}
deps = {names[a]: sorted({names[b] for b in bs}) for a, bs in edges.items()}

# The libraries of the tree: the static libraries korvex_<name>, the test support left out.
libraries = sorted(l for n, l in labels.items()
                   if shapes[n] == 'octagon' and l.startswith('korvex_') and l != 'korvex_testmain')

# Allowed to use widgets: the window layer (ui/...), the editor control, the automation server that
# drives the program's windows over the bus, and the program.
def window_layer(lib):
    return lib.startswith('korvex_ui_') or lib in ('korvex_editor', 'korvex_automation', 'korvex_app')

widget_modules = {'Qt6::Widgets', 'Qt6::PrintSupport', 'Qt6::OpenGLWidgets', 'Qt6::WebEngineWidgets'}

def reach(lib):
    seen, stack, path = set(), [lib], {lib: None}
    while stack:
        t = stack.pop()
        for d in deps.get(t, []):
            if d not in seen:
                seen.add(d)
                path[d] = t
                stack.append(d)
    return seen, path

def shown(d):
    return d.startswith('korvex_') or d.startswith('Qt6::') and d not in ('Qt6::moc', 'Qt6::uic', 'Qt6::rcc')

print('Libraries and what they link directly:')
for lib in libraries:
    direct = [d for d in deps.get(lib, []) if shown(d) or not d.startswith('Qt6::')]
    print(f'  {lib} -> {", ".join(direct) if direct else "(nothing)"}')

violations = []
for lib in libraries:
    if window_layer(lib):
        continue
    seen, path = reach(lib)
    for w in sorted(seen & widget_modules):
        chain, t = [], w
        while t is not None:
            chain.append(t)
            t = path[t]
        violations.append(' -> '.join(reversed(chain)))

shell_users = []
for lib in libraries:
    if lib == 'korvex_app':
        continue
    seen, path = reach(lib)
    if 'korvex_app' in seen:
        chain, t = [], 'korvex_app'
        while t is not None:
            chain.append(t)
            t = path[t]
        shell_users.append(' -> '.join(reversed(chain)))

if violations:
    print('\nLibraries below the window layer that link widgets:')
    for v in violations:
        print('  ' + v)
if shell_users:
    print('\nLibraries that link the program\'s shell (korvex_app):')
    for v in shell_users:
        print('  ' + v)
if violations or shell_users:
    sys.exit(1)
print('\nNo library below the window layer links Qt Widgets, and only the program links its shell.')
PY
