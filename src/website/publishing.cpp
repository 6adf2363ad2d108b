#include "website/publishing.h"

#include "core/filetext.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "platform/localname.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"
#include "website/publishfields.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

int ReplaceAllCounted(QString &text, const QString &findText, const QString &replacement)
{
    if (findText.isEmpty())
        return 0;
    int count = 0;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(findText, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        result += QStringView(text).mid(from, at - from);
        result += replacement;
        from = at + findText.size();
        ++count;
    }
    if (count == 0)
        return 0;
    result += QStringView(text).mid(from);
    text = result;
    return count;
}

QString ConvertExtendedCharsToCodes(const QString &text)
{
    QString result;
    result.reserve(text.size());
    const auto codes = text.toUcs4();
    for (char32_t c : codes) {
        if (c > 127)
            result += u"&#"_s + QString::number(quint32(c)) + u';';
        else
            result += QChar(char16_t(c));
    }
    return result;
}

QString ChangeTagCaseOfText(const QString &text, bool upper)
{
    QString result = text;
    auto fold = [upper](QChar c) {
        if (upper && c >= u'a' && c <= u'z')
            return QChar(c.unicode() - 32);
        if (!upper && c >= u'A' && c <= u'Z')
            return QChar(c.unicode() + 32);
        return c;
    };
    const qsizetype n = result.size();
    qsizetype i = 0;
    while (i < n) {
        if (result[i] != u'<') {
            ++i;
            continue;
        }
        if (QStringView(result).mid(i).startsWith(u"<!--")) {
            const qsizetype end = result.indexOf(u"-->"_s, i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Inside a tag: names are folded, quoted values and the text after "=" are kept.
        ++i;
        bool inValue = false;
        QChar quote;
        while (i < n && (inValue || result[i] != u'>')) {
            const QChar c = result[i];
            if (inValue) {
                if (quote.isNull() ? (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'>')
                                   : c == quote) {
                    inValue = false;
                    if (!quote.isNull())
                        ++i;
                    continue;
                }
            } else if (c == u'=') {
                ++i;
                while (i < n && result[i] == u' ')
                    ++i;
                inValue = true;
                quote = i < n && (result[i] == u'"' || result[i] == u'\'') ? result[i] : QChar();
                if (!quote.isNull())
                    ++i;
                continue;
            } else {
                result[i] = fold(c);
            }
            ++i;
        }
        ++i;
    }
    return result;
}

namespace {

// The text in the encoding the source came in (source.Text is not used), so that the published
// document keeps every byte the pass did not change and the character set it declares; none, with
// *error, when the encoding can not write a character of it.
std::optional<QByteArray> publishedBytes(const QString &target, const QString &text, const kv::TFileText &source,
                                         QString *error)
{
    std::optional<QByteArray> bytes = kv::EncodeFileText(text, source.Encoding, source.Charset);
    if (!bytes && error)
        *error = u"Cannot write the published document "_s + kv::ShownLocalName(target) + u": it holds characters that "_s
                 + kv::EncodingName(source.Encoding, source.Charset)
                 + u", the encoding of the document, cannot write."_s;
    return bytes;
}

// A scratch target is a temporary copy of this process's own (made by PublishToTempCopy): it is
// written in place without waiting for the disk, as no one else reads it and a crash only leaves
// a temporary file behind. Every other target is written atomically and durably.
bool writeTarget(const QString &target, const QString &text, const kv::TFileText &source, QString *error,
                 bool scratch = false)
{
    const std::optional<QByteArray> bytes = publishedBytes(target, text, source, error);
    if (!bytes)
        return false;
    if (scratch) {
        QFile file(target);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(*bytes) == bytes->size() && file.flush())
            return true;
        if (error)
            *error = u"Cannot write the published copy "_s + target + u": "_s + file.errorString();
        return false;
    }
    const QFileInfo info(target);
    // A file without its owner's write permission is read-only for the pass, also when the process
    // could write it anyway (as root).
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner))) {
        if (error)
            *error = u"Cannot write the published document "_s + target + u": it is read-only."_s;
        return false;
    }
    return kv::writeFileAtomically(target, *bytes, error);
}

// The longest page the replacements may make.
constexpr qsizetype kMaxPublishedChars = qsizetype(64) << 20;

