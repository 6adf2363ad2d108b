/*
 * Builds the one-line texts that say why a file or folder was left out, and the summary that
 * gathers them for the user. The text functions share one shape, the name followed by its reason
 * in brackets, and hold no state between calls. LeftOutSummaryText gets plain strings back, so it
 * reads the reason of a file not sent from the end of its text; the wording of those reasons
 * therefore ties the functions here together. NoteLeftOut and NoteAliases turn a folder listing
 * into such texts and hand each to the caller with the entry's path.
 */
#include "website/leftout.h"

#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/localname.h"
#include "platform/readlimit.h"

#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace {

// The cap holds for each group of the summary, not for the whole: two reasons with 30 files each
// name 20 files apiece, and both end in "... and 10 more."
constexpr int SummaryNames = 20;

QString linkedFromText(const QString &linkedFrom)
{
    // The trailing comma and space let the result stand right after the opening bracket, as in
    // "x.gif (linked from a.htm, a link to nothing)". Without a linking page nothing is added.
    return linkedFrom.isEmpty() ? QString() : u"linked from "_s + linkedFrom + u", "_s;
}

// "an IMG tag", "a SCRIPT tag"; a name that is no plain word is shown as text.
QString tagWithArticle(const QString &tag)
{
    const QString upper = kv::ShownLocalName(tag).toUpper();
    // An empty tag is tested first because front() must not be called on an empty string; it takes
    // the article "a".
    const bool vowel = !upper.isEmpty() && QStringView(u"AEIOU").contains(upper.front());
    return (vowel ? u"an "_s : u"a "_s) + upper + u" tag"_s;
}

// The reason of a text of LeftOutNotSentText ("not linked by any page that is sent"), empty for
// the texts of the other kinds.
QString notSentReason(const QString &text)
{
    // These endings must match, letter for letter, what NotLinkedReason, LinkUploadOffReason and
    // LinkNeverSentReason give once LeftOutNotSentText has put them in brackets. If only one side
    // is reworded, such files are no longer grouped and the summary lists them among the other
    // entries.
    static const QString suffixes[] = {u" (not linked by any page that is sent)"_s,
                                       u", whose upload is off in this WebSite's settings)"_s,
                                       u", a kind of link the upload does not send)"_s};
    for (const QString &suffix : suffixes) {
        if (!text.endsWith(suffix))
            continue;
        // The reason opens at the last " (linked by " or " (not linked"; a name may hold brackets.
        qsizetype open = text.lastIndexOf(u" (linked by "_s);
        // This reason has a fixed length, so its start is counted from the end: "a.htm (not linked
        // by any page that is sent)" has 43 characters and the suffix 38, which gives 5, the
        // length of the name.
        if (suffix.startsWith(u" (not linked"_s))
            open = text.size() - suffix.size();
        if (open < 0)
            return {};
        // Skips the space and the opening bracket and drops the closing one: with 43 characters
        // and open at 5, it takes 35 characters from position 7.
        return text.mid(open + 2, text.size() - open - 3);
    }
    return {};
}

} // namespace

QString LeftOutOutsideText(const QString &name, const QString &linkedFrom)
{
    return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) + u"outside the WebSite's folder)"_s;
}

QString LeftOutDanglingText(const QString &name, const QString &linkedFrom)
{
    return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) + u"a link to nothing)"_s;
}

QString LeftOutRefusedText(const QString &name, TOpenRefusal why, const QString &linkedFrom)
{
    switch (why) {
    case TOpenRefusal::Outside:
        return LeftOutOutsideText(name, linkedFrom);
    case TOpenRefusal::Dangling:
        return LeftOutDanglingText(name, linkedFrom);
    case TOpenRefusal::NotAFile:
        return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) +
               u"not a file: a folder, a pipe, a device or a socket)"_s;
    case TOpenRefusal::Changed:
        return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) +
               u"it changed while Korvex was reading the folder)"_s;
    case TOpenRefusal::Missing:
        return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) + u"gone while Korvex was reading the folder)"_s;
    // Both values get the general text below, as would a value that has no case here.
    case TOpenRefusal::None:
    case TOpenRefusal::Unreadable:
        break;
    }
    return LeftOutUnreadableText(name, u"the system refused to open it"_s, linkedFrom);
}

QString LeftOutTooBigText(const QString &name, qint64 size, const QString &linkedFrom)
{
    return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) + u"too big to read: "_s +
           kv::ShownByteSize(size) + u')';
}

QString LeftOutLostByteText(const QString &name)
{
    return kv::ShownLocalName(name) + u" (its name is not UTF-8, and as it was chosen it could stand for another "
                                       u"file: take its whole folder to reach it)"_s;
}

QString LeftOutUnreadableText(const QString &name, const QString &why, const QString &linkedFrom)
{
    return kv::ShownLocalName(name) + u" ("_s + linkedFromText(linkedFrom) + u"could not be read: "_s + why + u')';
}

QString LeftOutAliasText(const QString &name, const QString &target)
{
    // An empty target stands for the top folder itself and is shown as "."
    return kv::ShownLocalName(name) + u" (a link to "_s + kv::ShownLocalName(target.isEmpty() ? u"."_s : target) +
           u", taken there, not under its own name)"_s;
}

QString LeftOutPreviewNameText(const QString &name)
{
    return kv::ShownLocalName(name) +
           u" (named as Korvex's preview pages are, a name the upload never sends: rename it to publish it)"_s;
}

QString LeftOutPreventedText(const QString &name)
{
    return kv::ShownLocalName(name) + u" (its upload is prevented: Allow Upload in the WebSites panel lets it go)"_s;
}

