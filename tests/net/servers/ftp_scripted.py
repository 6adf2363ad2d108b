# A scripted FTP server for the network tests: python3 ftp_scripted.py <mode> <log file>.
# It binds 127.0.0.1 on a port of its own and prints "PORT <n>"; each session behaves as the mode
# says (a hostile, broken or odd server). Every command line received is appended to the log file as
# it arrives: PORT without its argument, and an ABOR that followed the Telnet interrupt (IP) as
# "IP ABOR".
import socket, sys, threading, time
mode = sys.argv[1]
LOG = sys.argv[2]
PAYLOAD = bytes(range(256)) * 400  # 102400 bytes
EOL = "\n" if mode == "lf_only" else "\r\n"
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(5)
print("PORT %d" % srv.getsockname()[1], flush=True)

def send(c, text):
    c.sendall((text + EOL).encode("latin-1"))

def data_conn(addr):
    d = socket.socket()
    d.connect(addr)
    return d

def reset(d):
    d.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    d.close()

def strip_telnet(raw):
    return raw.replace(b"\xff\xf4", b"").replace(b"\xff\xf2", b"").replace(b"\xff", b"")

def commands(f):
    # Every command line received, logged as it arrives.
    for raw in f:
        line = strip_telnet(raw).decode("latin-1").rstrip("\r\n")
        if line.upper().startswith("PORT "):
            line = "PORT"
        elif b"\xff\xf4" in raw:
            line = "IP " + line
        with open(LOG, "a") as log:
            log.write(line + "\n")
        yield raw

def wait_abort(c, f):
    c.settimeout(30)
    try:
        for raw in commands(f):
            if b"ABOR" in raw:
                send(c, "426 Transfer aborted.")
                send(c, "226 ABOR ok.")
                return
    except Exception:
        return

def wait_abort_silent(f):
    # A server that answers nothing at all to ABOR, in either form.
    for raw in commands(f):
        if b"ABOR" in raw:
            return

def wait_abort_late(c, f):
    # A busy server: the replies to the transfer and to its ABOR come long after the ABOR.
    for raw in commands(f):
        if b"ABOR" in raw:
            time.sleep(5)
            send(c, "426 Transfer aborted.")
            send(c, "226 ABOR ok.")
            return

def wait_abort_like_pureftpd(c, f):
    # The transfer ends with a second 150 line; a plain ABOR is then answered 226, one behind the
    # Telnet interrupt not at all.
    for raw in commands(f):
        if b"ABOR" in raw:
            send(c, "150 0.012 seconds (measured here), 633.45 Mbytes per second")
            if b"\xff\xf4" not in raw:
                send(c, "226 Since you see this ABOR must've succeeded")
            return

listed = [0]
depth = [0]

# stall_tree: a small tree whose first transfer (either way) stalls until it is aborted; later
# transfers complete. The folders: "/site" with four files and "/site/sub" with four more; MKD adds
# folders, CWD to a folder that is not there fails, DELE succeeds.
TREE_FILES = {("site",): ["a1.bin", "a2.bin", "a3.bin", "a4.bin"],
              ("site", "sub"): ["b1.bin", "b2.bin", "b3.bin", "b4.bin"]}

