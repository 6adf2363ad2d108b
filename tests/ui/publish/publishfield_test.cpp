/*
 * Drives the publish field wizard through its buttons and then checks how the finished field codes
 * are expanded. The wizard is never shown or executed: clicks run its handlers directly, and the
 * outcome is read from the dialog's result code and from Result(). The last test goes the other
 * way, from a field code to text, with the program's services installed and a modal input box
 * answered by a timer. It swaps the global options and services for its own and has to put both
 * back at the end.
 */
#include "ui/publish/publishfield.h"

#include "common/testsupport.h"
#include "core/options.h"
#include "website/publishfields.h"

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Back and Next walk the three pages; the last page shows Finish and the group of the chosen way.
TEST(PublishFieldWizard, PagesButtonsAndGroups)
{
    // The state right after construction is the contract here: first page, Back disabled, and a
    // choice already made in both radio groups, so a user can press Next without choosing
    // anything.
    TfrmPublishField wizard;
    EXPECT_EQ(wizard.windowTitle(), u"Add Publish Field"_s);
    EXPECT_EQ(wizard.pcPages->currentIndex(), 0);
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    // The wizard is not on screen, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the button would show if the wizard did.
    EXPECT_FALSE(wizard.btnFinish->isVisibleTo(&wizard));
    EXPECT_TRUE(wizard.rbCreate->isChecked());
    EXPECT_TRUE(wizard.rbUser->isChecked());
    EXPECT_EQ(wizard.cbValues->currentText(), u"Date"_s);

    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcPages->currentIndex(), 1);
    EXPECT_TRUE(wizard.btnBack->isEnabled());
    wizard.rbAuto->setChecked(true);
    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcPages->currentIndex(), 2);
    EXPECT_FALSE(wizard.btnNext->isVisibleTo(&wizard));
    EXPECT_TRUE(wizard.btnFinish->isVisibleTo(&wizard));
    EXPECT_TRUE(wizard.grpAuto->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.grpUser->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.grpFile->isVisibleTo(&wizard));

    // The way is chosen on the middle page, so going back and choosing another must swap the group
    // when the last page is entered again, not just the first time.
    wizard.btnBack->click();
    wizard.rbFile->setChecked(true);
    wizard.btnNext->click();
    EXPECT_TRUE(wizard.grpFile->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.grpAuto->isVisibleTo(&wizard));
    wizard.btnBack->click();
    wizard.btnBack->click();
    EXPECT_EQ(wizard.pcPages->currentIndex(), 0);
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    EXPECT_TRUE(wizard.btnNext->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.btnFinish->isVisibleTo(&wizard));
}

// Finish builds the field code of the choices; Cancel leaves no result.
TEST(PublishFieldWizard, FieldCodes)
{
    // The directory and the file in it have to outlive the wizards below, since ChooseFile reads
    // from disk; QTemporaryDir deletes both when the test ends.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"footer.htm"_s);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<p>footer</p>\n");
    // Closing flushes the data, so the wizard reads the full text and not an empty file.
    f.close();

    struct Case {
        bool publish;
        int way; // 0 user, 1 automatic, 2 file
        QString expected;
    };
    // The publish flag picks the first word, PUBLISH or CREATE, and the way picks INPUT, AUTO or
    // FILE. A file field carries the full path and leaves its second pair of brackets empty.
    const QList<Case> cases = {
        {true, 0, u"{{PUBLISH INPUT[[Your name]][[Guest]]}}"_s},
        {false, 0, u"{{CREATE INPUT[[Your name]][[Guest]]}}"_s},
        {false, 1, u"{{CREATE AUTO[[Korvex Version]]}}"_s},
        {true, 2, u"{{PUBLISH FILE[["_s + file + u"]][[]]}}"_s},
    };
    for (const Case &c : cases) {
        TfrmPublishField wizard;
        (c.publish ? wizard.rbPublish : wizard.rbCreate)->setChecked(true);
        wizard.btnNext->click();
        // The order of this array must match the numbers of Case::way.
        QRadioButton *ways[] = {wizard.rbUser, wizard.rbAuto, wizard.rbFile};
        ways[c.way]->setChecked(true);
        wizard.btnNext->click();
        // The inputs of all three ways are filled in every case, so the expected code also proves
        // that the ways not chosen leave no trace in it. Index 2 is the entry "Korvex Version".
        wizard.memMessage->setPlainText(u"Your name"_s);
        wizard.edtDefault->setText(u"Guest"_s);
        wizard.cbValues->setCurrentIndex(2);
        wizard.ChooseFile(file);
        wizard.btnFinish->click();
        // Two names that differ by case alone: result() is QDialog's accept or reject code,
        // Result() is the field code that was built.
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        EXPECT_EQ(wizard.Result(), c.expected);
        if (c.way == 2) {
            EXPECT_EQ(wizard.memFile->toPlainText(), u"<p>footer</p>\n"_s);
        }
    }

    // A file that is not there is not taken.
    TfrmPublishField wizard;
    wizard.ChooseFile(dir.filePath(u"missing.htm"_s));
    EXPECT_TRUE(wizard.edtFileName->text().isEmpty());
    wizard.btnCancel->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_TRUE(wizard.Result().isEmpty());
}

