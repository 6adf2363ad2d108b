// A real HTML document in a real shown pane: the colours on screen are the ones of the language's
// colour file, and keys typed into the window reach the document.
#include "common/testsupport.h"
#include "documents/languagedocuments.h"
#include "editor/activedocument.h"
#include "editor/generictexteditor.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How many pixels of the character cell at the offset are (nearly) the colour. The cell is in the
// pane's coordinates, the image in device pixels.
int pixelsOfColour(TGenericTextEditor &pane, const QImage &image, qsizetype offset, QColor colour)
{
    int x = 0, y = 0, cx = 0, cy = 0, w = 0, h = 0;
    pane.OffsetToDocPoint(offset, x, y);
    pane.DocPointToClient(x, y, cx, cy);
    pane.GetCharCellSize(w, h);
    const qreal dpr = image.devicePixelRatio();
    const QRect cell(int(cx * dpr), int(cy * dpr), int(w * dpr), int(h * dpr));
    int count = 0;
    for (int py = cell.top(); py <= cell.bottom(); ++py)
        for (int px = cell.left(); px <= cell.right(); ++px) {
            if (!image.rect().contains(px, py))
                continue;
            const QColor c = image.pixelColor(px, py);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 24)
                ++count;
        }
    return count;
}

TEST(HtmlView, TagAndTextPixelsHaveTheColourFileColoursAndKeysEditTheDocument)
{
    kvtest::ScopedKorvexHome home;
    // The user's own colour file, with colours nothing else uses.
    const QColor tag(200, 30, 50), text(20, 110, 20);
    QDir().mkpath(ProgramFolder() + u"SyntaxColoring"_s);
    QFile file(ProgramFolder() + u"SyntaxColoring/htmlsyntax.col"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Styles]\nText=#146E14,default\nTag=#C81E32,default\n");
    file.close();

    TKVHTMLDocument doc;
    doc.SetText(u"<p>hello</p>\n"_s);
    TGenericTextEditor pane;
    pane.SetProperty(dispFont, QFont(u"DejaVu Sans Mono"_s, 28, QFont::Bold));
    pane.resize(500, 200);
    TKVActiveDocument active;
    active.SetEditorHost(&pane);
    active.Activate(&doc, false);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    doc.Refresh();

    const QImage image = pane.viewport()->grab().toImage();
    EXPECT_GT(pixelsOfColour(pane, image, 1, tag), 0) << "the tag name 'p' is in the tag colour";
    EXPECT_EQ(pixelsOfColour(pane, image, 1, text), 0);
    EXPECT_GT(pixelsOfColour(pane, image, 4, text), 0) << "the 'e' of hello is in the text colour";
    EXPECT_EQ(pixelsOfColour(pane, image, 4, tag), 0);

    // Typing into the window edits the document.
    pane.setFocus();
    active.SetSelection(3, 0);
    QTest::keyClicks(&pane, u"oh "_s);
    EXPECT_EQ(doc.GetText(), u"<p>oh hello</p>\n"_s);
    active.Deactivate();
    pane.SetDocument(nullptr);
}

} // namespace
