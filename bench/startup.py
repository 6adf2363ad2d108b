#!/usr/bin/env python3
"""Start-up time of Korvex beside other editors, in one run on one private X server.

Each start opens the same 1 MB HTML page with a fresh profile (its own HOME and settings folder) and
is timed from the process start to
  map:  the first visible window of the process,
  open: a visible window whose title names the page,
  idle: after that, the first moment from which the process used no processor time for 60 ms.
Starts of the editors take turns round by round, after one warm-up round that is not counted.
"korvex+preview" is Korvex once more on a fresh profile that holds only the two options showing the
preview panel below the documents from the first window on (LowMemDoc off, ShowPexor on).

  bench/install-peers.sh                      # Geany, Bluefish and Kate (once)
  bench/startup.py --korvex build/korvex      # --rounds 7, --peers geany,bluefish
  bench/startup.py --baseline /tmp/old/korvex # an older build beside this one, in the same rounds
"""
import argparse
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb():
    """An X server of this run's own (scripts/with-xserver.sh): the process that holds it and its display.
    Ending that process (terminate, wait) ends the server."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts', 'with-xserver.sh')
    server = subprocess.Popen(['bash', script, 'sh', '-c', 'echo "$DISPLAY"; exec cat >/dev/null'],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    display = server.stdout.readline().decode().strip()
    if not display:
        server.wait()
        raise RuntimeError('Xvfb did not start')
    return server, display


def make_page(path, size=1 << 20):
    rows = []
    n = 0
    total = 0
    head = '<!DOCTYPE html>\n<html>\n<head>\n<title>Start-up page</title>\n' \
           '<style>td { padding: 2px } .odd { background: #eef }</style>\n</head>\n<body>\n'
    total += len(head)
    while total < size - 40:
        n += 1
        row = (f'<h2 id="s{n}">Section {n}</h2>\n<p class="{"odd" if n % 2 else "even"}">Paragraph {n} with '
               f'<a href="page{n}.htm">a link</a>, <b>bold</b> and <i>italic</i> text about web pages.</p>\n'
               f'<table><tr><td>{n}</td><td>cell</td><td><img src="p{n}.png" alt="picture {n}"></td></tr></table>\n')
        rows.append(row)
        total += len(row)
    with open(path, 'w') as f:
        f.write(head + ''.join(rows) + '</body>\n</html>\n')


PRODUCT_KEY = ['HKEY_CURRENT_USER', 'Software', 'Tolvane', 'Korvex6']


def seed_settings(home, values):
    """A settings store (KORVEX_HOME/registry.db, the layout src/platform/registrystore.cpp makes) that
    holds only the given integer values: {('Options', 'Editing'): {'ShowPexor': 1}}."""
    db = sqlite3.connect(os.path.join(home, 'registry.db'))
    db.executescript('''
        CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
                          name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));
        CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
                          name TEXT NOT NULL, fold TEXT NOT NULL, kind INTEGER NOT NULL, data,
                          UNIQUE(key, fold));
        INSERT INTO keys(id, parent, name, fold) VALUES
            (1, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'), (2, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');''')

    def key(path):
        parent = None
        for name in path:
            row = db.execute('SELECT id FROM keys WHERE parent IS ? AND fold = ?', (parent, name.lower())).fetchone()
            if row is None:
                row = (db.execute('INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)',
                                  (parent, name, name.lower())).lastrowid,)
            parent = row[0]
        return parent

    for subkey, named in values.items():
        k = key(PRODUCT_KEY + list(subkey))
        for name, value in named.items():
            db.execute('INSERT INTO vals(key, name, fold, kind, data) VALUES(?, ?, ?, 4, ?)',
                       (k, name, name.lower(), int(value)))
    db.commit()
    db.close()


def cpu_ticks(pid):
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except OSError:
        return None


def wait_idle(pid, t0, timeout):
    """The moment from which the process used no processor time for 60 ms, or None."""
    last = cpu_ticks(pid)
    since = time.monotonic()
    while time.monotonic() - t0 < timeout:
        time.sleep(0.02)
        ticks = cpu_ticks(pid)
        if ticks is None:
            return None
        if ticks != last:
            last, since = ticks, time.monotonic()
        elif time.monotonic() - since >= 0.06:
            return since
    return None


def kill_group(proc):
    """Ends the process and whatever it started (it leads a session of its own)."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def windows(display, args):
    out = subprocess.run(['xdotool', 'search', '--onlyvisible'] + args, capture_output=True, text=True,
                         env=dict(os.environ, DISPLAY=display))
    return out.stdout.split()


