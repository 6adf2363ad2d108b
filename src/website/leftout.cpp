#include "website/leftout.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int SummaryNames = 20;

QString linkedFromText(const QString &linkedFrom)
{
    return linkedFrom.isEmpty() ? QString() : u"linked from "_s + linkedFrom + u", "_s;
}

} // namespace

QString LeftOutOutsideText(const QString &name, const QString &linkedFrom)
{
    return name + u" ("_s + linkedFromText(linkedFrom) + u"outside the WebSite's folder)"_s;
}

QString LeftOutDanglingText(const QString &name, const QString &linkedFrom)
{
    return name + u" ("_s + linkedFromText(linkedFrom) + u"a link to nothing)"_s;
}

QString LeftOutSummaryText(const QStringList &leftOut)
{
    if (leftOut.isEmpty())
        return {};
    QString text = u"Korvex left out these files, which lie outside the WebSite's folder or link to nothing:"_s;
    for (qsizetype i = 0; i < leftOut.size() && i < SummaryNames; ++i)
        text += u"\r\n"_s + leftOut[i];
    if (leftOut.size() > SummaryNames)
        text += u"\r\n... and %1 more."_s.arg(leftOut.size() - SummaryNames);
    return text;
}

void NoteLeftOut(const TFolderInside &entries, const QString &root,
                 const std::function<void(const QString &text, const QString &file)> &note)
{
    for (const QString &name : entries.Outside)
        note(LeftOutOutsideText(name), JoinPath(root, name));
    for (const QString &name : entries.Dangling)
        note(LeftOutDanglingText(name), JoinPath(root, name));
}

QString LeftOutDocumentText(const QString &file, const QString &documentsFolder)
{
    if (documentsFolder.isEmpty())
        return {};
    const QString name = NameBelowFolder(file, documentsFolder);
    if (name.startsWith(u'/') || IsPathInsideFolder(file, documentsFolder))
        return {};
    return IsDanglingLink(file) ? LeftOutDanglingText(name) : LeftOutOutsideText(name);
}
