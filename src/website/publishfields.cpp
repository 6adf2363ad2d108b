/*
 * Finds the field codes of one moment in a text and puts their values in their place. Both forms
 * of ExpandPublishFields lead to expand, which takes each value from fieldValue and calls itself
 * for a value that holds further codes. One TPublishFieldRun goes through all of these calls with
 * the limits, the chain of files being included, the texts already read and the notes, so calls
 * that are given the same run share one allowance. The clock, the version texts and the input box
 * come from a single services object, which has to be set before an expansion that needs them.
 */
#include "website/publishfields.h"

#include "core/filetext.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/strutils.h"
#include "website/outsidefiles.h"

#include <QLocale>
#include <QSysInfo>

#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

TPublishFieldServices &services()
{
    // Constructed at the first call, so it can be used whatever the order in which other static
    // objects are set up. Until SetPublishFieldServices assigns to it, every hook is empty.
    static TPublishFieldServices s;
    return s;
}

// Names are compared without regard to case. An unknown name gives an empty text, which still
// counts as a value: the field code disappears from the page.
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
        // The dot is added only with a revision: "2.1" and "345" give "2.1.345", and "2.1" alone
        // stays "2.1".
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

// The value of a field of any kind but FILE.
QString evaluate(const TPublishField &field, const QString &baseFile)
{
    if (field.Kind.compare(u"AUTO"_s, Qt::CaseInsensitive) == 0)
        return autoValue(field, baseFile);
    if (field.Kind.compare(u"INPUT"_s, Qt::CaseInsensitive) == 0) {
        const auto &box = services().InputBox;
        const std::optional<QString> answer =
            box ? box(u"Please Enter Information"_s, field.FirstValue, field.SecondValue) : std::nullopt;
        // Cancel, a missing hook and an empty answer all give the preset text, so a user cannot
        // blank out a field that has one.
        return answer && !answer->isEmpty() ? *answer : field.SecondValue;
    }
    return {};
}

constexpr qsizetype kMostNotes = 100;

void addNote(TPublishFieldRun &run, const QString &note)
{
    // The search for a repeat stays cheap because the list never grows past kMostNotes.
    if (run.Notes.size() < kMostNotes && !run.Notes.contains(note))
        run.Notes << note;
}

void reachLimit(TPublishFieldRun &run, const QString &why)
{
    // The first limit reached gives the only note. The flag, not the note, is what stops the work,
    // so it holds even when the list of notes is full.
    if (run.LimitReached)
        return;
    run.LimitReached = true;
    addNote(run, u"Publish fields stopped "_s + why + u": the field codes left over stay as they are."_s);
}

void reachSizeLimit(TPublishFieldRun &run)
{
    reachLimit(run, u"when their values reached "_s + QString::number(run.MaxValueChars) + u" characters"_s);
}