// In the program an INPUT field asks through the input box "Please Enter Information" (prompt and
// preset from the field; an empty answer or Cancel gives the preset) and "Korvex Version" is the
// options' version and revision.
TEST(PublishFieldServices, TheProgramAsksAndKnowsItsVersion)
{
    kvtest::ScopedKorvexHome home;
    // Taken before the program's own services are installed, so that the end of the test can hand
    // back what was there.
    const TPublishFieldServices saved = PublishFieldServices();
    TKorvexOptions options;
    options.Version = u"6"_s;
    options.Revision = u"0"_s;
    // The global will point at a local object. It must be reset before the test returns, or it
    // would be left pointing at a dead one.
    TKorvexOptions *previous = KorvexOptions;
    KorvexOptions = &options;
    InstallPublishFieldServices(nullptr);

    QStringList asked;
    auto answer = [&](const QString &text, bool ok) {
        // The expansion blocks inside the modal box, so the answer has to be queued beforehand;
        // the timer fires in the box's own event loop. The text and the flag are captured by value
        // because this helper has returned by then.
        QTimer::singleShot(0, [&asked, text, ok] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            // Noted before the typed text is set, as that would overwrite the preset the box came
            // up with.
            asked << box->objectName() + u'|' + box->windowTitle() + u'|' + box->labelText() + u'|' + box->textValue();
            box->setTextValue(text);
            ok ? box->accept() : box->reject();
        });
    };
    const QString field = u"<p>{{PUBLISH INPUT[[Your name]][[Guest]]}}, {{PUBLISH AUTO[[Korvex Version]]}}</p>"_s;
    struct Case { QString typed; bool ok; QString expected; };
    // An accepted empty answer and a cancelled one with text typed both end in the preset "Guest".
    // Version "6" and revision "0" join to "6.0".
    const Case cases[] = {
        {u"Ann"_s, true, u"<p>Ann, 6.0</p>"_s},
        {QString(), true, u"<p>Guest, 6.0</p>"_s},
        {u"Typed"_s, false, u"<p>Guest, 6.0</p>"_s},
    };
    for (const Case &c : cases) {
        answer(c.typed, c.ok);
        QString result;
        int count = 0;
        ExpandPublishFields(field, u"PUBLISH"_s, QString(), result, count);
        EXPECT_EQ(result, c.expected) << c.typed.toStdString();
        // Both fields count as expanded, the one that asks and the one that does not.
        EXPECT_EQ(count, 2);
    }
    EXPECT_EQ(asked.value(0), u"InputBox|Please Enter Information|Your name|Guest"_s);
    // One box for each case: the AUTO field asks nothing.
    EXPECT_EQ(asked.size(), 3);

    KorvexOptions = previous;
    SetPublishFieldServices(saved);
}
