#pragma once
// A compound file as python3-olefile reads it: one line per storage ("D path") and per stream
// ("F path size first-16-hex-digits-of-sha256"), sorted, ending in a line break. Tests compare it
// with the same dump made from our own engine.

#include "common/testsupport.h"

namespace kvtest {

inline const char *const OlefileDumpScript = R"(
import sys, hashlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
lines = []
for p in ole.listdir(streams=True, storages=True):
    path = '/'.join(p)
    if ole.get_type(p) == olefile.STGTY_STORAGE:
        lines.append('D ' + path)
    else:
        d = ole.openstream(p).read()
        lines.append('F %s %d %s' % (path, len(d), hashlib.sha256(d).hexdigest()[:16]))
lines.sort()
sys.stdout.write('\n'.join(lines) + '\n')
)";

// Runs the dump with the given python; rc receives its exit code.
inline QByteArray olefileDump(const QString &python, const QString &file, int *rc)
{
    return runProgram(python, {QStringLiteral("-c"), QString::fromUtf8(OlefileDumpScript), file}, rc);
}

} // namespace kvtest
