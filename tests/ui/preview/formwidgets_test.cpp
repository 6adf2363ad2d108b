/*
 * Reads small HTML forms and checks that the Qt widgets behind their controls and the form's own
 * data follow each other in both directions. Each test reads a page, arranges it at a width and
 * takes the widgets through PlatformControl; they wait above the host's visible area until a paint
 * puts them in place. Input is given to the widgets and looked for in the submit list, and a reset
 * is looked for in the widgets. The control factory is global state, so the fixture swaps it
 * around each test.
 */
#include "common/testsupport.h"
#include "preview/formpage.h"
#include "ui/preview/formwidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kvtest::Page;

namespace {

// The widget factory registered for each test, and the engine's previous one put back afterwards.
class FormWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the install: afterwards the getter would give the newly installed factory,
        // and TearDown would leave that one in force for later tests.
        m_previous = FormControlFactory();
        kv::ui::InstallFormControlWidgets();
    }
    void TearDown() override { SetFormControlFactory(m_previous); }

private:
    IFormControlFactory *m_previous = nullptr;
};

TEST_F(FormWidgets, RealWidgetsOnAControlParent)
{
    // Declared before the page, so the page and its document are destroyed first, while the parent
    // of the widgets still exists.
    QWidget host;
    host.resize(600, 300);
    Page page;
    page.doc.ControlParent = &host;
    page.Read(u"<form><input name=e value=start><input type=radio name=r value=1 checked>"
              "<input type=radio name=r value=2><select name=s><option>a<option selected>b</select>"
              "<select name=m multiple><option selected>x<option>y</select>"
              "<textarea name=t>one</textarea><input type=reset></form>"
              "<form><input name=only value=v></form>"_s);
    page.Arrange(600);
    auto *edit = qobject_cast<QLineEdit *>(page.Control<TFormControlObj>(0)->PlatformControl());
    auto *radio1 = qobject_cast<QRadioButton *>(page.Control<TFormControlObj>(1)->PlatformControl());
    auto *radio2 = qobject_cast<QRadioButton *>(page.Control<TFormControlObj>(2)->PlatformControl());
    auto *combo = qobject_cast<QComboBox *>(page.Control<TFormControlObj>(3)->PlatformControl());
    auto *list = qobject_cast<QListWidget *>(page.Control<TFormControlObj>(4)->PlatformControl());
    auto *memo = qobject_cast<QPlainTextEdit *>(page.Control<TFormControlObj>(5)->PlatformControl());
    auto *reset = qobject_cast<QPushButton *>(page.Control<TFormControlObj>(6)->PlatformControl());
    // A cast to the wrong class gives null, so this checks the kind of each widget as well as its
    // existence, before any is used.
    ASSERT_TRUE(edit && radio1 && radio2 && combo && list && memo && reset);
    EXPECT_EQ(edit->parentWidget(), &host);
    EXPECT_EQ(edit->y(), -400); // out of sight until painted
    EXPECT_EQ(edit->text(), u"start"_s);
    EXPECT_TRUE(radio1->isChecked());
    EXPECT_EQ(combo->currentText(), u"b"_s);
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_EQ(memo->toPlainText(), u"one"_s);

    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    page.Paint(image);
    TFormControlObj *e = page.Control<TFormControlObj>(0);
    // Painting is what moves the widget from its waiting place to the rectangle that the layout
    // gave its control.
    EXPECT_EQ(edit->geometry(), QRect(e->Left, e->Top, e->Width, e->Height));
    EXPECT_FALSE(edit->isHidden());

    // The user's input reaches the form's data.
    edit->setFocus();
    QTest::keyClicks(edit, u"!"_s);
    radio2->click();
    combo->setCurrentIndex(0);
    list->item(1)->setSelected(true);
    memo->setPlainText(u"a\nb"_s);
    EXPECT_FALSE(radio1->isChecked());
    // The pairs come in document order. A multiple select gives one pair for each selected item
    // and the text area one for each line, so "a\nb" becomes t=a and t=b; the reset button gives
    // none.
    EXPECT_EQ(page.Form().SubmitList(),
              (QStringList{u"e=start!"_s, u"r=2"_s, u"s=a"_s, u"m=x"_s, u"m=y"_s, u"t=a"_s, u"t=b"_s}));
    // A click on a checked radio button leaves it checked.
    radio2->click();
    EXPECT_TRUE(radio2->isChecked());

    // Reset brings back what the HTML stated, not what the last submit list held, and it must
    // reach the widgets: "start!" is "start" again and the list's second item loses its selection.
    reset->click();
    EXPECT_EQ(edit->text(), u"start"_s);
    EXPECT_TRUE(radio1->isChecked());
    EXPECT_FALSE(radio2->isChecked());
    EXPECT_EQ(combo->currentText(), u"b"_s);
    EXPECT_FALSE(list->item(1)->isSelected());
    EXPECT_EQ(memo->toPlainText(), u"one"_s);

    // Enter in the only control of a form submits it.
    auto *only = qobject_cast<QLineEdit *>(page.Control<TFormControlObj>(0, 1)->PlatformControl());
    ASSERT_TRUE(only);
    QTest::keyClick(only, Qt::Key_Return);
    ASSERT_EQ(page.submissions.size(), 1);
    EXPECT_EQ(page.submissions[0].pairs, QStringList{u"only=v"_s});
    // The first form has seven controls, so Enter in its edit submits nothing and the count stays
    // at 1.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(page.submissions.size(), 1);

    // Scrolled away, the controls are hidden; cleared, they go.
    page.doc.SetScrollOffset(1000);
    // The new offset lies far beyond the 300-pixel image; the widget is looked at after another
    // paint, since painting is where places are updated.
    page.Paint(image);
    EXPECT_TRUE(edit->isHidden());
    QPointer<QLineEdit> gone(edit);
    page.doc.Clear();
    // The widgets may go by deleteLater, whose events need an explicit send here, as no event loop
    // runs. The QPointer then tells the deletion without touching the dead widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(FormWidgets, SubmitThatClearsTheDocumentFromAWidget)
{
    QWidget host;
    Page page;
    page.doc.ControlParent = &host;
    // This runs inside the key press of the edit that caused it, so the document drops its
    // controls while one of their widgets is still handling an event.
    page.doc.OnFormSubmit = [&page](const QString &, const QString &, const QStringList &) { page.doc.Clear(); };
    page.Read(u"<form><input name=a value=1></form><form><input type=submit></form>"_s);
    page.Arrange(400);
    QPointer<QWidget> edit = qobject_cast<QWidget *>(page.Control<TFormControlObj>(0)->PlatformControl());
    QPointer<QWidget> button = qobject_cast<QWidget *>(page.Control<TFormControlObj>(0, 1)->PlatformControl());
    ASSERT_TRUE(edit && button);
    QTest::keyClick(edit, Qt::Key_Return);
    // The forms are gone as soon as the key click returns. The widgets are checked only after the
    // deferred deletions have been sent.
    EXPECT_TRUE(page.doc.HtmlFormList.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(edit.isNull());
    EXPECT_TRUE(button.isNull());
}

TEST_F(FormWidgets, PrintedControlsAreOutlines)
{
    QWidget host;
    Page page;
    page.doc.ControlParent = &host;
    page.Read(u"<input name=e size=4> <input type=radio name=r>"_s);
    page.Arrange(400);
    // Set after the layout and before the paint, which then draws the controls into the image.
    page.doc.Printing = true;
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    page.Paint(image);
    // The inputs stand outside a form element, yet are found as controls 0 and 1 of the default
    // form.
    TFormControlObj *edit = page.Control<TFormControlObj>(0), *radio = page.Control<TFormControlObj>(1);
    EXPECT_TRUE(edit->Placed);
    // Printing draws a black frame for the edit and a circle for the radio button; no widget shows.
    EXPECT_EQ(image.pixelColor(edit->Left, edit->Top + 5), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(edit->Left + 5, edit->Top + 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(radio->Left, radio->Top), QColor(Qt::white)); // the circle's corner
    // Placed is set although nothing is shown: the paint has handled the control but left its
    // widget at the waiting place.
    EXPECT_FALSE(edit->Shown);
    ASSERT_TRUE(qobject_cast<QWidget *>(edit->PlatformControl()));
    EXPECT_EQ(qobject_cast<QWidget *>(edit->PlatformControl())->y(), -400);
}

} // namespace