def window_names(display, ids):
    names = []
    for wid in ids:
        out = subprocess.run(['xdotool', 'getwindowname', wid], capture_output=True, text=True,
                             env=dict(os.environ, DISPLAY=display))
        names.append(out.stdout.strip())
    return names


def time_start(command, env, display, page_name, timeout=60.0):
    t0 = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    mapped = opened = idle = None
    try:
        while time.monotonic() - t0 < timeout and proc.poll() is None:
            ids = windows(display, ['--pid', str(proc.pid)])
            now = time.monotonic()
            if ids and mapped is None:
                mapped = now - t0
            if ids and any(page_name in name for name in window_names(display, ids)):
                opened = time.monotonic() - t0
                break
            time.sleep(0.005)
        if opened is None:
            return None
        # Idle: no processor time used over three samples 20 ms apart.
        since = wait_idle(proc.pid, t0, timeout)
        idle = since - t0 if since is not None else None
        return mapped, opened, idle
    finally:
        kill_group(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--korvex', default=os.path.join(here, '..', 'build', 'korvex'))
    parser.add_argument('--peers', default='geany,bluefish,kate')
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--baseline', help='another Korvex build timed in the same rounds (plain and with the preview)')
    args = parser.parse_args()

    for tool in ('Xvfb', 'flock', 'xdotool'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is missing (scripts/setup.sh --tests installs it)')
    work = tempfile.mkdtemp(prefix='kv-startup-')
    page = os.path.join(work, 'startup-page.htm')
    make_page(page)
    page_name = os.path.basename(page)
    page_size = os.path.getsize(page)

    def commands(home):
        return {
            'korvex': [os.path.abspath(args.korvex), page],
            'korvex+preview': [os.path.abspath(args.korvex), page],
            'baseline': [os.path.abspath(args.baseline or args.korvex), page],
            'baseline+preview': [os.path.abspath(args.baseline or args.korvex), page],
            'geany': ['geany', '-c', os.path.join(home, 'geany'), '-i', page],
            'bluefish': ['bluefish', page],
            'kate': ['kate', '-n', page],
        }

    ours = ['korvex', 'korvex+preview'] + (['baseline', 'baseline+preview'] if args.baseline else [])
    tools = ours + [p for p in args.peers.split(',') if p]
    missing = [t for t in tools[len(ours):] if not shutil.which(t)]
    if missing:
        print(f'not installed, left out: {", ".join(missing)} (bench/install-peers.sh installs them)')
        tools = [t for t in tools if t not in missing]

    server, display = start_xvfb()
    results = {t: [] for t in tools}
    try:
        for round_ in range(args.rounds + 1):
            for tool in tools:
                home = tempfile.mkdtemp(dir=work)
                env = dict(os.environ, DISPLAY=display, HOME=home, KORVEX_HOME=home,
                           XDG_CONFIG_HOME=os.path.join(home, '.config'), XDG_DATA_HOME=os.path.join(home, '.local/share'),
                           XDG_CACHE_HOME=os.path.join(home, '.cache'), XDG_RUNTIME_DIR=home)
                env.pop('WAYLAND_DISPLAY', None)
                env.pop('DBUS_SESSION_BUS_ADDRESS', None)
                if tool.endswith('+preview'):
                    seed_settings(home, {('Options', 'Editing'): {'LowMemDoc': 0, 'ShowPexor': 1}})
                got = time_start(commands(home)[tool], env, display, page_name)
                if round_ > 0:
                    results[tool].append(got)
                shutil.rmtree(home, ignore_errors=True)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    def ms(values):
        """min/median in milliseconds."""
        values = [v for v in values if v is not None]
        return f'{min(values) * 1000:5.0f}/{statistics.median(values) * 1000:<5.0f}' if values else '    -/-    '

    print(f'page: {page_size} bytes, {args.rounds} rounds, min/median milliseconds')
    print(f'{"editor":15} {"map":^11} {"open":^11} {"idle":^11} failed')
    for tool in tools:
        runs = results[tool]
        ok = [r for r in runs if r is not None]
        print(f'{tool:15} {ms([r[0] for r in ok])} {ms([r[1] for r in ok])} {ms([r[2] for r in ok])} '
              f'{len(runs) - len(ok)}')


if __name__ == '__main__':
    main()
