/*
 * Applies the publish settings to a document, either in place or on a copy that is saved in the
 * publish folder. PublishDocument picks the route from ToDirectory, and both routes share the
 * helpers for replacement pairs, tag case and PUBLISH fields while they add up the changes. In
 * place, the edits lie in one undo group, with the replacements first and the fields last. For the
 * copy, the replacements, carriage returns and slashes follow the fields, so they also act on text
 * the fields brought in.
 */
#include "editing/publishing.h"

#include "core/strutils.h"
#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/options.h"
#include "editing/buffersearch.h"
#include "editing/conversions.h"
#include "core/documenttype.h"
#include "documents/languagedocuments.h"
#include "editing/extendedchars.h"
#include "platform/dialogs.h"
#include "website/outsidefiles.h"
#include "website/publishfields.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

TPublishSettings TPublishSettings::FromOptions()
{
    TPublishSettings settings;
    // Without an options object the defaults of the struct stand: no replacements, publishing in
    // place, and tag case and line ends unchanged.
    if (!KorvexOptions)
        return settings;
    KorvexOptions->GetPublishReplacements(settings.Replacements);
    settings.ToDirectory = KorvexOptions->PublishToDir();
    settings.Directory = KorvexOptions->PublishDirectory();
    settings.ShowMessage = KorvexOptions->ShowPublishMsg();
    settings.TagCase = KorvexOptions->PublishTagCase();
    settings.ExtendedChars = KorvexOptions->PublishExtChar();
    settings.RemoveCR = KorvexOptions->PublishCR();
    settings.Slashes = KorvexOptions->PublishSlash();
    settings.FileFormat = KorvexOptions->PublishFileFormat();
    return settings;
}

namespace kv::editing {

namespace {

// The replacement pairs: the name before the first "=", the value of the first line of that name.
QList<QPair<QString, QString>> replacementPairs(const QStringList &lines)
{
    QList<QPair<QString, QString>> pairs;
    QStringList seen;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without "=" and lines with an empty name, which would give an empty search
        // text. The line "a=b=c" yields the name "a" and the value "b=c", and "a=" yields an empty
        // value, which deletes the name from the text.
        if (eq <= 0)
            continue;
        const QString name = line.left(eq);
        // The comparison is case-sensitive, so "Tm" and "tm" count as two names.
        if (seen.contains(name))
            continue;
        seen << name;
        pairs.append({name, line.mid(eq + 1)});
    }
    return pairs;
}

int changeTagCase(TKVDocument &document, int tagCase)
{
    // Values other than 1 and 2 mean no change, and a document without an expert is left as it is.
    if ((tagCase != 1 && tagCase != 2) || !document.HasExpert())
        return 0;
    return document.ChangeTagCase(tagCase == 1);
}

// The PUBLISH fields of the document (its file: source, empty when untitled). With no WebSite to
// go by, a FILE field reads a file outside the document's own folder only with the user's word, kept
// for this document. What was left out goes to *notes.
int expandFields(TKVDocument &document, const QString &baseFile, const QString &source, QStringList *notes)
{
    const TOutsideFileRule rule(source, source.isEmpty() ? QString() : QFileInfo(source).absolutePath());
    TPublishFieldRun run;
    run.Document = source;
    // The lambda refers to the locals rule and source, so run must not be used after this function
    // returns.
    run.MayReadFile = [&](const QString &file, QString *why) { return rule.MayRead(file, source, why); };
    QString expanded;
    int count = 0;
    const QString text = document.GetText();
    ExpandPublishFields(text, u"PUBLISH"_s, baseFile, expanded, count, run);
    // A document whose text comes back the same is not set again, which would be an edit without
    // effect.
    if (expanded != text)
        document.SetText(expanded);
    if (notes)
        *notes << run.Notes;
    return count;
}

// The finishing message, with what the fields left out.
QString withNotes(const QString &message, const QStringList &notes)
{
    return notes.isEmpty() ? message : message + u"\n\n"_s + notes.join(u'\n');
}

} // namespace

