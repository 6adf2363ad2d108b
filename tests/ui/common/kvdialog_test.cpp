/*
 * Checks the life of a modal dialog built on TKvDialog: values are loaded, checked on OK and saved
 * only once accepted. Execute blocks in its own event loop, so each test queues a step with
 * whenShown first, and that step then acts as the user. Two small dialogs serve as subjects, one
 * with a single stored value and one with several kinds of field. The tests also cover a nested
 * run, the remembered position, an owner deleted during the wait, and the Return and Esc keys in
 * each field.
 */
#include "common/dialogaudit.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "platform/exception.h"
#include "ui/common/interfacehelpers.h"
#include "ui/common/kvdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// A dialog with one value: in from `stored`, out to `stored` after OK; an empty value does not pass.
class NameDialog : public TKvDialog {
public:
    // Keeps a reference to the caller's string, which must therefore outlive the dialog.
    explicit NameDialog(QString &stored, QWidget *owner = nullptr)
        : TKvDialog(u"frmName"_s, owner, 42), m_stored(stored)
    {
        auto *layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        AddButtons(layout);
    }
    QLineEdit *edit;
    int refused = 0;

protected:
    void LoadValues() override { edit->setText(m_stored); }
    // Returning false keeps the dialog open and SaveValues is not reached. The counter lets a test
    // see how often that happened.
    bool ValidateValues() override
    {
        if (!edit->text().isEmpty())
            return true;
        ++refused;
        return false;
    }
    void SaveValues() override { m_stored = edit->text(); }

private:
    QString &m_stored;
};

// Runs `step` once the dialog's modal loop runs.
void whenShown(std::function<void(QDialog *)> step)
{
    // A zero timer fires only when an event loop runs, so this has to be called before Execute;
    // called after it, the step would come too late to close the dialog.
    QTimer::singleShot(0, [step] { step(qobject_cast<QDialog *>(QApplication::activeModalWidget())); });
}

class KvDialogTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the gateway is released while the home
    // still exists.
    void TearDown() override { kv::FreeGateway(); }
    kvtest::ScopedKorvexHome home;
};

