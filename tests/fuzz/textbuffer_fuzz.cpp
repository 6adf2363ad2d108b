// Text buffer: any edit script keeps the blocks, the text and the line index consistent, and undoing
// every edit gives the empty text back.
//
// The input is read as edits of four bytes (kind and position, length, text seed, text length);
// the inserted characters come from a small alphabet rich in line breaks. A second part of the run
// loads the raw input as a file and saves it again, which must give the same bytes.

// Links: korvex_components
#include "components/textbuffer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const char16_t alphabet[] = {u'a', u'\r', u'\n', u' ', u'\u00E9', u'<', u'\r', u'\n'};
    TTextBuffer buffer(4);
    TGenericUndoManager undo;
    buffer.SetUndoManager(&undo);
    QString model;
    for (std::size_t i = 0; i + 3 < size; i += 4) {
        const qsizetype start = model.isEmpty() ? 0 : qsizetype(data[i] * 7 % (model.size() + 1));
        const qsizetype count = qsizetype(data[i + 1] % 9);
        QString text;
        for (int k = 0; k < data[i + 3] % 6; ++k)
            text += QChar(alphabet[(data[i + 2] + k * 5) % 8]);
        buffer.ReplaceText(start, count, text);
        model.replace(start, qMin(count, model.size() - start), text);
    }
    check(buffer.Text() == model);
    check(buffer.CheckBlocks());
    const QList<qsizetype> starts = buffer.LineStartsFromScratch();
    check(buffer.GetLineCount() == starts.size());
    for (qsizetype line = 0; line < starts.size(); ++line) {
        check(buffer.GetLineStart(line) == starts[line]);
        check(buffer.GetLineFromOffset(starts[line]) == line);
    }
    const auto units = undo.EnumUndoable();
    if (!units.isEmpty())
        undo.UndoTo(units.last());
    check(buffer.GetLength() == 0 && buffer.CheckBlocks());

    static QTemporaryDir dir;
    const QString in = dir.filePath(u"in"_s), out = dir.filePath(u"out"_s);
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qsizetype(size));
    f.close();
    TTextBuffer file(4);
    try {
        file.Load(in);
    } catch (const ETextEncodingError &) {
        return 0; // UTF-16 or UTF-32 with a byte too many or too few: refused
    }
    check(file.CheckBlocks());
    file.Save(out);
    QFile back(out);
    // UTF-8, Windows-1252 and declared character sets come back byte for byte (UTF-16 and UTF-32
    // with unpaired surrogates or code points out of range need not).
    const TTextEncoding e = file.GetEncoding();
    if ((e == TTextEncoding::Utf8 || e == TTextEncoding::Utf8Bom || e == TTextEncoding::Windows1252
         || e == TTextEncoding::Declared)
        && back.open(QIODevice::ReadOnly))
        check(back.readAll() == QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
