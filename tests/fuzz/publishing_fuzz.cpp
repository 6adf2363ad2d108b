// The publishing pass on a page from someone else, in a WebSite of its own. The input's first byte
// sets the WebSite's publishing options (bit 0 CR LF removal, 1 "\" to "/", 2 extended characters
// as codes, 3-4 tag case, 5 the WebSite's replacement rules, 6 in place or into a temporary copy);
// the rest is the page. The page's PUBLISH fields may include the other page of the WebSite or
// anything else.
//
// What must hold: the pass ends (the fuzzer's time-out), no text of a file outside the WebSite
// reaches the published page without the user's leave (none is given here), and a page without
// fields or rules, published with options that do not rewrite characters, holds every character
// the page held: its lines ended by CR LF (or joined, with CR LF removal) and, with "\" to "/",
// those turned. "Without fields" is judged on the text as the fields see it: after the line ends
// were removed and the slashes turned.

// Links: korvex_website
#include "core/filetext.h"
#include "website/publishing.h"

#include "fuzzsupport.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

QString folder;

// The text's lines, each ended by CR LF (a line ends at CR LF, LF or CR).
QString CrLfLines(const QString &text)
{
    QString lines;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines += QStringView(text).mid(pos, end - pos);
        lines += u"\r\n"_s;
        pos = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::UseScratchHome();
    // The user's leave to read a file from outside is never given: every question is answered No.
    kv::setMessageBoxHook([](const MessageBoxRequest &request) {
        return request.Buttons == mbYesNo || request.Buttons == mbYesNoCancel ? idNo : idOK;
    });
    folder = kvfuzz::Scratch() + u"/site/docs"_s;
    kvfuzz::WriteFile(folder + u"/inc/footer.htm"_s, "<p>footer {{PUBLISH AUTO[[relative]][[/x/y.htm]]}}</p>\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const std::uint8_t options = data[0];
    const QByteArray bytes = kvfuzz::Bytes(data + 1, size - 1);
    const QString page = folder + u"/page.htm"_s;
    kvfuzz::WriteFile(page, bytes);
    // Files outside the WebSite, with a text made anew for each run (so that no run can learn it).
    const QByteArray secret = QUuid::createUuid().toByteArray(QUuid::Id128);
    kvfuzz::WriteFile(kvfuzz::Scratch() + u"/secret.htm"_s, secret);
    kvfuzz::WriteFile(kvfuzz::Scratch() + u"/site/secret.htm"_s, secret);

    TPublishSettings settings;
    settings.PublishCR = options & 1;
    settings.PublishSlash = options & 2;
    settings.PublishExtChar = options & 4;
    settings.PublishTagCase = (options >> 3) & 3;
    if (options & 32) {
        settings.Replacements.append({u"%FOOTER%"_s, QString(), folder + u"/inc/footer.htm"_s, true});
        settings.Replacements.append({u"%NAME%"_s, u"Korvex {{PUBLISH AUTO[[date]]}}"_s, QString(), false});
    }
    // Read as the program reads a page (core/filetext.h), in the encoding it is written back in. Only
    // a page that can not be written back so (UTF-16 or UTF-32 text cut inside a character) is not
    // published.
    const kv::TFileText before = kv::DecodeFileText(bytes);
    QString published;
    if (options & 64) {
        const bool done = PublishInPlace(settings, page);
        kvfuzz::Check(done || !before.Exact);
        if (!done) {
            kvfuzz::Check(kvfuzz::ReadFile(page) == bytes);
            return 0;
        }
        published = page;
    } else {
        published = PublishToTempCopy(settings, page);
        kvfuzz::Check(!published.isEmpty() || !before.Exact);
        if (published.isEmpty())
            return 0;
    }
    const QByteArray result = kvfuzz::ReadFile(published);
    if (published != page)
        QFile::remove(published);
    kvfuzz::Check(!result.contains(secret));

    if (before.Exact && !settings.PublishExtChar && settings.PublishTagCase != 1 && settings.PublishTagCase != 2 &&
        settings.Replacements.isEmpty()) {
        QString expected = CrLfLines(before.Text);
        if (settings.PublishCR)
            expected.remove(u"\r\n"_s);
        if (settings.PublishSlash)
            expected.replace(u'\\', u'/');
        // The fields are expanded in the text as it stands then: joined lines can make one ("{" at a
        // line's end and "{PUBLISH" at the next one's start).
        if (!expected.contains(u"{{"_s))
            kvfuzz::Check(kv::EncodeFileText(expected, before.Encoding, before.Charset) == result);
    }
    return 0;
}
