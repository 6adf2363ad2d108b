#pragma once
// Publish fields: field codes in templates and documents that are replaced by a value when a document
// is created from a template ("CREATE" fields) or when it is published ("PUBLISH" fields).
//
//   {{PUBLISH INPUT[[Your name]][[Guest]]}}   asks the user, with Guest as the preset answer
//   {{CREATE AUTO[[date]]}}                   today's date; also time, Korvex Version,
//                                             Windows Version, relative (second value: the target)
//   {{PUBLISH FILE[[footer.htm]][[]]}}        the text of a file, resolved against the base file
//
// Every field code of the moment is evaluated before any of them is replaced, so all the questions
// come first. A value that itself holds field codes of the moment (a FILE that includes another) is
// expanded in turn. The work is bounded however the fields name each other:
// - a FILE field naming a file that is already being included (the document itself, or a file on
//   the chain of inclusions that led to the field; links resolved) gives nothing;
// - nesting deeper than kMaxPublishFieldDepth levels gives nothing;
// - one expansion (TPublishFieldRun, which may span several calls) evaluates at most
//   kMaxPublishFieldEvaluations fields and produces at most kMaxPublishFieldValueChars characters of
//   values; once a limit is reached the remaining field codes are left in the text as they are.
// Each of these is told in the run's notes, for the caller to show.
//
// A FILE field's file is read by its path with every link resolved, opened once at that very path
// (ReadIncludedFile): without blocking, regular files only, its size taken from what was opened.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct TPublishField {
    QString Moment;
    QString Kind;
    QString FirstValue;
    QString SecondValue;
};

// What the fields need from outside the engine. An empty hook gives the neutral value noted.
struct TPublishFieldServices {
    // The input box: caption, prompt, preset text; nothing on Cancel (empty hook: Cancel).
    std::function<std::optional<QString>(const QString &, const QString &, const QString &)> InputBox;
    std::function<QDateTime()> Now;              // empty: the current time
    std::function<QString()> VersionText;        // empty: no version text
    std::function<QString()> RevisionText;       // empty: no revision text
};

inline constexpr int kMaxPublishFieldDepth = 16;
inline constexpr int kMaxPublishFieldEvaluations = 10000;
inline constexpr qsizetype kMaxPublishFieldValueChars = qsizetype(16) << 20;

// One expansion of a document's fields, kept across the calls that expand it (a publish expands
// twice): its limits, what it may read, and what it did.
struct TPublishFieldRun {
    // The file whose text is expanded; it counts as being included already. Empty: the base file.
    QString Document;
    int MaxEvaluations = kMaxPublishFieldEvaluations;
    qsizetype MaxValueChars = kMaxPublishFieldValueChars;
    // Whether a FILE field may read an existing file, given with its links resolved; when not, the
    // field code stays as it is and the note says why (*why, a sentence). Empty: any file.
    std::function<bool(const QString &file, QString *why)> MayReadFile;

    int Evaluations = 0;
    qsizetype ValueChars = 0;
    bool LimitReached = false;
    // What was left out and why, one sentence each, without repeats.
    QStringList Notes;
    // Kept by the expansion: the resolved files being included, outermost first; each FILE path
    // resolved and each file read once per run (the texts kept up to MaxValueChars in all).
    QStringList Chain;
    QHash<QString, QString> ResolvedFiles;
    QHash<QString, QString> FileTexts;
    qsizetype FileTextChars = 0;
};

// How a file publishing puts into a page was read.
enum class TIncludedRead { Read, TooBig, Failed };
// Reads a file that publishing puts into a page (a FILE field's, a replacement's) by its path with
// every link resolved (TOutsideFileRule::ResolvedFile): opened once, at that path and following no
// link (a link put on its way since it was resolved is refused), without blocking, regular files
// only, within the memory limit; text receives its lines each ended by CR LF (as LoadTextFile gives
// them) when it holds no more than maxBytes. A pipe, a device or /dev/zero is never read.
TIncludedRead ReadIncludedFile(const QString &resolvedFile, qint64 maxBytes, QString &text);

// The services every expansion uses; set once at start-up (tests set their own).
void SetPublishFieldServices(const TPublishFieldServices &services);
const TPublishFieldServices &PublishFieldServices();

void ParsePublishField(const QString &fieldCode, TPublishField &field);
void EvaluatePublishField(const QString &fieldCode, const QString &baseFile, QString &value);
// Replaces every field code of the moment ("CREATE" or "PUBLISH") and adds the number of replaced
// field codes, nested ones included, to count. Without a run: a run of its own, reading any file.
void ExpandPublishFields(const QString &text, const QString &moment, const QString &baseFile, QString &result,
                         int &count);
void ExpandPublishFields(const QString &text, const QString &moment, const QString &baseFile, QString &result,
                         int &count, TPublishFieldRun &run);