def stall_tree_command(c, f, cmd, arg, st):
    if cmd == "PWD":
        send(c, '257 "/%s" is the current directory' % "/".join(st["path"]))
    elif cmd == "CWD":
        parts = list(st["path"])
        if arg.startswith("/"):
            parts = []
        for p in arg.split("/"):
            if p == "..":
                parts = parts[:-1]
            elif p not in ("", "."):
                parts.append(p)
        if tuple(parts) in st["dirs"]:
            st["path"] = parts
            send(c, "250 ok")
        else:
            send(c, "550 %s: No such file or directory" % arg)
    elif cmd == "MKD":
        st["dirs"].add(tuple(st["path"] + [arg]))
        send(c, '257 "%s" created' % arg)
    elif cmd == "DELE":
        send(c, "250 deleted")
    elif cmd == "LIST":
        d = data_conn(st["addr"])
        send(c, "150 listing")
        here = tuple(st["path"])
        lines = ["-rw-r--r-- 1 u g %d Jan 1 2020 %s" % (len(PAYLOAD), n) for n in TREE_FILES.get(here, [])]
        lines += ["drwxr-xr-x 2 u g 0 Jan 1 2020 %s" % sub[-1] for sub in sorted(st["dirs"])
                  if len(sub) == len(here) + 1 and sub[:-1] == here]
        d.sendall("".join(l + "\r\n" for l in lines).encode("latin-1"))
        d.close()
        send(c, "226 done")
    elif cmd in ("RETR", "STOR"):
        try:
            d = data_conn(st["addr"])
        except OSError:
            send(c, "425 Can't open data connection.")
            return True
        send(c, "150 Opening BINARY mode data connection.")
        st["transfers"] += 1
        if st["transfers"] == 1:
            # The first transfer moves part of a file (or reads nothing) and waits for the ABOR.
            if cmd == "RETR":
                d.sendall(PAYLOAD[:50000])
            wait_abort(c, f)
            d.close()
        elif cmd == "RETR":
            d.sendall(PAYLOAD)
            d.close()
            send(c, "226 Transfer complete.")
        else:
            while d.recv(65536):
                pass
            d.close()
            send(c, "226 Transfer complete.")
    else:
        return False
    return True