int PublishInPlace(IEditTarget &target, const TPublishSettings &settings)
{
    TKVDocument *document = target.Document();
    if (!document)
        return 0;
    ShowStatusText(u"Publishing document..."_s);
    int changes = 0;
    QStringList notes;
    document->BeginUndoGroup(u"Publish"_s);
    try {
        // The pairs run in order, each on the result of the one before: with "a=b" followed by
        // "b=c", an "a" ends up as "c".
        for (const auto &[name, value] : replacementPairs(settings.Replacements))
            changes += int(ReplaceAllInBuffer(*document->GetTextBuffer(), name, value, {}).Count);
        changes += changeTagCase(*document, settings.TagCase);
        if (settings.ExtendedChars)
            changes += ConvertExtendedCharsInDocument(*document);
        if (settings.RemoveCR)
            changes += int(ReplaceAllInBuffer(*document->GetTextBuffer(), u"\r"_s, QString(), {}).Count);
        // Acts on every backslash in the document, in scripts and plain text as well as in links.
        if (settings.Slashes)
            changes += int(ReplaceAllInBuffer(*document->GetTextBuffer(), u"\\"_s, u"/"_s, {}).Count);
        // The settings count the line ends in the reverse order of SetLineEndType: 0 becomes 2, 1
        // stays 1 and 2 becomes 0.
        if (settings.FileFormat >= 0 && settings.FileFormat <= 2)
            document->SetLineEndType(settings.FileFormat == 0 ? 2 : settings.FileFormat == 1 ? 1 : 0);
        changes += expandFields(*document, target.FileName(), target.FileName(), &notes);
    } catch (...) {
        document->EndUndoGroup();
        // Clears the status text here too, since the rethrow skips the call at the end.
        ShowStatusText(QString());
        throw;
    }
    document->EndUndoGroup();
    MessageDlg(withNotes(CountText(changes, u"The Korvex Publisher has finished with this document. %1 change was made."_s,
                                   u"The Korvex Publisher has finished with this document. %1 changes were made."_s),
                         notes),
               mtInformation, mbOK);
    ShowStatusText(QString());
    return changes;
}

int PublishToDirectory(IEditTarget &target, const TPublishSettings &settings, const std::function<bool()> &save,
                       QStringList *notes)
{
    TKVDocument *document = target.Document();
    if (!document)
        return -1;
    if (target.FileName().isEmpty()) {
        if (MessageDlg(u"This document must be saved before you can publish to a directory."_s, mtInformation,
                       mbOKCancel) == idOK &&
            save)
            save();
        // The file name decides, not the answer of save: after Cancel or a failed save it is still
        // empty and nothing is published.
        if (target.FileName().isEmpty())
            return -1;
    }
    const QString source = QFileInfo(target.FileName()).absoluteFilePath();
    const QString folder = QDir(settings.Directory).absolutePath();
    const QString targetFile = JoinPath(folder, QFileInfo(source).fileName());
    // Both sides are absolute paths, so a publish folder given in relative form is compared on
    // equal terms.
    if (QFileInfo(targetFile).absoluteFilePath() == source) {
        MessageDlg(u"The publish folder is the document's own folder: publishing there would overwrite the document."_s,
                   mtError, mbOK);
        return -1;
    }
    int changes = 0;
    try {
        if (!QDir().mkpath(folder))
            return 0;
        // The copy is an HTML document of its own, so that its tags can change case.
        std::unique_ptr<TKVDocument> held = kv::CreateDocumentOfKind(dtHTML);
        TKVDocument &copy = *held;
        copy.SetText(document->GetText());
        if (settings.ExtendedChars)
            changes += ConvertExtendedCharsInDocument(copy);
        // Comes after the text has been set and converted and before the change of tag case, which
        // works only with an expert.
        if (copy.HasExpert())
            copy.Refresh();
        changes += changeTagCase(copy, settings.TagCase);
        // The published file is the base here, while the rule for reading outside files goes by
        // the source document.
        changes += expandFields(copy, targetFile, source, notes);
        // An empty copy skips these steps but is still saved, as an empty file.
        if (!copy.GetText().isEmpty()) {
            for (const auto &[name, value] : replacementPairs(settings.Replacements))
                changes += int(ReplaceAllInBuffer(*copy.GetTextBuffer(), name, value, {}).Count);
            if (settings.RemoveCR)
                changes += int(ReplaceAllInBuffer(*copy.GetTextBuffer(), u"\r"_s, QString(), {}).Count);
            if (settings.Slashes)
                changes += int(ReplaceAllInBuffer(*copy.GetTextBuffer(), u"\\"_s, u"/"_s, {}).Count);
        }
        if (!SaveTextFile(targetFile, copy.GetText()))
            return changes;
    } catch (...) {
        return changes;
    }
    return changes;
}

void PublishDocument(IEditTarget &target, const TPublishSettings &settings, const std::function<bool()> &save,
                     const std::function<bool()> &confirmInPlace)
{
    if (settings.ToDirectory) {
        QStringList notes;
        const int n = PublishToDirectory(target, settings, save, &notes);
        // With -1 nothing was written, so there is no finishing message. The notes are joined on
        // after arg has filled in the path, so a percent sign in a note cannot be taken for a
        // placeholder.
        if (n >= 0)
            MessageDlg(withNotes(CountText(n, u"The Korvex Publisher has finished with this document. %1 change was made to %2 ."_s,
                                           u"The Korvex Publisher has finished with this document. %1 changes were made to %2 ."_s)
                                     .arg(JoinPath(settings.Directory, QFileInfo(target.FileName()).fileName())),
                                 notes),
                       mtInformation, mbOK);
        return;
    }
    // When no confirmInPlace is given, publishing goes ahead without a question, even with
    // ShowMessage on.
    if (settings.ShowMessage && confirmInPlace && !confirmInPlace())
        return;
    PublishInPlace(target, settings);
}

} // namespace kv::editing
