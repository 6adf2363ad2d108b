#!/usr/bin/env python3
"""How fast the windows that hold the web engine's preview open and answer, in the real program.

Starts the program on a page in a fresh KORVEX_HOME on an X server of its own (Xvfb, software
OpenGL), under openbox unless --no-wm, and opens Format > Font, Format > Paragraph and Thesaurus from
their keys, each twice, as a user would. For each opening it times, through the X server:
  map:    from the window's key (the menu item's letter, or the command's key) to the window mapped
          on the screen;
  answer: from that moment, when Esc is pressed, to the window gone (Esc was answered).
Each run is a new start of the program; the figures are the median and the range over the runs,
for the first and the second opening of each window. An opening whose window did not close after
Esc (it did not get the keyboard) is counted as failed.

  scripts/with-xserver.sh true                   # (nothing needed: the script starts its own server)
  bench/windowopen.py                            # build/korvex, 7 runs under openbox
  bench/windowopen.py --baseline /tmp/old/korvex # an older build beside this one, runs taking turns
  bench/windowopen.py --settle 0.5               # the first window opened half a second after start
  bench/windowopen.py --fresh-cache              # with an empty cache folder (the OpenGL driver's
                                                 # compiled shaders), as on the first run ever

Run it on a quiet machine: the load average at the start and at the end is printed with the figures.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from startup import cpu_ticks, start_xvfb  # bench/startup.py, beside this script

HERE = os.path.dirname(os.path.abspath(__file__))

# (label, keys): with two keys the first opens a menu and the second is its item.
WINDOWS = [
    ('font', ['alt+o', 'o']),        # Format > Font (web-engine preview)
    ('para', ['alt+o', 'p']),        # Format > Paragraph (web-engine preview)
    ('thesaurus', ['shift+F7']),     # Edit > Thesaurus
]

# X event types and masks (X.h)
KEY_PRESS, KEY_RELEASE = 2, 3
DESTROY_NOTIFY, UNMAP_NOTIFY, MAP_NOTIFY = 17, 18, 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class XMapEvent(ctypes.Structure):
    # The fields MapNotify, UnmapNotify and DestroyNotify share up to the window (Xlib.h).
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('event', ctypes.c_ulong), ('window', ctypes.c_ulong),
                ('override_redirect', ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('map', XMapEvent), ('pad', ctypes.c_long * 24)]


class Screen:
    """The X server, watched for windows that map and unmap below the root, and its keyboard."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.xtst = ctypes.CDLL(ctypes.util.find_library('Xtst'))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f'cannot open display {display}')
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.dpy)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.mapped = {}  # window below the root -> override-redirect (menus, tooltips)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def events(self, timeout):
        """(type, window, override_redirect, time) of what comes within the time; every one is also
        noted in self.mapped."""
        end = time.monotonic() + timeout
        event = XEvent()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                now = time.monotonic()
                kind, window = event.type, event.map.window
                if kind == MAP_NOTIFY:
                    self.mapped[window] = bool(event.map.override_redirect)
                elif kind in (UNMAP_NOTIFY, DESTROY_NOTIFY):
                    self.mapped.pop(window, None)
                if kind in (MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY):
                    yield kind, window, self.mapped.get(window, False), now
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([self.fd], [], [], left)

    def drain(self):
        for _ in self.events(0):
            pass

    def has_keyboard(self, window):
        """True when the keyboard's focus is on the window or inside it."""
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.dpy, ctypes.byref(focus), ctypes.byref(revert))
        current = focus.value
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        while current > 1:  # None (0) and PointerRoot (1) are no window
            if current == window:
                return True
            if not self.x.XQueryTree(self.dpy, current, ctypes.byref(root), ctypes.byref(parent),
                                     ctypes.byref(children), ctypes.byref(count)):
                return False
            if children:
                self.x.XFree(children)
            if current == root.value:
                return False
            current = parent.value
        return False

    def key(self, combination):
        """Presses and lets go of a key with its modifiers ("alt+o", "shift+F7", "Escape")."""
        names = [{'alt': 'Alt_L', 'shift': 'Shift_L', 'ctrl': 'Control_L'}.get(n, n) for n in combination.split('+')]
        codes = [self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(n.encode())) for n in names]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x.XFlush(self.dpy)
        return time.monotonic()


