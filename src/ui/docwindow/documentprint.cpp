/*
 * Runs page set-up or printing for one editor pane and carries the printer's settings over from
 * one run to the next. PrintDocument builds the pane's print object, loads the stored settings
 * into its printer, lets the dialogs or a runner change them, and writes them back only when that
 * step reports success. Loading takes each setting on its own, so a missing or unusable value
 * leaves what the printer already has.
 */
#include "ui/docwindow/documentprint.h"

#include "editor/editorprint.h"
#include "platform/dialogs.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

using namespace Qt::Literals::StringLiterals;

QString PrinterSetupFile() { return ProgramFolder() + u"printersetup.dat"_s; }

void LoadPrinterSetup(QPrinter &printer, const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return;
    QHash<QString, QString> values;
    for (const QByteArray &line : in.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // The first "=" splits the line, so a value may hold more of them; a line with no "=" or
        // with nothing before it is dropped, and a repeated name keeps its last value.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    // A printer that is no longer installed is passed over, and the current one stays.
    if (const QString name = values.value(u"Printer"_s); !name.isEmpty() && !QPrinterInfo::printerInfo(name).isNull())
        printer.setPrinterName(name);
    bool ok = false;
    if (const int id = values.value(u"PageSize"_s).toInt(&ok); ok && id >= 0 && id <= QPageSize::LastPageSize)
        printer.setPageSize(QPageSize(QPageSize::PageSizeId(id)));
    if (values.value(u"Orientation"_s) == u"Landscape"_s)
        printer.setPageOrientation(QPageLayout::Landscape);
    else if (values.value(u"Orientation"_s) == u"Portrait"_s)
        printer.setPageOrientation(QPageLayout::Portrait);
    // Tested for presence first, because a missing entry would otherwise compare unequal to "1"
    // and force greyscale.
    if (values.contains(u"Colour"_s))
        printer.setColorMode(values.value(u"Colour"_s) == u"1"_s ? QPrinter::Color : QPrinter::GrayScale);
    if (const int copies = values.value(u"Copies"_s).toInt(&ok); ok && copies >= 1 && copies <= 999)
        printer.setCopyCount(copies);
    // An absent entry splits into one empty part, not four, and so changes nothing.
    const QStringList margins = values.value(u"Margins"_s).split(u',');
    if (margins.size() == 4) {
        QMarginsF m;
        bool all = true;
        // Each call also clears the shared flag on a bad number, so "10,15,x,15" sets no margin at
        // all.
        const auto number = [&](int i) {
            bool good = false;
            const double v = margins[i].toDouble(&good);
            all = all && good && v >= 0 && v < 500;
            return v;
        };
        m = QMarginsF(number(0), number(1), number(2), number(3));
        if (all)
            printer.setPageMargins(m, QPageLayout::Millimeter);
    }
}

bool SavePrinterSetup(const QPrinter &printer, const QString &file)
{
    const QMarginsF m = printer.pageLayout().margins(QPageLayout::Millimeter);
    // QString::number writes a point as the decimal sign in every locale, which keeps the comma
    // free to separate the margins: 12.5 and 10 become "12.5,10".
    const QString text = u"Printer="_s + printer.printerName() + u"\nPageSize="_s
                         + QString::number(int(printer.pageLayout().pageSize().id())) + u"\nOrientation="_s
                         + (printer.pageLayout().orientation() == QPageLayout::Landscape ? u"Landscape"_s : u"Portrait"_s)
                         + u"\nColour="_s + (printer.colorMode() == QPrinter::Color ? u"1"_s : u"0"_s) + u"\nCopies="_s
                         + QString::number(printer.copyCount()) + u"\nMargins="_s + QString::number(m.left()) + u','
                         + QString::number(m.top()) + u',' + QString::number(m.right()) + u','
                         + QString::number(m.bottom()) + u'\n';
    return kv::writeFileAtomically(file, text.toUtf8());
}

namespace {
TPrintRunner &printRunner()
{
    static TPrintRunner runner;
    return runner;
}
} // namespace

void SetPrintRunner(TPrintRunner runner) { printRunner() = std::move(runner); }

void PrintDocument(TGenericTextEditor *editor, bool setupOnly)
{
    // A set runner skips this check, so it works on a machine without printers.
    if (!printRunner() && QPrinterInfo::availablePrinters().isEmpty()) {
        MessageDlg(u"There are currently no installed printers.You will need to install a Windows printer to print "
                   u"the document."_s,
                   setupOnly ? mtInformation : mtError, mbOK);
        return;
    }
    if (!editor)
        return;
    try {
        TEditorPrintSupport print(editor);
        const QString file = PrinterSetupFile();
        if (QFile::exists(file))
            LoadPrinterSetup(*print.Printer(), file);
        bool done = false;
        if (printRunner())
            done = printRunner()(editor, print, setupOnly);
        else
            done = setupOnly ? print.PageSetup() : print.Print(true);
        // Inside the try, so an exception while printing leaves the stored settings untouched.
        if (done)
            SavePrinterSetup(*print.Printer(), file);
    } catch (const std::exception &) {
        // Printing failures are not reported.
    }
}
