#include "core/helpservice.h"

#include "core/fileutils.h"
#include "platform/programfolder.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {
IHelpViewer *g_viewer = nullptr;

ExternalBrowserOpener &browserOpener()
{
    static ExternalBrowserOpener opener;
    return opener;
}

// The address of a help page inside the frame page: an encoded file URL for a file that exists,
// else the path (with the characters that would end the attribute encoded).
QString frameAddress(const QString &path)
{
    if (QFileInfo(path).isFile())
        return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    QString p = BackslashesToSlashes(path);
    return p.replace(u'"', u"%22"_s).replace(u'<', u"%3C"_s).replace(u'>', u"%3E"_s);
}
} // namespace

QString HelpRegistryPrefix()
{
    return u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*"_s;
}

QString HelpStringForTopic(const QString &topic)
{
    return HelpRegistryPrefix() + u"SNC>0*URL>"_s + topic + u'*';
}

void SetHelpViewer(IHelpViewer *viewer)
{
    g_viewer = viewer;
}

IHelpViewer *HelpViewer()
{
    return g_viewer;
}

bool IsHtmlHelpInstalled()
{
    return g_viewer != nullptr;
}

void LoadHtmlHelp() {}

void UnloadHtmlHelp() {}

QString GetHelpField(const QString &tag, const QString &helpString)
{
    // ASCII folding only, so that positions stay those of the string.
    auto fold = [](QString s) {
        for (QChar &c : s) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        }
        return s;
    };
    if (tag.isEmpty())
        return QString();
    const qsizetype at = fold(helpString).indexOf(fold(tag));
    if (at < 0)
        return QString();
    const qsizetype start = at + 4; // every tag is four characters long
    if (start >= helpString.size())
        return QString();
    const qsizetype end = helpString.indexOf(u'*', start);
    return helpString.mid(start, end < 0 ? -1 : end - start);
}

QString HelpFolder()
{
    const QString user = kv::userFolder() + u"help/"_s;
    if (QFileInfo::exists(user + u"toc.htm"_s))
        return user;
    // Without the program's data the help is missing (the start-up said so): the user's folder is
    // named, never a folder relative to wherever the program was started.
    const QString shipped = kv::defaultsFolder();
    return shipped.isEmpty() ? user : shipped + u"help/"_s;
}

void ShowHelpTopic(const QString &helpString)
{
    QString url = GetHelpField(u"URL>"_s, helpString);
    if (url.contains(u'/') || url.contains(u'\\'))
        url.clear(); // topics are files of the help folder: a path shows the contents instead
    // "SNI>" and "SNC>" are read for what they are: with a topic they change nothing, and without
    // one the contents are shown anyway.
    (void)GetHelpField(u"SNI>"_s, helpString);
    (void)GetHelpField(u"SNC>"_s, helpString);
    if (g_viewer) {
        if (url.isEmpty())
            g_viewer->ShowContents();
        else
            g_viewer->ShowTopic(url);
        return;
    }
    if (url.isEmpty())
        ShowInExternalBrowser(HelpFolder() + u"index.htm"_s);
    else
        ShowFramesetHelp(url, HelpFolder());
}

QString HelpTopicForContext(int helpContext)
{
    if (helpContext <= 0)
        return QString();
    QFile file(HelpFolder() + u"contexts.txt"_s);
    if (!file.open(QIODevice::ReadOnly) || file.size() > (1 << 20))
        return QString();
    const QString key = QString::number(helpContext);
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (line.startsWith(u'#') || eq <= 0)
            continue;
        if (line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

void ShowHelpContext(int helpContext)
{
    const QString topic = HelpTopicForContext(helpContext);
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>"_s + topic + u'*');
}

QString ShowFramesetHelp(const QString &topic, const QString &helpFolder)
{
    QString folder = helpFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    const QString contents = frameAddress(folder + u"toc.htm"_s);
    const QString page = frameAddress(folder + topic);
    const QStringList lines{
        u"<HTML>"_s,
        u"<HEAD>"_s,
        u"<TITLE>"_s,
        u"Korvex6 HTML Help"_s,
        u"</TITLE>"_s,
        u"</HEAD>"_s,
        u"<FRAMESET COLS=\"230,100%\" FRAMESPACING=\"0\"  FRAMEBORDER=\"0\">"_s,
        u"<FRAME SRC=\""_s + contents + u"\" NAME=\"left\" SCROLLING=\"no\">"_s,
        u"<FRAME SRC=\""_s + page + u"\" NAME=\"right\" SCROLLING=\"yes\">"_s,
        u"</FRAMESET>"_s,
        u"</HTML>"_s,
    };
    // A file of its own: the preview page of an untitled document is never replaced.
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return QString();
    QTemporaryFile file(temp + u"~kvhelp-XXXXXX.htm"_s);
    file.setAutoRemove(false); // the browser reads it later; the temporary folder is swept at close
    if (!file.open())
        return QString();
    file.write((lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
    file.close();
    ShowInExternalBrowser(file.fileName());
    return file.fileName();
}

bool ShowInExternalBrowser(const QString &fileName)
{
    if (browserOpener())
        return browserOpener()(fileName);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

void SetExternalBrowserOpener(ExternalBrowserOpener opener)
{
    browserOpener() = std::move(opener);
}
