#include "website/publishfields.h"

#include "core/fileutils.h"
#include "core/strutils.h"

#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

TPublishFieldServices &services()
{
    static TPublishFieldServices s;
    return s;
}

QString autoValue(const TPublishField &field, const QString &baseFile)
{
    const TPublishFieldServices &s = services();
    const QString name = field.FirstValue;
    const QDateTime now = s.Now ? s.Now() : QDateTime::currentDateTime();
    if (name.compare(u"date"_s, Qt::CaseInsensitive) == 0)
        return QLocale::system().toString(now.date(), QLocale::ShortFormat);
    if (name.compare(u"time"_s, Qt::CaseInsensitive) == 0)
        return QLocale::system().toString(now.time(), QLocale::LongFormat);
    if (name.compare(u"Korvex Version"_s, Qt::CaseInsensitive) == 0) {
        QString text = s.VersionText ? s.VersionText() : QString();
        const QString revision = s.RevisionText ? s.RevisionText() : QString();
        if (!revision.isEmpty())
            text += u'.' + revision;
        return text;
    }
    if (name.compare(u"Windows Version"_s, Qt::CaseInsensitive) == 0)
        return QSysInfo::kernelVersion(); // the running system's version, as "6.1.0-13-amd64"
    if (name.compare(u"relative"_s, Qt::CaseInsensitive) == 0) {
        if (field.SecondValue.isEmpty())
            return u"[Relative link building a destination]"_s;
        return MakeRelativePath(baseFile, field.SecondValue);
    }
    return {};
}

QString evaluate(const QString &fieldCode, const QString &baseFile)
{
    TPublishField field;
    ParsePublishField(fieldCode, field);
    if (field.Kind.compare(u"FILE"_s, Qt::CaseInsensitive) == 0) {
        const QString path = MakeAbsolutePath(baseFile, field.FirstValue);
        QString text;
        if (QFileInfo(path).isFile() && LoadTextFile(path, text))
            return text;
        return u"File \""_s + path + u"\" not found."_s;
    }
    if (field.Kind.compare(u"AUTO"_s, Qt::CaseInsensitive) == 0)
        return autoValue(field, baseFile);
    if (field.Kind.compare(u"INPUT"_s, Qt::CaseInsensitive) == 0) {
        const auto &box = services().InputBox;
        const std::optional<QString> answer =
            box ? box(u"Please Enter Information"_s, field.FirstValue, field.SecondValue) : std::nullopt;
        return answer && !answer->isEmpty() ? *answer : field.SecondValue;
    }
    return {};
}

void expand(const QString &text, const QString &moment, const QString &baseFile, QString &result, int &count,
            int depth)
{
    const QString opening = u"{{"_s + moment;
    QStringList regions;
    ExtractMarkedRegions(text, opening, u"}}"_s, true, regions);
    if (regions.isEmpty()) {
        result = text;
        return;
    }
    // Evaluate all first (every question is asked before anything is replaced).
    struct Found {
        qsizetype offset;
        qsizetype length;
        QString value;
    };
    QList<Found> found;
    for (const QString &entry : std::as_const(regions)) {
        const qsizetype comma = entry.indexOf(u',');
        const QString region = entry.mid(comma + 1);
        Found f{entry.left(comma).toLongLong(), region.size(), evaluate(region, baseFile)};
        ++count;
        if (f.value.contains(opening, Qt::CaseSensitive)) {
            if (depth < kMaxPublishFieldDepth) {
                QString inner;
                expand(f.value, moment, baseFile, inner, count, depth + 1);
                f.value = inner;
            } else {
                f.value.clear(); // too deep: a field that includes itself gives nothing
            }
        }
        found.append(f);
    }
    // Replace at the recorded places, so that a value inserted earlier is never taken for a later
    // field's text.
    result.clear();
    qsizetype from = 0;
    for (const Found &f : std::as_const(found)) {
        result += QStringView(text).mid(from, f.offset - from);
        result += f.value;
        from = f.offset + f.length;
    }
    result += QStringView(text).mid(from);
}

} // namespace

void SetPublishFieldServices(const TPublishFieldServices &s) { services() = s; }
const TPublishFieldServices &PublishFieldServices() { return services(); }

void ParsePublishField(const QString &fieldCode, TPublishField &field)
{
    field = {};
    const qsizetype blank = fieldCode.indexOf(u' ');
    const qsizetype firstOpen = fieldCode.indexOf(u"[["_s);
    if (fieldCode.startsWith(u"{{"_s) && blank > 2)
        field.Moment = fieldCode.mid(2, blank - 2);
    if (blank >= 0 && firstOpen > blank)
        field.Kind = fieldCode.mid(blank + 1, firstOpen - blank - 1);
    QStringList pairs;
    ExtractMarkedRegions(fieldCode, u"[["_s, u"]]"_s, false, pairs);
    auto inner = [](const QString &pair) { return pair.mid(2, pair.size() - 4); };
    if (!pairs.isEmpty())
        field.FirstValue = inner(pairs[0]);
    if (pairs.size() > 1)
        field.SecondValue = inner(pairs[1]);
}

void EvaluatePublishField(const QString &fieldCode, const QString &baseFile, QString &value)
{
    value = evaluate(fieldCode, baseFile);
}

void ExpandPublishFields(const QString &text, const QString &moment, const QString &baseFile, QString &result,
                         int &count)
{
    expand(text, moment, baseFile, result, count, 0);
}
