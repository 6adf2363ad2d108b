// The shared ".chk" file of a WebSite as another program may have left it: read every section and
// value, then change it once.

// Links: korvex_website
#include "website/checkfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(u"fuzz.chk"_s);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TCheckFile chk(path);
    for (const QString &section : chk.ReadSections())
        for (const auto &pair : chk.ReadSectionValues(section))
            (void)chk.ReadString(section, pair.first, QString());
    chk.WriteString(u"Check"_s, u"/a.html"_s, u"{PID}"_s);
    chk.DeleteKey(u"Processes"_s, u"{PID}"_s);
    chk.EraseSection(u"Upload"_s);
    return 0;
}
