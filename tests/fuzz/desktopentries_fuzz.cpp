// Desktop entries and mimeapps.list as another program or a downloaded archive may have left them.
//
// The input is a desktop file, then a line "#--", then a mimeapps.list. The desktop file is put in the
// applications folder twice (as "kvfuzz.desktop" and as "vendor/tool.desktop"), the list in the
// configuration folder, and every reader runs on them: the entry, its Exec line split and expanded
// with hostile file names, the program it runs, the entries by id, the default application of a
// type and the list of web browsers; and the desktop file is read as a shortcut of the file views.
// An Exec line written back with every argument quoted splits into the same arguments, every entry
// found is a file of an applications folder, and a shortcut to a local path written again as the
// program writes shortcuts reads back the same.

// Links: korvex_core korvex_shell
#include "core/appservices.h"
#include "core/desktopentries.h"
#include "shell/shellutils.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Quoted(const QString &argument)
{
    QString out = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

void CheckEntry(const std::optional<kv::DesktopEntry> &entry)
{
    if (!entry)
        return;
    bool inside = false;
    for (const QString &folder : kv::applicationFolders())
        inside = inside || kvfuzz::IsInside(folder, entry->fileName);
    kvfuzz::Check(inside);
}

// Reads the file as a shortcut; one to a local path, written again, reads back the same.
void CheckShortcut(const QString &file)
{
    TLinkData data;
    if (ResolveShellLink(file, data, false) != 0 || !data.PathName.startsWith(u'/'))
        return;
    const QString again = kvfuzz::Scratch() + u"/again.desktop"_s;
    if (CreateShellLink(again, data) != 0)
        return;
    TLinkData back;
    kvfuzz::Check(ResolveShellLink(again, back, false) == 0);
    kvfuzz::Check(back.PathName == data.PathName && back.Arguments == data.Arguments &&
                  back.Description == data.Description && back.IconLocation == data.IconLocation &&
                  back.WorkingDirectory == data.WorkingDirectory);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString root = kvfuzz::Scratch();
    qputenv("HOME", QFile::encodeName(root + u"/home"_s));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + u"/data"_s));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + u"/system"_s));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + u"/config"_s));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + u"/etc"_s));
    qputenv("XDG_CURRENT_DESKTOP", "KV:Other");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray input = kvfuzz::Bytes(data, size);
    const qsizetype cut = input.indexOf("\n#--");
    const QByteArray desktop = cut < 0 ? input : input.left(cut + 1);
    const QByteArray mimeapps = cut < 0 ? QByteArray() : input.mid(cut + 4);
    const QString root = kvfuzz::Scratch();
    const QString applications = root + u"/data/applications"_s;
    kvfuzz::WriteFile(applications + u"/kvfuzz.desktop"_s, desktop);
    kvfuzz::WriteFile(applications + u"/vendor/tool.desktop"_s, desktop);
    kvfuzz::WriteFile(root + u"/config/mimeapps.list"_s, mimeapps);
    kvfuzz::WriteFile(root + u"/system/applications/kv-mimeapps.list"_s, mimeapps);

    const std::optional<kv::DesktopEntry> entry = kv::readDesktopEntry(applications + u"/kvfuzz.desktop"_s);
    if (entry) {
        bool ok = false;
        const QList<kv::ExecArgument> arguments = kv::splitExec(entry->exec, &ok);
        if (ok) {
            QStringList written;
            for (const kv::ExecArgument &a : arguments)
                written << Quoted(a.text);
            bool again = false;
            const QList<kv::ExecArgument> back = kv::splitExec(written.join(u' '), &again);
            kvfuzz::Check(again && back.size() == arguments.size());
            for (qsizetype i = 0; i < back.size(); ++i)
                kvfuzz::Check(back[i].text == arguments[i].text && back[i].quoted);
        }
        const QStringList files{u"/tmp/page $(touch x) `id`;y \"q\" 'r'.htm"_s, u"-n"_s, u"%f"_s};
        (void)kv::expandExec(*entry, files);
        (void)kv::expandExec(*entry, {});
        (void)kv::execProgramPath(*entry);
    }
    QStringList browsers;
    FindWebBrowsers(browsers);
    CheckShortcut(applications + u"/kvfuzz.desktop"_s);
    CheckEntry(kv::findDesktopEntry(u"kvfuzz.desktop"_s));
    CheckEntry(kv::findDesktopEntry(u"vendor-tool.desktop"_s));
    CheckEntry(kv::defaultApplicationFor(u"text/html"_s));
    CheckEntry(kv::defaultApplicationFor(u"x-scheme-handler/http"_s));
    for (const kv::DesktopEntry &e : kv::allDesktopEntries())
        CheckEntry(e);
    return 0;
}
