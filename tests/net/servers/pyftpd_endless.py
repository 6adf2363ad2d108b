# pyftpdlib serving a tree that never ends, for the download tests:
# python3 pyftpd_endless.py <root> <log file> <name length>.
# One user, "user" / "secret". "/site" holds page.htm, the folder "again" and the folder of level 1;
# the folder of each level n holds page.htm and the folder of level n + 1, named "d<n+1>" followed
# by "x" up to <name length> characters, without end. "again" is "/site" itself, as a server that
# follows a link back up names it: after "CWD again" PWD says "/site". Each page.htm is a real file
# written into <root> (site.htm and level.htm). It binds 127.0.0.1 on a port of its own, prints
# "PORT <n>", and appends every command line received to the log file (PORT without its argument).
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, log, name_length = sys.argv[1], sys.argv[2], int(sys.argv[3])
PAGES = {0: os.path.join(root, "site.htm"), 1: os.path.join(root, "level.htm")}
with open(PAGES[0], "w") as f:
    f.write("<p>site</p>\n")
with open(PAGES[1], "w") as f:
    f.write("<p>level</p>\n")


def level_name(n):
    name = "d%d" % n
    return name + "x" * max(0, name_length - len(name))


class EndlessFS(AbstractedFS):
    # What a file system path below root is: ("dir", level, ftp path of the folder), ("file", real
    # path) or None. The root itself is the folder "/" that holds "site".
    def what(self, path):
        rel = os.path.relpath(path, self.root)
        parts = [] if rel == "." else rel.split(os.sep)
        if not parts:
            return ("dir", -1, "/")
        if parts[0] != "site":
            return None
        level = 0
        for i, part in enumerate(parts[1:], 1):
            last = i == len(parts) - 1
            if part == "page.htm" and last:
                return ("file", PAGES[min(level, 1)])
            if part == "again" and level == 0 and last:
                return ("dir", 0, "/site")
            if part != level_name(level + 1):
                return None
            level += 1
        return ("dir", level, "/" + "/".join(parts))

    def validpath(self, path):
        return self.what(path) is not None

    def realpath(self, path):
        return path

    def chdir(self, path):
        w = self.what(path)
        if not w or w[0] != "dir":
            raise OSError(2, "No such directory")
        self.cwd = w[2]

    def listdir(self, path):
        w = self.what(path)
        if not w or w[0] != "dir":
            raise OSError(2, "No such directory")
        if w[1] < 0:
            return ["site"]
        return ["page.htm", level_name(w[1] + 1)] + (["again"] if w[1] == 0 else [])

    def lstat(self, path):
        w = self.what(path)
        if not w:
            raise OSError(2, "No such file or directory")
        return os.stat(self.root) if w[0] == "dir" else os.stat(w[1])

    stat = lstat

    def isdir(self, path):
        w = self.what(path)
        return bool(w) and w[0] == "dir"

    def isfile(self, path):
        w = self.what(path)
        return bool(w) and w[0] == "file"

    def islink(self, path):
        return False

    def lexists(self, path):
        return self.what(path) is not None

    def getsize(self, path):
        return self.lstat(path).st_size

    def getmtime(self, path):
        return self.lstat(path).st_mtime

    def open(self, filename, mode):
        w = self.what(filename)
        if not w or w[0] != "file" or "r" not in mode:
            raise OSError(13, "Permission denied")
        return open(w[1], mode)


class LoggingHandler(FTPHandler):
    abstracted_fs = EndlessFS
    banner = "pyftpdlib ready"

    def pre_process_command(self, line, cmd, arg):
        with open(log, "a") as f:
            f.write(("PORT" if cmd == "PORT" else line) + "\n")
        return FTPHandler.pre_process_command(self, line, cmd, arg)


auth = DummyAuthorizer()
auth.add_user("user", "secret", root, perm="elr")
LoggingHandler.authorizer = auth
server = FTPServer(("127.0.0.1", 0), LoggingHandler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
