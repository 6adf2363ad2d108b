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
// expanded in turn, down to kMaxPublishFieldDepth levels; deeper than that a field gives nothing, so
// a file that includes itself ends instead of recursing for ever.

#include <QDateTime>
#include <QString>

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

// The services every expansion uses; set once at start-up (tests set their own).
void SetPublishFieldServices(const TPublishFieldServices &services);
const TPublishFieldServices &PublishFieldServices();

void ParsePublishField(const QString &fieldCode, TPublishField &field);
void EvaluatePublishField(const QString &fieldCode, const QString &baseFile, QString &value);
// Replaces every field code of the moment ("CREATE" or "PUBLISH") and adds the number of evaluated
// field codes, nested ones included, to count.
void ExpandPublishFields(const QString &text, const QString &moment, const QString &baseFile, QString &result,
                         int &count);
