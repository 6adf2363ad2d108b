#!/usr/bin/python3
"""Cost of one small automation call beside the cost of an empty call, in one run on a private bus.

Korvex runs (offscreen) on a session bus of its own with one HTML document of 1,000 lines. One
client (python3-dbus, one connection) then makes, taking turns round by round:
  floor:       an empty call answered by the program's D-Bus layer (org.freedesktop.DBus.Peer.Ping),
  SelectLine:  IKVTextDocument.SelectLine of a line,
  SelText:     IKVTextDocument.SelText, the selected line back,
and, for the command-line client, the same with one "gdbus call" process per call (fewer calls: a
process start dominates). The aim is a small call within 2x of the empty one.

  /usr/bin/python3 bench/automation.py --korvex build/korvex      # --calls 10000, --gdbus-calls 200
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import dbus

NAME = 'com.tolvane.Korvex'
TEXT = 'com.tolvane.Korvex.IKVTextDocument'
ACTIVE = '/com/tolvane/Korvex/ActiveDocument'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--korvex', default='build/korvex')
    parser.add_argument('--calls', type=int, default=10000)
    parser.add_argument('--gdbus-calls', type=int, default=200)
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix='korvex-bench-')
    env = dict(os.environ, KORVEX_HOME=home, XDG_DATA_HOME=home, QT_QPA_PLATFORM='offscreen')
    daemon = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                              stdout=subprocess.PIPE, env=env)
    address = daemon.stdout.readline().decode().strip()
    env['DBUS_SESSION_BUS_ADDRESS'] = address
    korvex = subprocess.Popen([args.korvex], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        bus = dbus.bus.BusConnection(address)
        deadline = time.time() + 120
        while not bus.name_has_owner(NAME):
            if time.time() > deadline:
                sys.exit('the program did not take its name on the bus')
            time.sleep(0.1)
        docs = bus.get_object(NAME, '/com/tolvane/Korvex/Documents')
        docs.Add('HTML', dbus_interface='com.tolvane.Korvex.IKVDocuments')
        active = bus.get_object(NAME, ACTIVE)
        lines = ['<p>line %d of the benchmark page</p>' % i for i in range(1000)]
        active.Set(TEXT, 'Text', '\n'.join(lines) + '\n', dbus_interface='org.freedesktop.DBus.Properties')

        ping = active.get_dbus_method('Ping', 'org.freedesktop.DBus.Peer')
        select_line = active.get_dbus_method('SelectLine', TEXT)
        sel_text = active.get_dbus_method('SelText', TEXT)
        assert select_line(7) and sel_text() == lines[7]

        totals = {'floor': 0.0, 'SelectLine': 0.0, 'SelText': 0.0}
        calls = {
            'floor': lambda i: ping(),
            'SelectLine': lambda i: select_line(i % 1000),
            'SelText': lambda i: sel_text(),
        }
        rounds = 10
        per_round = args.calls // rounds
        for r in range(rounds + 1):  # the first round warms up and is not counted
            for name, call in calls.items():
                start = time.perf_counter()
                for i in range(per_round):
                    call(i)
                if r:
                    totals[name] += time.perf_counter() - start
        counted = per_round * rounds

        def gdbus(method, *call_args):
            start = time.perf_counter()
            for _ in range(args.gdbus_calls):
                subprocess.run(['gdbus', 'call', '--address', address, '--dest', NAME, '--object-path', ACTIVE,
                                '--method', method, *call_args], env=env, check=True, stdout=subprocess.DEVNULL)
            return (time.perf_counter() - start) / args.gdbus_calls

        gdbus_floor = gdbus('org.freedesktop.DBus.Peer.Ping')
        gdbus_seltext = gdbus(TEXT + '.SelText')

        floor = totals['floor'] / counted
        print('%-34s %12s %8s' % ('call (%d each, one connection)' % counted, 'us/call', 'x floor'))
        for name in ('floor', 'SelectLine', 'SelText'):
            each = totals[name] / counted
            print('%-34s %12.1f %8.2f' % (name, each * 1e6, each / floor))
        both = (totals['SelectLine'] + totals['SelText']) / counted
        print('%-34s %12.1f %8.2f' % ('get a line (SelectLine + SelText)', both * 1e6, both / floor))
        print('%-34s %12.1f %8.2f' % ('gdbus call, empty (%d)' % args.gdbus_calls, gdbus_floor * 1e6, 1.0))
        print('%-34s %12.1f %8.2f' % ('gdbus call, SelText (%d)' % args.gdbus_calls, gdbus_seltext * 1e6,
                                      gdbus_seltext / gdbus_floor))
    finally:
        # The page was never saved: the close would ask about it, so the program is simply stopped.
        korvex.kill()
        korvex.wait()
        daemon.terminate()
        daemon.wait()


if __name__ == '__main__':
    main()