QString LeftOutNotSentText(const QString &name, const QString &why)
{
    // Only a reason worded by one of the three functions below is grouped by LeftOutSummaryText;
    // other wording is listed in full with the rest.
    return kv::ShownLocalName(name) + u" ("_s + why + u')';
}

QString NotLinkedReason() { return u"not linked by any page that is sent"_s; }

QString LinkUploadOffReason(const QString &tag)
{
    return u"linked by "_s + tagWithArticle(tag) + u", whose upload is off in this WebSite's settings"_s;
}

QString LinkNeverSentReason(const QString &tag)
{
    return u"linked by "_s + tagWithArticle(tag) + u", a kind of link the upload does not send"_s;
}

QString LeftOutNotWalkedText(const QString &name, const QString &why)
{
    return kv::ShownLocalName(name) + u" (a folder not walked: "_s + why + u')';
}

QString LeftOutUnwrittenText(const QString &name, const QString &why)
{
    return kv::ShownLocalName(name) + u" (could not be written: "_s + why + u')';
}

bool IsNameSendableOverFtp(const QString &name)
{
    // FTP commands end at a line break, so a name holding one would be cut and its remainder taken
    // as another command.
    return !name.contains(u'\n') && !name.contains(u'\r');
}

QString LeftOutServerNameText(const QString &name)
{
    // The line break itself would end the line that names the file.
    QString shown = kv::ShownLocalName(name);
    // Done after ShownLocalName, so a line feed still in the shown name becomes the four
    // characters \x0A and the entry stays on one line.
    shown.replace(u'\n', u"\\x0A"_s).replace(u'\r', u"\\x0D"_s);
    return shown + u" (its name holds a line break, which an FTP server can not take)"_s;
}

QString LeftOutSummaryText(const QStringList &leftOut)
{
    if (leftOut.isEmpty())
        return {};
    // The files not sent, by reason in the order the reasons were met: a site may hold many.
    QStringList others, reasons;
    QHash<QString, QStringList> notSent;
    for (const QString &entry : leftOut) {
        const QString reason = notSentReason(entry);
        if (reason.isEmpty()) {
            others << entry;
            continue;
        }
        // The hash keeps no order, so the list records each reason once, when it is first met.
        if (!notSent.contains(reason))
            reasons << reason;
        // Takes the reason and its three characters of brackets and space off again: 43 - 35 - 3
        // leaves the 5 of "a.htm".
        notSent[reason] << entry.left(entry.size() - reason.size() - 3);
    }
    QString text;
    if (!others.isEmpty()) {
        text = u"Korvex left out these files and folders, each with why:"_s;
        for (qsizetype i = 0; i < others.size() && i < SummaryNames; ++i)
            text += u"\r\n"_s + others[i];
        if (others.size() > SummaryNames)
            text += u"\r\n... and %1 more."_s.arg(others.size() - SummaryNames);
    }
    for (const QString &reason : std::as_const(reasons)) {
        // The reference stays valid because each reason already has its entry, so the lookup
        // inserts nothing.
        const QStringList &names = notSent[reason];
        // The blank line is put in only when something stands above, and the number counts all
        // files of the reason, including those past the cap.
        text += (text.isEmpty() ? QString() : u"\r\n\r\n"_s) + u"Not sent, "_s + reason + u" ("_s +
                QString::number(names.size()) + (names.size() == 1 ? u" file):"_s : u" files):"_s);
        for (qsizetype i = 0; i < names.size() && i < SummaryNames; ++i)
            text += u"\r\n    "_s + names[i];
        if (names.size() > SummaryNames)
            text += u"\r\n    ... and %1 more."_s.arg(names.size() - SummaryNames);
    }
    return text;
}

void NoteLeftOut(const TFolderInside &entries, const QString &root,
                 const std::function<void(const QString &text, const QString &file)> &note)
{
    // The text carries the name as listed, the second argument that name joined to root. The
    // callback must be set: calling an empty std::function throws.
    for (const QString &name : entries.Outside)
        note(LeftOutOutsideText(name), JoinPath(root, name));
    for (const QString &name : entries.Dangling)
        note(LeftOutDanglingText(name), JoinPath(root, name));
    for (const QString &name : entries.Changed)
        note(LeftOutRefusedText(name, TOpenRefusal::Changed), JoinPath(root, name));
    // value(i) gives an empty reason, not an access out of range, if the list of reasons is
    // shorter than the list of folders.
    for (qsizetype i = 0; i < entries.NotWalked.size(); ++i)
        note(LeftOutNotWalkedText(entries.NotWalked[i], entries.NotWalkedWhy.value(i)), JoinPath(root, entries.NotWalked[i]));
}

void NoteAliases(const TFolderInside &entries, const QString &root,
                 const std::function<void(const QString &text, const QString &file)> &note)
{
    for (qsizetype i = 0; i < entries.Aliases.size(); ++i)
        note(LeftOutAliasText(entries.Aliases[i], entries.AliasTargets.value(i)), JoinPath(root, entries.Aliases[i]));
}

QString LeftOutDocumentText(const QString &file, const QString &documentsFolder)
{
    if (documentsFolder.isEmpty())
        return {};
    const QString name = NameBelowFolder(file, documentsFolder);
    // A name that still starts with a slash was not written below the folder. That file, like one
    // that passes the inside test, gets an empty text, meaning there is nothing to report.
    if (name.startsWith(u'/') || IsPathInsideFolder(file, documentsFolder))
        return {};
    // What remains is written below the folder but does not count as inside it, so either its link
    // leads to nothing or it leads elsewhere.
    return IsDanglingLink(file) ? LeftOutDanglingText(name) : LeftOutOutsideText(name);
}
