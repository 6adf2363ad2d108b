#!/usr/bin/env python3
"""Opens windows of the real program one after the other and presses Esc the moment each maps.

    scripts/with-xserver.sh scripts/window-keyboard.py --openbox            under openbox
    scripts/with-xserver.sh scripts/window-keyboard.py                      without a window manager
    scripts/with-xserver.sh scripts/window-keyboard.py --rounds 5 --only font,para
    scripts/with-xserver.sh scripts/window-keyboard.py --refocus            the main window given the
                                                                            keyboard before each opening

Starts build/korvex on a page in a fresh KORVEX_HOME (on the X server of DISPLAY, with openbox when
asked), gives its main window the keyboard once, and then, for every round, opens each window of the
list below from the keyboard (a menu key and its item, or the command's key), waits until the window
is mapped and sends Esc at once, through the X server as a key of the keyboard. A window that took the
keyboard closes; one that did not stays open, and is counted, looked at (the X focus, a screenshot in
/tmp/window-keyboard/) and closed by other means before the next. Prints the openings, the windows
closed and the failures of each kind.

Without a window manager the program can give a window the keyboard only after it has seen it mapped:
an Esc that comes in those few milliseconds goes to the window below, as one pressed before the window
came. tests/app/windowkeyboard_e2e_test.cpp is the lean test of the same, run with the other tests.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent

# (label, keys: one command key, or a menu key and the item's letter)
WINDOWS = [
    ("font", ["alt+o", "o"]),            # Format > Font (web-engine preview)
    ("para", ["alt+o", "p"]),            # Format > Paragraph (web-engine preview)
    ("open", ["ctrl+o"]),                # File > Open
    ("replace", ["ctrl+h"]),             # Edit > Replace (kept, modeless)
    ("find", ["ctrl+f"]),                # Edit > Find (kept, modeless)
    ("thesaurus", ["shift+F7"]),         # Edit > Thesaurus
    ("access", ["alt+e", "b"]),          # Edit > Accessibility Check (kept, modeless, stays on top)
    ("prefs", ["alt+e", "n"]),           # Edit > Preferences
    ("link", ["ctrl+l"]),                # Insert > Link
    ("image", ["ctrl+shift+i"]),         # Insert > Image
    ("list", ["ctrl+shift+l"]),          # Insert > List
    ("target", ["ctrl+shift+a"]),        # Insert > Target ID
    ("embed", ["ctrl+shift+e"]),         # Insert > Embedded Item
    ("docprops", ["ctrl+shift+d"]),      # Format > Document Properties
    ("table", ["ctrl+shift+t"]),         # Table > Table Wizard
    ("frames", ["ctrl+shift+f"]),        # Frame > Frame Wizard
    ("msgbox", ["ctrl+shift+p"]),        # File > Print Setup: a message box where there is no printer
]


def run(*args, timeout=20):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return ""


def xdotool(*args):
    return run("xdotool", *args)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.005)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--openbox", action="store_true", help="start openbox first")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--only", default="", help="labels, comma-separated")
    parser.add_argument("--program", default=str(ROOT / "build/korvex"))
    parser.add_argument("--refocus", action="store_true",
                        help="give the main window the keyboard before every opening, as a click on it would")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no X server: run it under scripts/with-xserver.sh")
    windows = [w for w in WINDOWS if not args.only or w[0] in args.only.split(",")]
    shots = pathlib.Path("/tmp/window-keyboard")
    shots.mkdir(exist_ok=True)

    home = tempfile.mkdtemp(prefix="window-keyboard.")
    page = os.path.join(home, "page.html")
    with open(page, "w") as f:
        f.write('word <span style="color:red">world</span> and more <p>text</p>\n')
    env = dict(os.environ, KORVEX_HOME=home, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=home)
    processes = []
    try:
        if args.openbox:
            processes.append(subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
            if not wait_for(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 20):
                sys.exit("openbox did not start")
        program = subprocess.Popen([args.program, page], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        processes.append(program)

        def ours():
            return set(xdotool("search", "--onlyvisible", "--pid", str(program.pid)).split())

        def managed(override_redirect=False):
            state = "Override Redirect State: " + ("yes" if override_redirect else "no")
            found = set()
            for window in ours():
                info = run("xwininfo", "-id", window)
                if "Map State: IsViewable" in info and state in info:
                    found.add(window)
            return found

        main_window = wait_for(lambda: next((w for w in ours() if "page.html" in xdotool("getwindowname", w)), None), 60)
        if not main_window:
            sys.exit("the program showed no window")
        time.sleep(3)  # the rest of the start-up: the panels, the page
        if args.openbox:
            xdotool("windowactivate", "--sync", main_window)
        xdotool("windowfocus", "--sync", main_window)
        before = {main_window}
        counts = {label: [0, 0] for label, _ in windows}
        lost = 0  # openings in a row whose keys went nowhere
        for round_ in range(1, args.rounds + 1):
            if lost >= 3:
                print("the program gets no more keys; stopped")
                break
            for label, keys in windows:
                if lost >= 3:
                    break
                if args.refocus:
                    xdotool("windowfocus", "--sync", main_window)
                if len(keys) == 2:
                    menus = managed(True)
                    xdotool("key", keys[0])
                    if not wait_for(lambda: managed(True) - menus, 10):
                        print(f"{label} {round_}: its menu did not open (focus {xdotool('getwindowfocus').strip()})")
                        lost += 1
                        continue
                xdotool("key", keys[-1])
                came = wait_for(lambda: managed() - before, 20)
                if not came:
                    print(f"{label} {round_}: no window came (focus {xdotool('getwindowfocus').strip()})")
                    lost += 1
                    continue
                lost = 0
                xdotool("key", "Escape")
                counts[label][0] += 1
                if wait_for(lambda: not (managed() - before), 5):
                    counts[label][1] += 1
                    continue
                focus = xdotool("getwindowfocus").strip()
                shot = shots / f"{label}-{round_}.png"
                run("import", "-window", "root", str(shot))
                print(f"{label} {round_}: not closed; the keyboard is on {focus}, the window is {' '.join(came)} ({shot})")
                for window in managed() - before:
                    if args.openbox:
                        xdotool("windowactivate", "--sync", window)
                    xdotool("windowfocus", "--sync", window)
                    xdotool("key", "Escape")
                if not wait_for(lambda: not (managed() - before), 10):
                    sys.exit("a window stays open; stopped")
                xdotool("windowfocus", "--sync", main_window)
                time.sleep(0.2)
        print(f"{'window':10s} {'opened':>7s} {'closed':>7s}")
        for label, (opened, closed) in counts.items():
            print(f"{label:10s} {opened:7d} {closed:7d}")
        opened = sum(c[0] for c in counts.values())
        closed = sum(c[1] for c in counts.values())
        print(f"{'all':10s} {opened:7d} {closed:7d}   failures: {opened - closed}"
              f" ({'openbox' if args.openbox else 'no window manager'})")
        return 0 if opened == closed else 1
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
