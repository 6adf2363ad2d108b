#include "ui/docwindow/kvxreader.h"

#include "core/filetext.h"
#include "core/insidefolder.h"
#include "core/strutils.h"
#include "core/wholefile.h"
#include "platform/localname.h"
#include "platform/readlimit.h"

#include <QByteArrayView>
#include <QFile>
#include <QIODevice>

#include <new>


using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kMagic[] = "Korvex Express File";
constexpr qint64 kMagicSize = 19;
// Pages of the sibling product are small; a file beyond this is not one of them.
constexpr qint64 kMaxFileSize = 256 * 1024 * 1024;
const QString CRLF = u"\r\n"_s;

QString fromAnsi(QByteArrayView bytes) { return kv::DecodeWindows1252(bytes); }

// Reads the fields of the file from its bytes; every read is checked against what is left.
class TKVXReader {
public:
    explicit TKVXReader(QByteArrayView data) : m_data(data) {}

    qint64 Remaining() const { return m_data.size() - m_pos; }

    QByteArrayView Bytes(qint64 count)
    {
        if (count < 0 || count > Remaining())
            throw EKVXFormatError(u"The Korvex Express file ends before the end of its data."_s);
        const QByteArrayView bytes(m_data.constData() + m_pos, qsizetype(count));
        m_pos += count;
        return bytes;
    }

    qint32 Integer()
    {
        const QByteArrayView b = Bytes(4);
        const auto u = quint32(quint8(b[0])) | quint32(quint8(b[1])) << 8 | quint32(quint8(b[2])) << 16
                       | quint32(quint8(b[3])) << 24;
        return qint32(u);
    }

    quint8 Byte() { return quint8(Bytes(1)[0]); }

    // A count N followed by N + 1 bytes; a negative N is the empty string.
    QString String()
    {
        const qint32 n = Integer();
        if (n < 0)
            return QString();
        // N + 1 is computed in 64 bits: N = 0x7FFFFFFF does not wrap.
        return fromAnsi(Bytes(qint64(n) + 1));
    }

private:
    QByteArrayView m_data;
    qint64 m_pos = 0;
};

QString alignWord(qint32 align)
{
    switch (align & 0xFF) {
    case 1:
        return u"Left"_s;
    case 2:
        return u"Center"_s;
    case 3:
        return u"Right"_s;
    default:
        return QString();
    }
}

QString firstChar(const QString &text) { return text.left(1); }

// One digit run as the version parser reads it: anything else is a conversion error.
int versionNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || text.isEmpty() || text.front() == u'+' || text.front() == u'-' || text.front().isSpace())
        throw EConvertError(u"'"_s + text + u"' is not a valid integer value"_s);
    return value;
}

// Appends text with "<BR>" before every carriage return.
void appendWithBreaks(QString &out, const QString &text)
{
    const QStringView view(text);
    qsizetype copied = 0;
    // Each carriage return goes out with the run after it.
    for (qsizetype cr = view.indexOf(u'\r'); cr >= 0; cr = view.indexOf(u'\r', cr + 1)) {
        out.append(view.sliced(copied, cr - copied));
        out.append(u"<BR>");
        copied = cr;
    }
    out.append(view.sliced(copied));
}

// The rest of a link record (its text, the text after it, alignment and break) read and appended
// as one line, inside a DIV when aligned; closeDiv is what ends that DIV.
void appendLink(TKVXReader &in, QString &out, const QString &before, const QString &href, const QString &closeDiv)
{
    const QString linkText = in.String();
    const QString after = in.String();
    const qint32 align = in.Integer();
    const bool brk = in.Byte() != 0;
    const bool aligned = (align & 0xFF) != 0;
    if (aligned)
        out += u"<DIV ALIGN="_s + alignWord(align) + u">"_s + CRLF;
    out += before + u" <A HREF=\""_s + href + u"\">"_s + linkText + u"</A> "_s + after + CRLF;
    if (aligned)
        out += closeDiv;
    if (brk)
        out += u"<BR>"_s + CRLF;
}