// The rules of the pass on the document's text (its lines ended by CR LF), as the header gives
// their order. Nothing is written here.
void applyRules(const TPublishSettings &settings, const QString &source, QString &text, const TPublishingHooks &hooks)
{
    auto status = [&](const QString &line) {
        if (hooks.ShowStatus)
            hooks.ShowStatus(line);
    };
    auto cancelled = [&] { return hooks.Cancelled && hooks.Cancelled(); };
    auto report = [&](const QString &what) {
        if (hooks.Report)
            hooks.Report(kv::ShownLocalName(QFileInfo(source).fileName()) + u": "_s + what);
    };
    // A replacement that would make the page longer than the limit is not made.
    auto tooLong = [&](const QString &from) {
        report(u"The replacement of \""_s + from + u"\" was not made: the page would pass "_s +
               QString::number(kMaxPublishedChars) + u" characters."_s);
    };
    auto replaceBounded = [&](QString &into, const QString &from, const QString &to) {
        if (from.isEmpty())
            return;
        if (into.size() + into.count(from) * (to.size() - from.size()) > kMaxPublishedChars)
            tooLong(from);
        else
            ReplaceAllCounted(into, from, to);
    };
    // The fields of this page: one budget for both expansions, and FILE fields read as the rule
    // allows.
    TPublishFieldRun fields;
    fields.Document = source;
    fields.MayReadFile = [&](const QString &file, QString *why) { return settings.OutsideFiles.MayRead(file, source, why); };
    if (!text.isEmpty() && !cancelled()) {
        for (const TReplaceDetails &entry : settings.Replacements) {
            status(u"AutoReplacing Text..."_s);
            if (entry.UseFile) {
                // Read through the resolved path: the file agreed to is the file read.
                // A file that would not be used is not asked about.
                const QString file = TOutsideFileRule::ResolvedFile(entry.FileName);
                QString replacement, why;
                if (file.isEmpty() || entry.From.isEmpty() || !text.contains(entry.From))
                    continue;
                if (!settings.OutsideFiles.MayRead(file, source, &why)) {
                    report(u"The replacement of \""_s + entry.From + u"\" was not made: "_s + why + u'.');
                    continue;
                }
                switch (ReadIncludedFile(file, kMaxPublishedChars, replacement)) {
                case TIncludedRead::Read:
                    replaceBounded(text, entry.From, replacement);
                    break;
                case TIncludedRead::TooBig:
                    tooLong(entry.From);
                    break;
                case TIncludedRead::Failed:
                    report(u"The replacement of \""_s + entry.From + u"\" was not made: "_s + kv::ShownLocalName(file) +
                           u" is no file that can be read (a pipe, a device, or it changed)."_s);
                    break;
                }
            } else {
                replaceBounded(text, entry.From, entry.ReplaceText);
            }
        }
        if (settings.PublishCR)
            text.remove(u"\r\n"_s);
        if (settings.PublishSlash)
            text.replace(u'\\', u'/');
        int count = 0;
        QString expanded;
        ExpandPublishFields(text, u"PUBLISH"_s, source, expanded, count, fields);
        text = expanded;
    }
    if (!text.isEmpty() && !cancelled()) {
        if (settings.PublishExtChar)
            text = hooks.ConvertExtendedChars ? hooks.ConvertExtendedChars(text) : ConvertExtendedCharsToCodes(text);
        if (settings.PublishTagCase == 1 || settings.PublishTagCase == 2) {
            const bool upper = settings.PublishTagCase == 1;
            text = hooks.ChangeTagCase ? hooks.ChangeTagCase(text, upper) : ChangeTagCaseOfText(text, upper);
        }
        int count = 0;
        QString expanded;
        ExpandPublishFields(text, u"PUBLISH"_s, source, expanded, count, fields);
        text = expanded;
    }
    for (const QString &note : std::as_const(fields.Notes))
        report(note);
}

// The document's text as the pass starts from it: false, with *error, for text that can not be
// written back as it came.
bool startingText(const QString &source, const kv::TFileText &read, QString &text, QString *error)
{
    if (!read.Exact) {
        if (error)
            *error = u"Cannot publish "_s + kv::ShownLocalName(source) + u": it is "_s + kv::EncodingName(read.Encoding)
                     + u" text whose last bytes make no whole character, and publishing it would lose them."_s;
        return false;
    }
    text = LinesEndedWithCrLf(read.Text);
    return true;
}