TEST_F(KvDialogTest, ValuesGoOutOnlyAfterAnAcceptedOk)
{
    QString stored = u"first"_s;
    NameDialog dialog(stored);
    EXPECT_NE(dialog.Buttons()->button(QDialogButtonBox::Help), nullptr);

    whenShown([&](QDialog *d) {
        ASSERT_EQ(d, &dialog);
        EXPECT_EQ(dialog.edit->text(), u"first"_s) << "values in before showing";
        dialog.edit->setText(u"changed"_s);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(stored, u"first"_s) << "Esc cancels and keeps the stored value";

    whenShown([&](QDialog *) {
        dialog.edit->clear();
        // The field is empty, so the check refuses and the same step can go on to type a valid
        // value.
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click(); // refused: stays open
        EXPECT_TRUE(dialog.isVisible());
        dialog.edit->setText(u"second"_s);
        // The key goes to the edit field and not to the dialog, as it would for someone typing.
        QTest::keyClick(dialog.edit, Qt::Key_Return); // Enter presses OK
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.refused, 1);
    EXPECT_EQ(stored, u"second"_s);
}

TEST_F(KvDialogTest, ASecondRunWhileOneIsOpenIsRefusedAndThePositionIsKept)
{
    QString stored = u"x"_s;
    NameDialog dialog(stored);
    bool refused = false;
    // This step runs inside the first Execute, which makes the inner call a second run of the same
    // dialog. It must throw, with the dialog's name in the message, and the exception is caught
    // here so that it does not pass through Qt's event loop.
    whenShown([&](QDialog *d) {
        try {
            dialog.Execute();
        } catch (const EAlreadyExecuting &e) {
            refused = QString::fromUtf8(e.what()) == u"frmName already executing"_s;
        }
        // The dialog is moved and then cancelled, so the position has to be kept without an OK.
        d->move(70, 80);
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(refused);

    // A new object with the same form name, so the position cannot come from the first object's
    // own state.
    NameDialog again(stored);
    whenShown([&](QDialog *d) {
        EXPECT_EQ(d->pos(), QPoint(70, 80)) << "the form comes back where it was";
        d->reject();
    });
    again.Execute();
}

// A dialog with every kind of single-line field (the history box as the program's dialogs make it),
// their labels, and a label whose letter leads nowhere.
class FieldsDialog : public TKvDialog {
public:
    FieldsDialog() : TKvDialog(u"frmFields"_s)
    {
        auto *layout = new QVBoxLayout(this);
        auto *nameLabel = new QLabel(u"&Name:"_s, this);
        edit = new QLineEdit(this);
        nameLabel->setBuddy(edit);
        auto *historyLabel = new QLabel(u"&History:"_s, this);
        history = new QComboBox(this);
        history->setEditable(true);
        history->addItems({u"one"_s, u"two"_s});
        LetReturnReachTheDialog(history);
        historyLabel->setBuddy(history);
        // This label gets no buddy, unlike the two above. The findings expected in
        // ReturnInEveryFieldPressesOkAndEscCancels depend on that, so setting one here would break
        // them.
        auto *widthLabel = new QLabel(u"&Width:"_s, this);
        width = new QSpinBox(this);
        // The casts give the list one element type, which a braced list in a range loop needs.
        for (QWidget *w : {static_cast<QWidget *>(nameLabel), static_cast<QWidget *>(edit),
                           static_cast<QWidget *>(historyLabel), static_cast<QWidget *>(history),
                           static_cast<QWidget *>(widthLabel), static_cast<QWidget *>(width)})
            layout->addWidget(w);
        AddButtons(layout);
    }
    QLineEdit *edit;
    QComboBox *history;
    QSpinBox *width;
};

// The owner can be freed while the dialog waits (a splash window on its timer, a panel rebuilt): the
// dialog goes with it, Execute answers false, keeps nothing and touches nothing of it again.
TEST_F(KvDialogTest, AnOwnerFreedWhileTheDialogWaitsTakesItAlong)
{
    QString stored = u"kept"_s;
    auto *owner = new QWidget;
    // Made on the heap because the owner deletes it; on the stack it would be destroyed twice. The
    // QPointer turns null when the dialog goes, which is how the test can tell.
    const QPointer<NameDialog> dialog = new NameDialog(stored, owner);
    whenShown([&](QDialog *d) {
        ASSERT_EQ(d, dialog.data());
        dialog->edit->setText(u"changed"_s);
        // Deletes the dialog as well, while its Execute is still on the call stack, so nothing may
        // use d after this.
        delete owner;
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(stored, u"kept"_s);
}

TEST_F(KvDialogTest, ReturnInEveryFieldPressesOkAndEscCancels)
{
    // Only used to count the fields and read the findings. Its field pointers are not used on the
    // other dialogs.
    FieldsDialog probe;
    probe.show();
    const QList<QWidget *> fields = kvtest::singleLineFields(&probe);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(kvtest::labelFindings(&probe), QStringList{u"QLabel \"&Width:\" gives its letter to no field"_s});
    EXPECT_EQ(kvtest::accessibleNameFindings(&probe), QStringList{u"QSpinBox has no accessible name"_s});
    probe.close();

    for (int i = 0; i < fields.size(); ++i) {
        for (const auto &[key, expected] : {std::pair{Qt::Key_Return, kvtest::KeyOutcome::Accepted},
                                            std::pair{Qt::Key_Escape, kvtest::KeyOutcome::Rejected}}) {
            // Either key closes the dialog, so each pair of field and key gets a fresh one: three
            // fields and two keys make six. The field is looked up again by its index, since the
            // widgets are new too.
            FieldsDialog dialog;
            dialog.show();
            QWidget *field = kvtest::singleLineFields(&dialog).value(i);
            // Compared as text so that a failure prints the names of the outcomes.
            EXPECT_STREQ(kvtest::toString(kvtest::pressKeyIn(&dialog, field, key)), kvtest::toString(expected))
                << field->metaObject()->className() << " key " << key;
        }
    }
}

} // namespace
