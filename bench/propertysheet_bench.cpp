// The property sheet following the caret: in a 10 MB page, with the sheet shown, each step moves the
// caret to the next element and attaches that element's property source, as the document window
// does once the caret rests (rows built, the previous source's state handed over, the help request
// queued). The target is under 16 ms a move.

#include "benchmain.h"
#include "core/documenttype.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "core/korvexreg.h"
#include "ui/propertysheet/propertysheetform.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::propertysheet;

namespace {

void BM_CaretMovesFromElementToElement(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("KORVEX_HOME", home.path().toUtf8());
    QString page = u"<html><body>\n"_s;
    const QString block = u"<p class=\"intro\">Some text with <a href=\"x.html\" title=\"a link\">a link</a> and "
                          "<img src=\"pic.gif\" width=\"20\" height=\"10\" alt=\"a picture\"> in it.</p>\n"_s;
    while (page.size() < 10 * 1024 * 1024)
        page += block;
    page += u"</body></html>\n"_s;
    std::unique_ptr<TKVDocument> document = kv::CreateDocumentOfKind(dtHTML);
    document->SetText(page);
    // Start tags spread over the whole page.
    QList<qsizetype> tags;
    for (qsizetype at = page.indexOf(u'<'); at >= 0; at = page.indexOf(u'<', at + 1))
        if (page[at + 1] != u'/')
            tags.append(at + 2);
    QList<qsizetype> carets;
    for (qsizetype k = 0; k < 4096; ++k)
        carets.append(tags[k * (tags.size() - 1) / 4095]);
    TfrmPropertySheet form;
    form.resize(300, 600);
    form.show();
    QApplication::processEvents();
    IElementSyntaxManager *syntax = kv::LanguageHost().GetElementSyntaxManager();
    qsizetype i = 0;
    for (auto _ : state) {
        form.SetSource(CreatePropertySource(document.get(), carets[i++ % carets.size()], syntax), false);
        QApplication::processEvents();
    }
    form.ClearSource();
    form.WaitForHelpLoad();
    kv::FreeGateway();
}
BENCHMARK(BM_CaretMovesFromElementToElement)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return kvbench::runWithApplication<QApplication>(argc, argv);
}