def wait_idle(pid, quiet=0.3, timeout=10):
    """Until the process has used no processor time for `quiet` seconds (or the time is over)."""
    end = time.monotonic() + timeout
    last, since = cpu_ticks(pid), time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.02)
        ticks = cpu_ticks(pid)
        if ticks != last:
            last, since = ticks, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return


def run_tool(display, *args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20,
                          env=dict(os.environ, DISPLAY=display)).stdout


def one_run(program, display, wm, settle, fresh_cache, rounds):
    """One start of the program: {(label, opening): (map, answer) or None}, and the failures."""
    home = tempfile.mkdtemp(prefix='windowopen.')
    page = os.path.join(home, 'page.html')
    with open(page, 'w') as f:
        f.write('word <span style="color:red">world</span> and more <p>text</p>\n')
    env = dict(os.environ, DISPLAY=display, KORVEX_HOME=home, QT_QPA_PLATFORM='xcb', XDG_RUNTIME_DIR=home)
    if fresh_cache:
        env['XDG_CACHE_HOME'] = os.path.join(home, 'cache')
    env.pop('WAYLAND_DISPLAY', None)
    screen = Screen(display)
    results, failures = {}, []
    proc = subprocess.Popen([program, page], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        main = None
        end = time.monotonic() + 60
        while main is None and time.monotonic() < end:
            screen.drain()
            for window in run_tool(display, 'xdotool', 'search', '--onlyvisible', '--pid', str(proc.pid)).split():
                if 'page.html' in run_tool(display, 'xdotool', 'getwindowname', window):
                    main = window
            time.sleep(0.05)
        if main is None:
            raise RuntimeError('the program showed no window')
        time.sleep(settle)
        if wm:
            run_tool(display, 'xdotool', 'windowactivate', '--sync', main)
        run_tool(display, 'xdotool', 'windowfocus', '--sync', main)
        first = True
        for round_ in range(1, rounds + 1):
            for label, keys in WINDOWS:
                # The first key comes `settle` seconds after the page showed, whatever the program
                # does then; each later one once the program has settled after the window before.
                if not first:
                    wait_idle(proc.pid, timeout=3)
                first = False
                screen.drain()
                before = {w for w, menu in screen.mapped.items() if not menu}
                if len(keys) == 2:
                    screen.key(keys[0])
                    if not any(kind == MAP_NOTIFY and menu for kind, _, menu, _ in screen.events(10)):
                        failures.append(f'{label} {round_}: its menu did not open')
                        continue
                pressed = screen.key(keys[-1])
                came = None
                for kind, window, menu, at in screen.events(30):
                    if kind == MAP_NOTIFY and not menu and window not in before:
                        came = (window, at)
                        break
                if came is None:
                    failures.append(f'{label} {round_}: no window came')
                    continue
                window, mapped = came
                # Esc as soon as the window has the keyboard: a key pressed before that (in the
                # moment between the window manager's showing the window and its giving it the
                # keyboard) goes to the window that had it, whatever the program does.
                focused = time.monotonic() + 5
                while not screen.has_keyboard(window) and time.monotonic() < focused:
                    time.sleep(0.001)
                if not screen.has_keyboard(window):
                    failures.append(f'{label} {round_}: it did not get the keyboard')
                screen.key('Escape')
                gone = None
                for kind, w, _, at in screen.events(30):
                    if kind in (UNMAP_NOTIFY, DESTROY_NOTIFY) and w == window:
                        gone = at
                        break
                if gone is None:
                    failures.append(f'{label} {round_}: Esc did not close it')
                    results[(label, round_)] = None
                    # Closed by other means, so that the next opening starts from the main window.
                    for other in run_tool(display, 'xdotool', 'search', '--onlyvisible', '--pid', str(proc.pid)).split():
                        if other != main:
                            if wm:
                                run_tool(display, 'xdotool', 'windowactivate', '--sync', other)
                            run_tool(display, 'xdotool', 'windowfocus', '--sync', other)
                            run_tool(display, 'xdotool', 'key', 'Escape')
                    time.sleep(1)
                    run_tool(display, 'xdotool', 'windowfocus', '--sync', main)
                    continue
                results[(label, round_)] = (mapped - pressed, gone - mapped)
                time.sleep(0.2)
    finally:
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
        proc.wait()
        screen.close()
        shutil.rmtree(home, ignore_errors=True)
    return results, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--program', default=os.path.join(HERE, '..', 'build', 'korvex'))
    parser.add_argument('--baseline', help='another build timed in the same runs, taking turns')
    parser.add_argument('--runs', type=int, default=7)
    parser.add_argument('--rounds', type=int, default=2, help='openings of each window per run')
    parser.add_argument('--settle', type=float, default=3.0,
                        help='seconds from the main window showing the page to the first key')
    parser.add_argument('--no-wm', action='store_true', help='without a window manager')
    parser.add_argument('--fresh-cache', action='store_true', help='an empty XDG_CACHE_HOME for every run')
    args = parser.parse_args()
    for tool in ('Xvfb', 'xdotool') + (() if args.no_wm else ('openbox',)):
        if not shutil.which(tool):
            sys.exit(f'{tool} is missing (scripts/setup.sh --tests installs it)')
    programs = {'korvex': os.path.abspath(args.program)}
    if args.baseline:
        programs['baseline'] = os.path.abspath(args.baseline)
    load_before = os.getloadavg()
    server, display = start_xvfb()
    wm = None
    figures = {name: {} for name in programs}
    failures = {name: [] for name in programs}
    try:
        if not args.no_wm:
            wm = subprocess.Popen(['openbox', '--sm-disable'], env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 20
            while 'window id' not in run_tool(display, 'xprop', '-root', '_NET_SUPPORTING_WM_CHECK'):
                if time.monotonic() > end:
                    sys.exit('openbox did not start')
                time.sleep(0.1)
        for _ in range(args.runs):
            for name, program in programs.items():
                got, failed = one_run(program, display, wm is not None, args.settle, args.fresh_cache, args.rounds)
                failures[name] += failed
                for key, value in got.items():
                    figures[name].setdefault(key, []).append(value)
    finally:
        if wm:
            wm.terminate()
            wm.wait()
        server.terminate()
        server.wait()
    load_after = os.getloadavg()

    def ms(values):
        if not values:
            return '-'
        return (f'{statistics.median(values) * 1000:4.0f} ({min(values) * 1000:.0f}-{max(values) * 1000:.0f})')

    print(f'{args.runs} runs, {"no window manager" if args.no_wm else "openbox"}, first key {args.settle:g} s '
          f'after the page showed{", fresh cache" if args.fresh_cache else ""}; '
          f'load average {load_before[0]:.2f} before, {load_after[0]:.2f} after')
    print('milliseconds: median (range)')
    for name in programs:
        print(f'{name}: {programs[name]}')
        print(f'  {"window":10} {"opening":>7}  {"key to map":>18}  {"map to Esc answered":>20}  failed')
        for label, _ in WINDOWS:
            for round_ in range(1, args.rounds + 1):
                values = figures[name].get((label, round_), [])
                ok = [v for v in values if v is not None]
                print(f'  {label:10} {round_:7d}  {ms([v[0] for v in ok]):>18}  {ms([v[1] for v in ok]):>20}  '
                      f'{args.runs - len(ok)}')
        for failure in failures[name]:
            print(f'  {failure}')


if __name__ == '__main__':
    main()
