// The new-style wizard's selectors, the new-sheet and import checks, and the multi-sheet choice.

#include "ui/styles/stylewizards.h"

#include "platform/dialogs.h"
#include "common/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;

namespace {

void choose(QListWidget *list, const QString &friendly)
{
    const auto found = list->findItems(friendly, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << friendly;
    list->setCurrentItem(found.first());
}

} // namespace

TEST(NewStyleWizard, ComposesSelectorsFromTagClassPseudoClassAndContext)
{
    TfrmNewStyle w;
    // It opens on the first kind with the general note; a kind's explanation comes with a choice.
    EXPECT_EQ(w.cmbType->currentText(), u"Character Style"_s);
    EXPECT_EQ(w.lblExplain->text(), u"Select a style type above for help."_s);
    w.cmbType->setCurrentIndex(1);
    EXPECT_TRUE(w.lblExplain->text().startsWith(u"Paragraph styles apply"_s));
    w.cmbType->setCurrentIndex(0);
    w.Next();
    choose(w.lstCharacter, u"Bold"_s);
    w.Finish();
    EXPECT_EQ(w.SelectorText, u"B"_s);

    w.Advanced();
    ASSERT_EQ(w.CurrentPage(), TfrmNewStyle::pgAdvanced);
    w.chkClass->setChecked(true);
    w.edtClass->setText(u"warn"_s);
    w.chkPseudo->setChecked(true);
    w.cmbPseudo->setCurrentText(u"HOVER"_s);
    w.chkContext->setChecked(true);
    w.edtContext->setText(u"P"_s);
    EXPECT_EQ(w.edtComposed->text(), u"P B.warn:HOVER"_s);
    w.Finish();
    EXPECT_EQ(w.SelectorText, u"P B.warn:HOVER"_s);

    // Back clears the first visit; Advanced on another tag starts afresh.
    w.Back();
    choose(w.lstCharacter, u"Italic"_s);
    w.Advanced();
    EXPECT_EQ(w.edtComposed->text(), u"I"_s);
    EXPECT_FALSE(w.chkClass->isChecked() || w.chkPseudo->isChecked() || w.chkContext->isChecked());
}

TEST(NewStyleWizard, KindsWithoutPseudoClassesAndTheOtherPages)
{
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    TfrmNewStyle w;
    w.cmbType->setCurrentIndex(2);
    w.Next();
    choose(w.lstDocument, u"Visited Link"_s);
    w.Advanced();
    EXPECT_EQ(w.cmbPseudo->count(), 0);
    w.chkPseudo->setChecked(true);
    EXPECT_FALSE(w.chkPseudo->isChecked());
    EXPECT_EQ(shown, QStringList{u"A character style can not use psuedo classes."_s});
    w.Finish();
    EXPECT_EQ(w.SelectorText, u"A:VISITED"_s);

    TfrmNewStyle s;
    s.cmbType->setCurrentIndex(3);
    s.Next();
    s.edtSelector->setText(u"note"_s);
    s.Finish();
    EXPECT_EQ(s.SelectorText, u"Selectors.note"_s);

    TfrmNewStyle t;
    t.cmbType->setCurrentIndex(4);
    t.Next();
    shown.clear();
    t.Finish();
    EXPECT_EQ(shown, QStringList{u"Please enter a tag for which you want to create a style."_s});
    t.edtOwnTag->setText(u"TD"_s);
    t.Finish();
    EXPECT_EQ(t.SelectorText, u"TD"_s);
}

TEST(StyleDialogs, NewSheetAndImportRefuseEmptyFieldsAndMultiChoiceSelectsLinkedSheets)
{
    QStringList shown;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        shown << r.Text;
        return idOK;
    });
    TfrmNewCSS css({u"Korvex6 Default Style Sheets"_s});
    css.Ok();
    EXPECT_NE(css.result(), QDialog::Accepted);
    EXPECT_EQ(shown.size(), 1);
    TfrmImportStyle import;
    import.Ok();
    EXPECT_EQ(shown.size(), 2);
    import.edtPath->setText(u"/nowhere/x.css"_s);
    import.Ok();
    EXPECT_EQ(import.result(), QDialog::Accepted);
    EXPECT_EQ(import.SourceFile, u"/nowhere/x.css"_s);

    QStringList linked{u"a.css"_s, u"c.css"_s};
    TfrmStylesMulti multi({u"None"_s, u"a.css"_s, u"b.css"_s, u"c.css"_s, u"More..."_s}, &linked);
    multi.show();
    multi.hide();
    multi.show(); // shown again: nothing more is taken away
    ASSERT_EQ(multi.lstSheets->count(), 3);
    EXPECT_TRUE(multi.lstSheets->item(0)->isSelected());
    EXPECT_FALSE(multi.lstSheets->item(1)->isSelected());
    EXPECT_TRUE(multi.lstSheets->item(2)->isSelected());
    multi.lstSheets->item(1)->setSelected(true);
    multi.Ok();
    EXPECT_EQ(linked, (QStringList{u"a.css"_s, u"b.css"_s, u"c.css"_s}));
}
