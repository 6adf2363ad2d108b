/*
 * Prints the pane's document through one high-resolution QPrinter that is made at first use and
 * kept, so what the page set-up dialog stores in it holds for the next print. Print checks that
 * there is a document, runs the dialog when asked and hands the printer to render. That lays each
 * line out again for the page width with the printer's metrics, taking text, formats and options
 * from the editor. A cancelled dialog is answered with false, a failing printer with an
 * EFileError.
 */
#include "editor/editorprint.h"

#include "editor/generictexteditor.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>

#include <functional>

using namespace Qt::Literals::StringLiterals;

TEditorPrintSupport::TEditorPrintSupport(TGenericTextEditor *editor) : m_editor(editor) {}
TEditorPrintSupport::~TEditorPrintSupport() = default;

QPrinter *TEditorPrintSupport::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

namespace {

// Runs a print dialog of the editor's. It is made on the heap: the editor's window can close while
// it waits, and takes it along (the dialog then answers Rejected and is not freed twice).
template <class Dialog>
bool runPrintDialog(Dialog *made, const std::function<void(Dialog &)> &prepare = {})
{
    const QPointer<Dialog> dialog(made);
    if (prepare)
        prepare(*dialog);
    const bool ok = dialog->exec() == QDialog::Accepted && dialog;
    delete dialog.data();
    return ok;
}

} // namespace

bool TEditorPrintSupport::PageSetup()
{
    return runPrintDialog(new QPageSetupDialog(Printer(), m_editor));
}

bool TEditorPrintSupport::Print(bool showDialog)
{
    // Reset before the early returns, so a cancelled print reports 0 pages and not the count of
    // the one before.
    m_pages = 0;
    if (!m_editor->GetDocument())
        return false;
    QPrinter *printer = Printer();
    if (showDialog) {
        const bool selection = m_editor->GetLength() > 0;
        if (!runPrintDialog<QPrintDialog>(new QPrintDialog(printer, m_editor), [selection](QPrintDialog &dialog) {
                if (selection)
                    dialog.setOption(QAbstractPrintDialog::PrintSelection);
            }))
            return false;
    }
    render(*printer);
    return true;
}

void TEditorPrintSupport::render(QPrinter &printer)
{
    TTextBuffer *buffer = m_editor->GetDocument();
    QPainter painter;
    if (!painter.begin(&printer))
        throw EFileError(u"The printer could not be started."_s);
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const qreal width = page.width();
    const qreal height = page.height();
    QFont font = m_editor->EditorFont();
    const QFontMetricsF metrics(font, &printer);
    const qreal lineHeight = metrics.height();
    QTextOption option = m_editor->TextOption(true, width);
    option.setTabStopDistance(metrics.horizontalAdvance(u' ') * m_editor->GetProperty(dispTabSize).toInt());

    // Printing a selection prints only its lines' part of it.
    qsizetype from = 0, to = buffer->GetLength();
    // The printer is kept between calls, so its range may still be Selection when nothing is
    // selected now; the length test then prints the whole text.
    if (printer.printRange() == QPrinter::Selection && m_editor->GetLength() > 0) {
        from = m_editor->GetStart();
        to = from + m_editor->GetLength();
    }
    const qsizetype firstLine = buffer->GetLineFromOffset(from);
    const qsizetype lastLine = buffer->GetLineFromOffset(to);
    qreal y = 0;
    m_pages = 1;
    for (qsizetype line = firstLine; line <= lastLine; ++line) {
        const qsizetype lineStart = buffer->GetLineStart(line);
        QString text = m_editor->LineText(line);
        QList<QTextLayout::FormatRange> formats = m_editor->LineFormats(line, text.size());
        // With from 105, to 112 and a line of 20 characters starting at 100, the cut is 5 to 12.
        // The formats move left by 5 so that they still lie on the same characters.
        qsizetype cutStart = std::max<qsizetype>(0, from - lineStart);
        qsizetype cutEnd = std::min<qsizetype>(text.size(), to - lineStart);
        if (cutStart > 0 || cutEnd < text.size()) {
            text = text.mid(cutStart, cutEnd - cutStart);
            for (auto &f : formats)
                f.start -= int(cutStart);
        }
        // Printing on white paper: a style's background stays, the view's own colours do not.
        QTextLayout layout(text, font, &printer);
        layout.setTextOption(option);
        layout.setFormats(formats);
        layout.beginLayout();
        for (;;) {
            QTextLine tl = layout.createLine();
            if (!tl.isValid())
                break;
            tl.setLineWidth(width);
        }
        layout.endLayout();
        for (int i = 0; i < std::max(1, layout.lineCount()); ++i) {
            // Tested before a row is drawn, so no row is cut by the page's end: at height 1000 and
            // rows of 30, 33 rows fill 990 and the next opens a page.
            if (y + lineHeight > height) {
                if (!printer.newPage()) {
                    painter.end();
                    throw EFileError(u"The printer could not start a new page."_s);
                }
                ++m_pages;
                y = 0;
            }
            if (i < layout.lineCount()) {
                QTextLine tl = layout.lineAt(i);
                // The row's own position is cleared because y, which runs on across lines and
                // pages, already says where it goes.
                tl.setPosition(QPointF(0, 0));
                tl.draw(&painter, QPointF(0, y));
            }
            y += lineHeight;
        }
    }
    if (!painter.end())
        throw EFileError(u"The document could not be printed."_s);
}