// The value of one field code; nothing when the field is to stay as it is. *includedFile: the
// resolved file a FILE field read.
std::optional<QString> fieldValue(const QString &fieldCode, const QString &baseFile, TPublishFieldRun &run,
                                  QString *includedFile)
{
    TPublishField field;
    ParsePublishField(fieldCode, field);
    if (field.Kind.compare(u"FILE"_s, Qt::CaseInsensitive) != 0)
        return evaluate(field, baseFile);
    const QString path = MakeAbsolutePath(baseFile, field.FirstValue);
    const QString notFound = u"File \""_s + path + u"\" not found."_s;
    auto resolved = run.ResolvedFiles.constFind(path);
    // An empty result is kept too: a file not found once stays not found for the whole run, even
    // if it appears meanwhile.
    if (resolved == run.ResolvedFiles.constEnd())
        resolved = run.ResolvedFiles.insert(path, TOutsideFileRule::ResolvedFile(path));
    const QString file = *resolved;
    if (file.isEmpty())
        return notFound;
    // An empty text, not nullopt: the code is replaced by nothing and counted, whereas nullopt
    // leaves the code in the page. The test comes before MayReadFile, so that no permission is
    // sought for a file that would give nothing.
    if (run.Chain.contains(file)) {
        addNote(run, u"The FILE field naming "_s + file + u" gives nothing: that file is already being included."_s);
        return QString();
    }
    QString why;
    if (run.MayReadFile && !run.MayReadFile(file, &why)) {
        addNote(run, u"The FILE field naming "_s + file + u" was left as it is: "_s + why + u'.');
        return std::nullopt;
    }
    const qsizetype room = run.MaxValueChars - run.ValueChars;
    QString text;
    if (auto kept = run.FileTexts.constFind(file); kept != run.FileTexts.constEnd()) {
        text = *kept;
    } else {
        // A file's bytes are never fewer than the characters they decode to.
        switch (ReadIncludedFile(file, room, text)) {
        case TIncludedRead::Read:
            break;
        case TIncludedRead::TooBig:
            reachSizeLimit(run);
            return std::nullopt;
        case TIncludedRead::Failed:
            return notFound;
        }
        // A text that no longer fits the total is still used but not kept, so a later field naming
        // it reads the file again.
        if (run.FileTextChars + text.size() <= run.MaxValueChars) {
            run.FileTexts.insert(file, text);
            run.FileTextChars += text.size();
        }
    }
    // Needed after a fresh read as well, because ending lines with CR LF can lengthen the text:
    // the 3 bytes of "a", LF, "b" become 4 characters. A kept text was measured against an
    // earlier, larger room.
    if (text.size() > room) {
        reachSizeLimit(run);
        return std::nullopt;
    }
    *includedFile = file;
    return text;
}

// Adds to count and does not reset it, so nested calls share the caller's total. result must be a
// different string from text, as it is cleared while text is still needed.
void expand(const QString &text, const QString &moment, const QString &baseFile, QString &result, int &count,
            TPublishFieldRun &run, int depth)
{
    const QString opening = u"{{"_s + moment;
    QStringList regions;
    ExtractMarkedRegions(text, opening, u"}}"_s, true, regions);
    if (regions.isEmpty()) {
        result = text;
        return;
    }
    // Evaluate all first (every question is asked before anything is replaced). A field that is
    // not made keeps its code as its value.
    struct Found {
        qsizetype offset;
        qsizetype length;
        QString value;
    };
    QList<Found> found;
    for (const QString &entry : std::as_const(regions)) {
        // An entry is the offset, a comma and the region; only the first comma divides them, so
        // the region may hold commas. "12,{{PUBLISH AUTO[[date]]}}" gives offset 12 and length 24.
        // The value starts as the code itself, which is what stays if nothing replaces it.
        const qsizetype comma = entry.indexOf(u',');
        const QString region = entry.mid(comma + 1);
        Found f{entry.left(comma).toLongLong(), region.size(), region};
        if (run.Evaluations >= run.MaxEvaluations)
            reachLimit(run, u"after "_s + QString::number(run.MaxEvaluations) + u" fields"_s);
        if (run.LimitReached) {
            found.append(f);
            continue;
        }
        // Counted before the evaluation, so a field that is left as it is uses up the allowance
        // too.
        ++run.Evaluations;
        QString file;
        const std::optional<QString> value = fieldValue(region, baseFile, run, &file);
        if (!value) {
            found.append(f);
            continue;
        }
        // Nested fields raise count as well; going back to this number drops them together with
        // the outer field when its value turns out too long.
        const int countBefore = count;
        ++count;
        QString made = *value;
        if (made.contains(opening, Qt::CaseSensitive)) {
            if (depth < kMaxPublishFieldDepth) {
                // The file is on the chain only while its own text is expanded, so two fields side
                // by side may include the same file, but it cannot include itself.
                if (!file.isEmpty())
                    run.Chain.append(file);
                QString inner;
                expand(made, moment, baseFile, inner, count, run, depth + 1);
                made = inner;
                if (!file.isEmpty())
                    run.Chain.removeLast();
            } else {
                addNote(run, u"Publish fields nested deeper than "_s + QString::number(kMaxPublishFieldDepth) +
                                 u" levels give nothing."_s);
                made.clear();
            }
        }
        // Nested values were already charged and are charged again as part of the outer one. A
        // 50-character file text whose 24-character code becomes 10 characters costs 10 and then
        // 36, in all 46.
        if (made.size() > run.MaxValueChars - run.ValueChars) {
            reachSizeLimit(run);
            count = countBefore;
        } else {
            run.ValueChars += made.size();
            f.value = made;
        }
        found.append(f);
    }
    // Replace at the recorded places, so that a value inserted earlier is never taken for a later
    // field's text.
    result.clear();
    // from is the place in text up to which everything is copied, so the fields must come in
    // ascending order. A field at 12 of length 24 moves it to 36, whatever the length of its
    // value.
    qsizetype from = 0;
    for (const Found &f : std::as_const(found)) {
        result += QStringView(text).mid(from, f.offset - from);
        result += f.value;
        from = f.offset + f.length;
    }
    result += QStringView(text).mid(from);
}

} // namespace

