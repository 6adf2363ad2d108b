# A scripted HTTP server for the network tests: python3 http_scripted.py <log file>.
# It binds 127.0.0.1 on a port of its own and prints "PORT <n>"; the answer depends on the request
# path (see answer()). Every request's bytes, up to and including the empty line and the body of a
# POST, are appended to the log file, each followed by a NUL byte.
import socket, sys, threading, time
log = sys.argv[1]
lock = threading.Lock()
plain_asked = threading.Event()  # set by the first request for /plain

def answer(c, path, body):
    base = b"http://127.0.0.1:%d" % port
    if path == b"/post":
        c.sendall(b"HTTP/1.0 200 OK\r\n\r\ngot %d" % len(body))
    elif path == b"/plain" or path.startswith(b"http://"):
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello")
    elif path == b"/lf":
        c.sendall(b"HTTP/1.1 200 OK\nContent-Type: text/plain\n\nbody")
    elif path == b"/three":
        c.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
        for part in (b"one", b"two", b"three"):
            time.sleep(0.3); c.sendall(part)
    elif path == b"/notfound":
        c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<p>gone</p>")
    elif path == b"/loop":
        c.sendall(b"HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\nmoved")
    elif path == b"/rel":
        c.sendall(b"HTTP/1.0 301 Moved\r\nLocation: /plain\r\n\r\n")
    elif path == b"/abs":
        c.sendall(b"HTTP/1.0 302 Found\r\nLocation: " + base + b"/plain\r\n\r\n")
    elif path == b"/https":
        c.sendall(b"HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1:%d/plain\r\n\r\n" % port)
    elif path == b"/long":
        c.sendall(b"HTTP/1.0 200 OK\r\nX-Long: " + b"a" * 3000); time.sleep(30)
    elif path == b"/nul":
        c.sendall(b"HTTP/1.0 200 OK\r\nX-Nul: a\0b"); time.sleep(30)
    elif path == b"/drop":
        pass
    elif path == b"/stall":
        time.sleep(30)
    elif path == b"/after-plain":
        # Answers only once /plain has been asked for: a client that waits for this answer before
        # it asks for /plain waits until its time-out.
        plain_asked.wait(30)
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")
    elif path in (b"/r2", b"/dir/r1", b"/r3", b"/r4", b"/q/page"):
        target = {b"/r2": b" plain", b"/dir/r1": b" ../plain", b"/r3": b"//127.0.0.1:%d/plain" % port,
                  b"/r4": b"/plain", b"/q/page": b" ?page=2"}[path]
        c.sendall(b"HTTP/1.1 302 Found\r\nLocation:" + target + b"\r\nContent-Length: 0\r\n\r\n"); time.sleep(30)
    elif path == b"/q/page?page=2" or path.startswith(b"/a%20b/"):
        c.sendall(b"HTTP/1.0 200 OK\r\n\r\nhello")
    elif path == b"/short":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello")
    elif path == b"/keepalive":
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); time.sleep(30)
    elif path == b"/chunked":
        c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\n")
        time.sleep(30)
    elif path == b"/chunked_short":
        c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")
    elif path == b"/continue":
        c.sendall(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); time.sleep(30)
    elif path == b"/hugeheader":
        c.sendall(b"HTTP/1.0 200 OK\r\n")
        try:
            for i in range(100000):
                c.sendall(b"X-Line: " + b"a" * 60 + b"\r\n")
        except OSError:
            pass
    elif path == b"/grab/page.html":
        page = b"<html><img src=one.png><img src=/slow/two.png><img src=three.png></html>"
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n" % len(page) + page)
    elif path in (b"/grab/one.png", b"/grab/three.png"):
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n" + path[6:9])
    elif path == b"/slow/two.png":
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\npartial"); time.sleep(30)
    elif path == b"/garbage":
        c.sendall(b"HTTP/1.0 abc Odd\r\nContent-Length: xyz\r\n\r\nok")

def serve(c):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = c.recv(65536)
            if not chunk: break
            data += chunk
        if not data: return  # a probe of the port
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for l in head.split(b"\r\n"):
            if l.lower().startswith(b"content-length:"):
                length = int(l.split(b":", 1)[1])
        while len(body) < length:
            chunk = c.recv(65536)
            if not chunk: break
            body += chunk
            data += chunk
        with lock:
            with open(log, "ab") as f: f.write(data + b"\0")
        parts = data.split(b" ")
        if len(parts) > 1 and parts[1] == b"/plain":
            plain_asked.set()
        answer(c, parts[1] if len(parts) > 1 else b"", body)
    except OSError:
        pass
    finally:
        c.close()

s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(16)
port = s.getsockname()[1]
print("PORT %d" % port, flush=True)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