bool runPass(const TPublishSettings &settings, const QString &source, const QString &target,
             const TPublishingHooks &hooks, QString *error, bool scratch)
{
    if (hooks.ShowStatus)
        hooks.ShowStatus(u"Publishing Document..."_s);
    if (hooks.Cancelled && hooks.Cancelled())
        return true;
    const bool inPlace = QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath();
    if (inPlace && hooks.SaveOpenDocument && !hooks.SaveOpenDocument(source)) {
        if (error)
            *error = u"The open document "_s + source + u" could not be saved before publishing."_s;
        return false;
    }
    // A missing source publishes an empty document; one that is there but can not be read (too big
    // for memory, no regular file) publishes nothing.
    kv::TFileText read;
    QString text;
    QString readError;
    struct stat before {};
    const TFileKey readKey = ::stat(kv::EncodeLocalName(source).constData(), &before) == 0 ? TFileKey::Of(before) : TFileKey{};
    if (kv::ReadFileText(source, read, &readError)) {
        if (!startingText(source, read, text, error))
            return false;
    } else if (EntryExists(source)) {
        if (error)
            *error = readError;
        return false;
    }
    // Nothing is written until the whole text is ready: a failure leaves the target as it was.
    applyRules(settings, source, text, hooks);
    if (!writeTarget(target, text, read, error, scratch && !inPlace))
        return false;
    if (inPlace && hooks.ReloadOpenDocument)
        hooks.ReloadOpenDocument(target, readKey, text);
    return true;
}

// The pass on an opened document: read through it; the text published, and the encoding to write
// it in. False, with *error, when it can not be read or published.
bool publishOpened(const TPublishSettings &settings, const TOpenedFile &document, const QString &source,
                   const TPublishingHooks &hooks, QString &text, kv::TFileText &read, QString *error)
{
    if (hooks.ShowStatus)
        hooks.ShowStatus(u"Publishing Document..."_s);
    if (!kv::ReadFileText(document, read, error) || !startingText(source, read, text, error))
        return false;
    applyRules(settings, source, text, hooks);
    return true;
}

} // namespace

bool RunPublishingPass(const TPublishSettings &settings, const QString &source, const QString &target,
                       const TPublishingHooks &hooks, QString *error)
{
    return runPass(settings, source, target, hooks, error, false);
}

QString PublishToTempCopy(const TPublishSettings &settings, const QString &document, const TPublishingHooks &hooks,
                          QString *error)
{
    const QString copy = MakeTempFileName(u"~kv"_s);
    if (copy.isEmpty()) {
        if (error)
            *error = u"Could not make a temporary file."_s;
        return {};
    }
    if (hooks.Cancelled && hooks.Cancelled())
        return copy;
    if (!runPass(settings, document, copy, hooks, error, true)) {
        QFile::remove(copy);
        return {};
    }
    return copy;
}

bool PublishInPlace(const TPublishSettings &settings, const QString &document, const TPublishingHooks &hooks,
                    QString *error)
{
    return RunPublishingPass(settings, document, document, hooks, error);
}

QString PublishToTempCopy(const TPublishSettings &settings, const TOpenedFile &document, const QString &source,
                          const TPublishingHooks &hooks, QString *error, TOpenedFile *published)
{
    if (hooks.Cancelled && hooks.Cancelled())
        return {};
    QString text;
    kv::TFileText read;
    if (!publishOpened(settings, document, source, hooks, text, read, error))
        return {};
    if (hooks.Cancelled && hooks.Cancelled())
        return {};
    const QString copy = MakeTempFileName(u"~kv"_s);
    if (copy.isEmpty()) {
        if (error)
            *error = u"Could not make a temporary file."_s;
        return {};
    }
    if (!writeTarget(copy, text, read, error, true)) {
        QFile::remove(copy);
        return {};
    }
    if (published) {
        // The copy lies in the process's private temporary folder, which no one else can enter.
        *published = OpenRegularFile(copy);
        if (!published->IsOpen()) {
            if (error)
                *error = published->Error();
            QFile::remove(copy);
            return {};
        }
    }
    return copy;
}

bool PublishInPlace(const TPublishSettings &settings, const TOpenedFile &document, const QString &source,
                    const TPublishingHooks &hooks, QString *error, TOpenedFile *written)
{
    if (hooks.Cancelled && hooks.Cancelled())
        return false;
    // A page the user may not write (the system's answer for the file opened, or no write permission
    // at all, even for root) is read-only for the pass, as for every write of a page.
    if (document.IsOpen() && !kv::MayWriteFile(document.Descriptor())) {
        if (error)
            *error = u"Cannot write the published document "_s + kv::ShownLocalName(source) + u": it is read-only."_s;
        return false;
    }
    QString text;
    kv::TFileText read;
    if (!publishOpened(settings, document, source, hooks, text, read, error))
        return false;
    if (hooks.Cancelled && hooks.Cancelled())
        return false;
    const std::optional<QByteArray> bytes = publishedBytes(source, text, read, error);
    // Written in the place of the file that was read, and only while its name still names it.
    if (!bytes || !document.WriteBack(*bytes, error, written))
        return false;
    if (hooks.ReloadOpenDocument)
        hooks.ReloadOpenDocument(source, TFileKey::Of(document.Info()), text);
    return true;
}
