# pyftpdlib for the network tests: python3 pyftpd.py <root> <log file> [<bytes>].
# One user, "user" / "secret", whose home is root. It binds 127.0.0.1 on a port of its own and
# prints "PORT <n>". Every command line received is appended to the log file (PORT without its
# argument). Names are kept as their bytes, as a server on a Unix file system keeps them: a byte that
# is not UTF-8 in a command names a file with that byte, and a listing or a reply that names such a
# file (the folder made, the current folder) gives the same byte. With <bytes>, a session whose
# transfer (either way) has moved that many bytes is closed by the server as one going down: "421"
# on the control connection, then both connections closed.
import sys

from pyftpdlib import handlers as pyftpdlib_handlers
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

root, log = sys.argv[1], sys.argv[2]
cut_after = int(sys.argv[3]) if len(sys.argv) > 3 else 0


class CuttingDTPHandler(DTPHandler):
    def use_sendfile(self):
        return False

    cut = False
    received = 0

    def _check_cut(self):
        moved = self.tot_bytes_sent + self.received
        if cut_after and moved >= cut_after and not self.cut:
            self.cut = True
            # Not from inside send or read: the channel is closed on the next turn of the loop.
            self.cmd_channel.ioloop.call_later(0, self._go_down)

    def _go_down(self):
        cmd = self.cmd_channel
        if cmd is not None and not cmd._closed:
            cmd.respond("421 Service not available, closing control connection.")
            cmd.close_when_done()
        self.close()

    def send(self, data):
        n = DTPHandler.send(self, data)
        self._check_cut()
        return n

    # (handle_read_event is bound to the base class's handle_read, so the count is taken here.)
    def recv(self, buffer_size):
        chunk = DTPHandler.recv(self, buffer_size)
        self.received += len(chunk)
        self._check_cut()
        return chunk


class LoggingHandler(FTPHandler):
    dtp_handler = CuttingDTPHandler
    banner = "pyftpdlib ready"
    unicode_errors = "surrogateescape"

    def push(self, s):
        # (The base class encodes replies strictly, and would refuse a folder's name of such bytes.)
        pyftpdlib_handlers.asynchat.async_chat.push(self, s.encode("utf8", self.unicode_errors))

    def pre_process_command(self, line, cmd, arg):
        with open(log, "a", errors="surrogateescape") as f:
            f.write(("PORT" if cmd == "PORT" else line) + "\n")
        return FTPHandler.pre_process_command(self, line, cmd, arg)


auth = DummyAuthorizer()
auth.add_user("user", "secret", root, perm="elradfmwMT")
LoggingHandler.authorizer = auth
server = FTPServer(("127.0.0.1", 0), LoggingHandler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