TIncludedRead ReadIncludedFile(const QString &resolvedFile, qint64 maxBytes, QString &text)
{
    // Opened below "/": the path is resolved once more and opened one part at a time following no
    // link, and taken only when it is still the path given.
    const TFolderBeneath root(u"/"_s);
    const TOpenedFile file = root.Open(resolvedFile);
    if (!file.IsOpen() || file.Path() != resolvedFile)
        return TIncludedRead::Failed;
    // Judged by the size of the opened file, before any of it is read into memory.
    if (file.Size() > maxBytes)
        return TIncludedRead::TooBig;
    QByteArray bytes;
    if (!file.ReadAll(bytes))
        return TIncludedRead::Failed;
    try {
        text = LinesEndedWithCrLf(kv::DecodeFileText(bytes).Text);
    } catch (const std::bad_alloc &) {
        return TIncludedRead::Failed;
    }
    return TIncludedRead::Read;
}

void SetPublishFieldServices(const TPublishFieldServices &s) { services() = s; }
const TPublishFieldServices &PublishFieldServices() { return services(); }

void ParsePublishField(const QString &fieldCode, TPublishField &field)
{
    field = {};
    const qsizetype blank = fieldCode.indexOf(u' ');
    const qsizetype firstOpen = fieldCode.indexOf(u"[["_s);
    if (fieldCode.startsWith(u"{{"_s) && blank > 2)
        field.Moment = fieldCode.mid(2, blank - 2);
    // In "{{PUBLISH INPUT[[Your name]][[Guest]]}}" the blank is at 9 and the first "[[" at 15, so
    // Moment is the 7 characters from 2 and Kind the 5 from 10. Without a blank before the "[["
    // Kind stays empty, and evaluate then gives an empty text.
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
    TPublishFieldRun run;
    QString file;
    // Codes inside the value are not expanded here, and a field that cannot be made gives its own
    // code back.
    value = fieldValue(fieldCode, baseFile, run, &file).value_or(fieldCode);
}

void ExpandPublishFields(const QString &text, const QString &moment, const QString &baseFile, QString &result,
                         int &count)
{
    TPublishFieldRun run;
    ExpandPublishFields(text, moment, baseFile, result, count, run);
}

void ExpandPublishFields(const QString &text, const QString &moment, const QString &baseFile, QString &result,
                         int &count, TPublishFieldRun &run)
{
    const QString document = run.Document.isEmpty() ? baseFile : run.Document;
    const QString self = document.isEmpty() ? QString() : ResolvedPath(document);
    if (!self.isEmpty())
        run.Chain.append(self);
    expand(text, moment, baseFile, result, count, run, 0);
    // Taken off again so that the next call with this run starts with a clean chain. The counters
    // and LimitReached stay: once a limit is reached, a second call replaces nothing more.
    if (!self.isEmpty())
        run.Chain.removeLast();
}
