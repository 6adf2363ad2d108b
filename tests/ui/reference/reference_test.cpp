// The accessibility window (its reading of the report, a check over a page, going to a finding)
// and the tag property viewer over the program's syntax data.

#include "ui/reference/accessibilitywindow.h"
#include "ui/reference/tagproperty.h"

#include "buildpaths.h"
#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "syntax/elementsyntax.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(AccessibilityWindow, ParsesLineColumnAndTheShownText)
{
    struct Case {
        QString line;
        qsizetype Line, Column;
        QString text;
    } cases[] = {
        {u"line 1 (1,5) missing-attribute: HTML Element <img> lacks"_s, 0, 5, u"<img> lacks"_s},
        {u"(12,0) HTML Element x"_s, 11, 0, u"x"_s},
        {u"(0,0) no marker"_s, 0, 0, u"(0,0) no marker"_s},
        {u"no numbers HTML Element y"_s, 0, 0, u"y"_s},
        {u"(a,b) HTML Element z"_s, 0, 0, u"z"_s},
    };
    // Each report line is parsed by itself and must give one finding, even when it has no usable
    // numbers. Without the "HTML Element" marker the whole line becomes the text.
    for (const Case &c : cases) {
        const QList<TAccessibilityError> found = TfrmAccessibility::ParseFindings({c.line});
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].Line, c.Line) << c.line;
        EXPECT_EQ(found[0].Column, c.Column) << c.line;
        EXPECT_EQ(found[0].Text, c.text) << c.line;
    }
}

TEST(AccessibilityWindow, ChecksThePageAndGoesToAFinding)
{
    // The syntax data and the page are declared before the window, so they are destroyed after it.
    // The window is given pointers to both.
    TElementSyntaxManager syntax;
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    TKVDocument page;
    page.SetText(u"<p>\n  <img src=a.png>\n<frame src=x></p>"_s);
    TfrmAccessibility window;
    window.SetSyntaxManager(&syntax);
    window.SetTextBuffer(page.GetTextBuffer());
    window.show();
    window.RunCheck();
    // The two findings are the img without an alt attribute and the frame inside the paragraph.
    ASSERT_EQ(window.lstAccessibility->count(), 2);
    EXPECT_EQ(window.lstAccessibility->item(0)->text(), u"<img> lacks the attribute \"alt\""_s);
    QSignalSpy goTo(&window, &TfrmAccessibility::GoTo);
    window.lstAccessibility->setCurrentRow(1);
    // Setting the current row does not emit itemClicked, so the test emits the signal itself in
    // place of a mouse click.
    Q_EMIT window.lstAccessibility->itemClicked(window.lstAccessibility->item(1));
    ASSERT_EQ(goTo.size(), 1);
    EXPECT_EQ(goTo[0][0].value<qsizetype>(), 2);
    EXPECT_EQ(goTo[0][1].value<qsizetype>(), 0);
    // F5 checks the current text again.
    page.SetText(u"<img src=a><img src=b><img src=c>"_s);
    // The window acts on the release of the key, not the press. sendEvent delivers it before
    // returning, so the new count can be read at once: three images without alt give three
    // findings.
    QKeyEvent f5(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(&window, &f5);
    EXPECT_EQ(window.lstAccessibility->count(), 3);
    window.butOK->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.lstAccessibility->count(), 0); // hiding empties it
}

TEST(TagProperty, ShowsTheSelectedNode)
{
    TElementSyntaxManager syntax;
    syntax.Load(QStringLiteral(KORVEX_BUILD_DATA_DIR "/Syntax/Syntax.bin"));
    TfrmTagProperty dialog(&syntax);
    // The names are given in lower case, but the tree shows them in upper case. Naming an
    // attribute makes its node the current one instead of the element's.
    ASSERT_TRUE(dialog.FillTree(u"input"_s, u"type"_s));
    QTreeWidgetItem *root = dialog.treeElement->topLevelItem(0);
    EXPECT_EQ(root->text(0), u"INPUT"_s);
    // The attribute "type" is selected; the element's closing-tag text stays as it was.
    EXPECT_EQ(dialog.treeElement->currentItem()->text(0), u"TYPE"_s);
    EXPECT_EQ(dialog.lblExtraDesc->text(), u"Closing tag required?"_s);
    dialog.treeElement->setCurrentItem(root);
    EXPECT_EQ(dialog.lblExtraDesc->text(), u"Closing tag not required."_s);
    EXPECT_NE(dialog.lblDesc->text(), u"No description available"_s);
    EXPECT_GT(dialog.lstSyntaxDefined->count(), 0);
    // A value: no description of its own, the closing-tag text cleared.
    QTreeWidgetItem *type = dialog.treeElement->findItems(u"TYPE"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    // value(0) gives a null pointer when nothing was found, so the pointer is checked before its
    // children are counted.
    ASSERT_TRUE(type && type->childCount() > 0);
    dialog.treeElement->setCurrentItem(type->child(0));
    EXPECT_EQ(dialog.lblDesc->text(), u"No description available"_s);
    EXPECT_EQ(dialog.lblExtraDesc->text(), QString());
    dialog.ListDefiningSyntaxes(0);
    EXPECT_EQ(dialog.lstSyntaxDefined->count(), 0);
    // Each flag adds one entry. The order belongs to the list and not to this expression: HTML
    // 4.01 comes first although sfHtml5 is written first.
    dialog.ListDefiningSyntaxes(sfHtml5 | sfHtml401);
    ASSERT_EQ(dialog.lstSyntaxDefined->count(), 2);
    EXPECT_EQ(dialog.lstSyntaxDefined->item(0)->text(), u"HTML 4.01"_s);
    EXPECT_FALSE(dialog.FillTree(u"nosuchelement"_s));
    // Clearing the tree deletes its items, so root and type must not be used after this.
    dialog.treeElement->clear();
    ASSERT_TRUE(dialog.FillTree(u"p"_s));
    EXPECT_EQ(dialog.lblExtraDesc->text(), u"Closing tag not required."_s); // p's end tag may be left out
}