// Appends the text of one record to the page; false for the end marker and an unlisted type, which
// append nothing. Every record appends straight to the page: a page of many megabytes is never
// copied whole.
bool convertRecord(TKVXReader &in, qint32 type, QString &out)
{
    switch (type) {
    case 0: { // text
        const QString text = in.String();
        const qint32 align = in.Integer();
        const bool brk = in.Byte() != 0;
        const bool aligned = (align & 0xFF) != 0;
        if (aligned)
            out += u"<P ALIGN="_s + alignWord(align) + u">"_s + CRLF;
        appendWithBreaks(out, text);
        if (aligned)
            out += u"</P>"_s + CRLF;
        if (brk)
            out += u"<BR>"_s + CRLF;
        return true;
    }
    case 1: { // link
        const QString before = in.String();
        const QString url = in.String();
        appendLink(in, out, before, url, u"</DIV>"_s + CRLF);
        return true;
    }
    case 2: { // image
        const QString source = in.String();
        const QString height = in.String();
        const QString width = in.String();
        const QString alt = in.String();
        const QString link = in.String();
        const qint32 align = in.Integer();
        const bool brk = in.Byte() != 0;
        const int a = align & 0xFF;
        const bool anchor = !link.isEmpty() && link != u"http://"_s;
        if (a == 2)
            out += u"<CENTER>"_s + CRLF;
        if (anchor)
            out += u"<A HREF=\""_s + link + u"\">"_s + CRLF;
        out += u"<IMG SRC=\""_s + ReplaceAllNoCase(source, u"\\"_s, u"/"_s) + u"\""_s;
        if (!height.isEmpty())
            out += u" HEIGHT="_s + height;
        if (!width.isEmpty())
            out += u" WIDTH="_s + width;
        if (a != 0 && a != 2)
            out += u" ALIGN="_s + alignWord(align);
        if (!alt.isEmpty())
            out += u" ALT=\""_s + alt + u"\""_s;
        out += u">"_s + CRLF;
        if (anchor)
            out += u"</A>"_s + CRLF;
        if (a == 2)
            out += u"</CENTER>"_s + CRLF;
        if (brk)
            out += u"<BR>"_s + CRLF;
        return true;
    }
    case 3: { // heading
        const QString level = in.String();
        const QString text = in.String();
        const qint32 align = in.Integer();
        // A heading without a level is written as a level-1 heading rather than as "<H>".
        const QString digit = level.isEmpty() ? u"1"_s : firstChar(level);
        out += u"<H"_s + digit;
        if ((align & 0xFF) != 0)
            out += u" ALIGN="_s + alignWord(align);
        out += u">"_s + text + u"</H"_s + digit + u">"_s + CRLF;
        return true;
    }
    case 4: { // e-mail link
        const QString address = in.String();
        const QString before = in.String();
        // The e-mail record's closing DIV has no line break of its own.
        appendLink(in, out, before, u"mailto:"_s + address, u"</DIV>"_s);
        return true;
    }
    case 5: { // horizontal rule
        const QString width = in.String();
        const QString size = in.String();
        out += u"<HR"_s;
        if (!width.isEmpty())
            out += u" WIDTH="_s + width + u"%"_s;
        // A rule without a size gets the browsers' default of 2.
        out += u" SIZE="_s + (size.isEmpty() ? u"2"_s : firstChar(size)) + u">"_s + CRLF;
        return true;
    }
    default: // the end marker (-1) and every unlisted type end the records
        return false;
    }
}

} // namespace

QString ConvertKVXToHTML(QIODevice &device)
{
    // The file is read whole, up to a cap: its counts are checked against these bytes, never trusted
    // for an allocation.
    const qint64 size = device.size() - device.pos();
    if (size > kMaxFileSize)
        throw EKVXFormatError(u"The Korvex Express file is too large to convert."_s);
    const QByteArray data = device.read(qMax<qint64>(size, 0));
    TKVXReader in(data);
    const QString header = u"<HTML>\r\n<HEAD>\r\n<TITLE> Korvex Professional 4 HTML Document </TITLE>\r\n"
                           "</HEAD>\r\n<BODY>\r\n\r\n"_s;
    if (in.Remaining() < kMagicSize || in.Bytes(kMagicSize) != QByteArrayView(kMagic, kMagicSize))
        return QString();
    const QString version = fromAnsi(in.Bytes(4));
    if (versionNumber(version.left(1)) != 1)
        return QString();
    const int minor = versionNumber(version.mid(2, 2));
    if (minor > 0)
        in.String();
    if (minor > 2)
        in.String();
    const qint32 count = in.Integer();
    if (count <= 0)
        return QString();
    // The count allocates nothing: every record reads at least its type, so a count larger than the
    // file ends with EKVXFormatError when the data runs out.
    QString page;
    // The page is a little longer than the file's text: room for it once, from the real size.
    page.reserve(qsizetype(qMin<qint64>(data.size() + data.size() / 4 + header.size(), kMaxFileSize)));
    page += header;
    bool converted = false;
    for (qint32 i = 0; i < count; ++i) {
        if (!convertRecord(in, in.Integer(), page))
            break;
        converted = true;
    }
    if (!converted)
        return QString();
    page += CRLF + u"</BODY>"_s + CRLF + u"</HTML>"_s;
    return page;
}

QString ConvertKVXFileToHTML(const QString &FileName)
{
    const TOpenedFile opened = OpenRegularFile(FileName);
    QFile file;
    if (!opened.IsOpen() || !file.open(opened.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return QString();
    // The file and the page it makes (about two and a half times its size) must fit in memory.
    QString tooBig;
    if (opened.Size() <= kMaxFileSize && !kv::FileFitsInMemory(kv::ShownLocalName(FileName), opened.Size(), &tooBig))
        throw EKVXNoMemory(tooBig);
    try {
        return ConvertKVXToHTML(file);
    } catch (const std::bad_alloc &) {
        throw EKVXNoMemory(kv::NoMemoryToReadText(FileName, opened.Size()));
    }
}
