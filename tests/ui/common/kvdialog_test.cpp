#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "platform/exception.h"
#include "ui/common/kvdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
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
    explicit NameDialog(QString &stored) : TKvDialog(u"frmName"_s, nullptr, 42), m_stored(stored)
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
    QTimer::singleShot(0, [step] { step(qobject_cast<QDialog *>(QApplication::activeModalWidget())); });
}

class KvDialogTest : public ::testing::Test {
protected:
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
        dialog.Buttons()->button(QDialogButtonBox::Ok)->click(); // refused: stays open
        EXPECT_TRUE(dialog.isVisible());
        dialog.edit->setText(u"second"_s);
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
    whenShown([&](QDialog *d) {
        try {
            dialog.Execute();
        } catch (const EAlreadyExecuting &e) {
            refused = QString::fromUtf8(e.what()) == u"frmName already executing"_s;
        }
        d->move(70, 80);
        d->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(refused);

    NameDialog again(stored);
    whenShown([&](QDialog *d) {
        EXPECT_EQ(d->pos(), QPoint(70, 80)) << "the form comes back where it was";
        d->reject();
    });
    again.Execute();
}

} // namespace