def session(c):
    f = c.makefile("rb")
    if mode == "stall_greeting":
        time.sleep(30)
        return
    if mode == "garbage_greeting":
        send(c, "hello there")
        time.sleep(2)
        return
    if mode == "lf_only":
        send(c, "220-Welcome")
        send(c, "a free text line")
        send(c, "220 ready")
    else:
        send(c, "220 scripted ready")
    addr = None
    st = {"path": [], "dirs": {(), ("site",), ("site", "sub")}, "transfers": 0, "addr": None}
    for raw in commands(f):
        line = strip_telnet(raw).decode("latin-1").rstrip("\r\n")
        cmd, _, arg = line.partition(" ")
        cmd = cmd.upper()
        if mode == "stall_tree" and stall_tree_command(c, f, cmd, arg, st):
            continue
        if cmd == "USER":
            send(c, "331 password please")
        elif cmd == "PASS":
            if mode == "lf_only":
                send(c, "230-Logged in")
                send(c, "230-more text")
                send(c, "230 ok")
            else:
                send(c, "230 ok")
        elif cmd == "SYST":
            send(c, "215 UNIX Type: L8")
        elif cmd == "PWD":
            if mode == "bad_pwd":
                send(c, "what?")
            elif mode == "silent_pwd":
                time.sleep(30)
                return
            elif mode == "long_line":
                c.sendall(b"x" * 200000)
                time.sleep(5)
                return
            else:
                send(c, '257 "/%s" is the current directory' % "/".join(st["path"]))
        elif cmd == "CWD" and mode == "silent_cwd":
            time.sleep(30)
            return
        elif cmd == "CWD":
            # hostile_tree, hostile_names: one level of folders below the start; deeper folders list
            # nothing.
            # colon_names too (its top folder lists names that begin with ":", the folder below one file).
            depth[0] = max(0, depth[0] - 1) if arg == ".." else (0 if arg.startswith("/") else depth[0] + 1)
            # Every folder is there; PWD names the one changed into.
            parts = [] if arg.startswith("/") else list(st["path"])
            for p in arg.split("/"):
                if p == "..":
                    parts = parts[:-1]
                elif p not in ("", "."):
                    parts.append(p)
            st["path"] = parts
            send(c, "200 ok")
        elif cmd in ("TYPE", "NOOP"):
            send(c, "200 ok")
        elif cmd == "PORT":
            p = [int(x) for x in arg.split(",")]
            addr = (".".join(map(str, p[:4])), p[4] * 256 + p[5])
            st["addr"] = addr
            if mode == "connect_at_port":
                st["early"] = data_conn(addr)
            send(c, "200 PORT ok")
        elif cmd == "LIST" and mode == "list_450" and listed[0] == 0:
            listed[0] += 1
            d = data_conn(addr)
            send(c, "150 Opening ASCII mode data connection")
            send(c, "450 No files found")
            d.close()
        elif cmd == "LIST":
            d = data_conn(addr)
            send(c, "150 listing")
            lines = ["-rw-r--r-- 1 u g 10 Jan 1 2020 ok.txt", "-rw-r--r-- 1 u g 10 Jan 1 2020 ../evil",
                     "-rw-r--r-- 1 u g 10 Jan 1 2020 a/b", "drwxr-xr-x 2 u g 10 Jan 1 2020 ..",
                     "drwxr-xr-x 2 u g 10 Jan 1 2020 .", "-rw-r--r-- 1 u g 10 Jan 1 2020 bad\x01name",
                     "drwxr-xr-x 2 u g 10 Jan 1 2020 sub dir"]
            if mode == "hostile_names":
                # Names no folder holds, next to plain ones (a leading dash is a plain name).
                lines = ["-rw-r--r-- 1 u g 10 Jan 1 2020 ok.txt",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 ../../escape-file.txt",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 a/b",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 /etc/passwd",
                         "drwxr-xr-x 2 u g 10 Jan 1 2020 /abs-folder",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 ..",
                         "drwxr-xr-x 2 u g 10 Jan 1 2020 ..",
                         "drwxr-xr-x 2 u g 10 Jan 1 2020 .",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 nul\x00name",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 -rf",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 after-nul.txt",
                         "drwxr-xr-x 2 u g 10 Jan 1 2020 sub dir"]
            if mode in ("hostile_tree", "hostile_names") and depth[0] > 1:
                lines = []
            if mode == "colon_names":
                lines = (["-rw-r--r-- 1 u g 10 Jan 1 2020 :colon.txt", "drwxr-xr-x 2 u g 10 Jan 1 2020 :colon dir"]
                         if depth[0] == 0 else ["-rw-r--r-- 1 u g 10 Jan 1 2020 inner.txt"] if depth[0] == 1 else [])
            if mode == "part_names":
                # A file named as a downloader might name its partial file, listed before its file,
                # and a name longer than a local file name can be.
                lines = ["-rw-r--r-- 1 u g 10 Jan 1 2020 .~kvpage.htm.part", "-rw-r--r-- 1 u g 10 Jan 1 2020 page.htm",
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 " + "n" * 300]
            if mode == "huge_listing_line":
                # 10 MB of one line that would parse as a file entry at every cut.
                huge = "-rw-r--r-- 1 u g 10 Jan 1 2020 " * (10 * 1024 * 1024 // 32)
                lines = ["-rw-r--r-- 1 u g 10 Jan 1 2020 before.txt", huge,
                         "-rw-r--r-- 1 u g 10 Jan 1 2020 after.txt"]
            d.sendall(("\r\n".join(lines) + "\r\n").encode("latin-1"))
            if mode == "list_reset":
                reset(d)
                time.sleep(0.3)
            else:
                d.close()
            send(c, "226 done")
        elif cmd == "RETR":
            d = data_conn(addr) if mode not in ("intruder", "reply_before_data", "reply_without_data") else None
            if mode == "drop_data":
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                d.sendall(PAYLOAD[:50000])
                d.close()
                send(c, "226 Transfer complete.")
            elif mode == "drop_control":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                time.sleep(0.2)
                c.close()
                d.close()
                return
            elif mode == "abort_silent":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                wait_abort_silent(f)
                d.close()
            elif mode == "abort_late":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                wait_abort_late(c, f)
                d.close()
            elif mode == "abort_like_pureftpd":
                send(c, "150-Connecting to port %d" % addr[1])
                send(c, "150 100.0 kbytes to download")
                d.sendall(PAYLOAD[:50000])
                wait_abort_like_pureftpd(c, f)
                d.close()
            elif mode == "retr_421":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                time.sleep(0.2)
                send(c, "421 Timeout.")
                c.close()
                d.close()
                return
            elif mode == "stall_transfer":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                wait_abort(c, f)
                d.close()
            elif mode in ("reset_data", "reset_no_data", "reset_no_reply"):
                send(c, "150 Opening data connection.")
                if mode != "reset_no_data":
                    d.sendall(PAYLOAD[:50000])
                reset(d)
                time.sleep(0.5)
                if mode != "reset_no_reply":
                    send(c, "226 Transfer complete.")
            elif mode == "reset_after_reply":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                send(c, "226 Transfer complete.")
                time.sleep(0.3)
                reset(d)
            elif mode == "reply_without_data":
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                send(c, "226 Transfer complete.")
            elif mode == "reply_before_data":
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                send(c, "226 Transfer complete.")
                time.sleep(0.3)
                d = data_conn(addr)
                d.sendall(PAYLOAD)
                d.close()
            elif mode in ("close_then_426", "reply_426_then_close"):
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                if mode == "close_then_426":
                    d.close()
                    time.sleep(0.3)
                send(c, "426 Connection closed; transfer aborted.")
                time.sleep(0.3)
                d.close()
            elif mode == "reply_then_drop_control":
                send(c, "150 Opening data connection.")
                d.sendall(PAYLOAD[:50000])
                send(c, "226 Transfer complete.")
                time.sleep(0.2)
                c.shutdown(socket.SHUT_RDWR)  # close() alone waits for the reader to go
                c.close()
                time.sleep(2)
                reset(d)
                return
            else:
                send(c, "150 Opening BINARY mode data connection for f (%d bytes)." % len(PAYLOAD))
                if mode == "intruder":
                    e = socket.socket()
                    e.bind(("127.0.0.2", 0))
                    e.connect(addr)
                    e.sendall(b"EVIL" * 1000)
                    time.sleep(0.3)
                    e.close()
                    d = data_conn(addr)
                d.sendall(PAYLOAD)
                d.close()
                send(c, "226 Transfer complete.")
        elif cmd == "STOR" and mode == "connect_at_port":
            # connect_at_port: the data connection was made at PORT (as pyftpdlib does); bytes, or
            # its end, on it before STOR is answered are refused (pyftpdlib drops the connection and
            # never answers).
            d = st.pop("early")
            time.sleep(0.3)  # what the client sent along with the command has come by now
            d.setblocking(False)
            try:
                early = d.recv(1, socket.MSG_PEEK)
            except BlockingIOError:
                early = None
            d.setblocking(True)
            if early is not None:
                d.close()
                send(c, "425 Data came before the command was answered.")
            else:
                send(c, "150 Ok to send data.")
                while d.recv(65536):
                    pass
                d.close()
                send(c, "226 Transfer complete.")
        elif cmd == "STOR" and mode == "stor_refused":
            # proftpd's answer when the user may not write there
            send(c, "550 %s: Permission denied" % arg)
        elif cmd == "STOR":
            d = data_conn(addr)
            send(c, "150 Ok to send data.")
            if mode == "stor_reset":
                d.recv(10000)
                reset(d)
                time.sleep(0.3)
                send(c, "226 Transfer complete.")
            elif mode == "stor_421":
                d.recv(10000)
                send(c, "421 Service not available, closing control connection.")
                reset(d)
                c.shutdown(socket.SHUT_RDWR)
                c.close()
                return
            else:
                while d.recv(65536):
                    pass
                d.close()
                send(c, "426 Connection closed; transfer aborted." if mode == "stor_426" else "226 Transfer complete.")
        elif cmd == "ABOR":
            if mode != "abort_silent":
                send(c, "225 No transfer to abort.")
        elif cmd == "QUIT":
            send(c, "221 bye")
            return
        elif cmd in ("DELE", "RMD") and mode in ("hostile_tree", "hostile_names"):
            send(c, "250 ok")
        else:
            send(c, "500 unknown command")

def serve(conn):
    try:
        session(conn)
    except Exception:
        pass
    try:
        conn.close()
    except Exception:
        pass

while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
