#!/usr/bin/env python3
"""A big page in Korvex beside Geany, in one run on one private X server.

Each editor opens the same generated HTML page (50 MB by default) with a fresh profile and is timed
  open: from the process start until a visible window names the page and the process has then used
        no processor time for 60 ms (painted and idle),
  save: from the Ctrl+S key (after one typed character) until the file on disk has the new bytes
        and the process is idle again,
and its memory is read at idle after the open: the resident set (VmRSS) less the resident set of
the same editor holding a tiny page, as a multiple of the file's size.

  bench/install-peers.sh                         # Geany (once)
  bench/bigfile.py --korvex build/korvex         # --size-mb 50, --rounds 3, --peers geany
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup import kill_group, make_page, start_xvfb, wait_idle, window_names, windows  # noqa: E402


def rss_bytes(pid):
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def xdotool(display, *args):
    subprocess.run(['xdotool', *args], env=dict(os.environ, DISPLAY=display), capture_output=True)


def run_editor(command, env, display, page, timeout, save):
    """(open seconds, resident bytes at idle, save seconds or None) or None on failure."""
    page_name = os.path.basename(page)
    t0 = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        wid = None
        while time.monotonic() - t0 < timeout and proc.poll() is None:
            ids = windows(display, ['--pid', str(proc.pid)])
            named = [i for i, n in zip(ids, window_names(display, ids)) if page_name in n]
            if named:
                wid = named[0]
                break
            time.sleep(0.01)
        if wid is None:
            return None
        idle = wait_idle(proc.pid, t0, timeout)
        if idle is None:
            return None
        opened = idle - t0
        rss = rss_bytes(proc.pid)
        saved = None
        if save:
            before = os.stat(page)
            xdotool(display, 'windowactivate', '--sync', wid)
            xdotool(display, 'windowfocus', '--sync', wid)
            time.sleep(0.2)
            xdotool(display, 'key', '--window', wid, 'ctrl+Home')
            xdotool(display, 'type', '--window', wid, 'Z')
            time.sleep(0.3)
            wait_idle(proc.pid, time.monotonic(), timeout)
            t1 = time.monotonic()
            xdotool(display, 'key', '--window', wid, 'ctrl+s')
            while time.monotonic() - t1 < timeout:
                st = os.stat(page)
                if (st.st_mtime_ns, st.st_ino, st.st_size) != (before.st_mtime_ns, before.st_ino, before.st_size):
                    with open(page, 'rb') as f:
                        if f.read(1) == b'Z' and os.path.getsize(page) == before.st_size + 1:
                            break
                time.sleep(0.005)
            else:
                return opened, rss, None
            done = wait_idle(proc.pid, time.monotonic(), timeout)
            saved = (done or time.monotonic()) - t1
        return opened, rss, saved
    finally:
        kill_group(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--korvex', default=os.path.join(here, '..', 'build', 'korvex'))
    parser.add_argument('--peers', default='geany')
    parser.add_argument('--size-mb', type=int, default=50)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--timeout', type=float, default=180.0)
    args = parser.parse_args()

    for tool in ('Xvfb', 'flock', 'xdotool'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is missing (scripts/setup.sh --tests installs it)')
    work = tempfile.mkdtemp(prefix='kv-bigfile-')
    master = os.path.join(work, 'master.htm')
    make_page(master, args.size_mb << 20)
    tiny = os.path.join(work, 'tiny-page.htm')
    make_page(tiny, 2048)
    size = os.path.getsize(master)

    def command(tool, home, page):
        return {
            'korvex': [os.path.abspath(args.korvex), page],
            'geany': ['geany', '-c', os.path.join(home, 'geany'), '-i', page],
        }[tool]

    tools = ['korvex'] + [p for p in args.peers.split(',') if p]
    missing = [t for t in tools[1:] if not shutil.which(t)]
    if missing:
        print(f'not installed, left out: {", ".join(missing)} (bench/install-peers.sh installs them)')
        tools = [t for t in tools if t not in missing]

    server, display = start_xvfb()
    results = {t: {'open': [], 'save': [], 'mem': []} for t in tools}
    failed = {t: 0 for t in tools}
    try:
        for _ in range(args.rounds):
            for tool in tools:
                home = tempfile.mkdtemp(dir=work)
                env = dict(os.environ, DISPLAY=display, HOME=home, KORVEX_HOME=home,
                           XDG_CONFIG_HOME=os.path.join(home, '.config'),
                           XDG_DATA_HOME=os.path.join(home, '.local/share'),
                           XDG_CACHE_HOME=os.path.join(home, '.cache'), XDG_RUNTIME_DIR=home)
                env.pop('WAYLAND_DISPLAY', None)
                env.pop('DBUS_SESSION_BUS_ADDRESS', None)
                # The tiny page in a profile of its own: a killed copy may leave its instance lock behind.
                base_home = tempfile.mkdtemp(dir=work)
                base_env = dict(env, HOME=base_home, KORVEX_HOME=base_home,
                                XDG_CONFIG_HOME=os.path.join(base_home, '.config'),
                                XDG_DATA_HOME=os.path.join(base_home, '.local/share'),
                                XDG_CACHE_HOME=os.path.join(base_home, '.cache'), XDG_RUNTIME_DIR=base_home)
                base = run_editor(command(tool, base_home, tiny), base_env, display, tiny, args.timeout, False)
                page = os.path.join(home, 'big-page.htm')
                shutil.copyfile(master, page)
                got = run_editor(command(tool, home, page), env, display, page, args.timeout, True)
                if got is None or base is None:
                    failed[tool] += 1
                else:
                    opened, rss, saved = got
                    results[tool]['open'].append(opened)
                    if saved is not None:
                        results[tool]['save'].append(saved)
                    else:
                        failed[tool] += 1
                    if rss and base[1]:
                        results[tool]['mem'].append((rss - base[1]) / size)
                shutil.rmtree(home, ignore_errors=True)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)

    def med(values, scale=1.0, fmt='{:8.0f}'):
        return fmt.format(statistics.median(values) * scale) if values else '       -'

    print(f'page: {size} bytes, {args.rounds} rounds, medians')
    print(f'{"editor":10} {"open ms":>8} {"save ms":>8} {"memory":>8}   failed')
    for tool in tools:
        r = results[tool]
        print(f'{tool:10} {med(r["open"], 1000)} {med(r["save"], 1000)} {med(r["mem"], 1, "{:7.2f}x")}   {failed[tool]}')


if __name__ == '__main__':
    main()
