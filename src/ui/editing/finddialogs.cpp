/*
 * Puts up the Find and Replace windows and turns their buttons into engine calls. TFindDialog is
 * only the form, laid out with or without the replace parts; it announces clicks by signal and
 * does no searching. TFindReplaceDialogs makes each form on first use, and its handlers read the
 * boxes at the moment of the click, call the engine and then emit Acted. Closing merely hides a
 * form, so its text and check boxes are still there the next time. The engine is held as a plain
 * pointer and must stay alive as long as the buttons can be clicked.
 */
#include "ui/editing/finddialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TFindDialog::TFindDialog(bool replace, QWidget *parent) : QDialog(parent)
{
    setObjectName(replace ? u"ReplaceDialog"_s : u"FindDialog"_s);
    setWindowTitle(replace ? u"Replace"_s : u"Find"_s);
    setModal(false);
    auto *grid = new QGridLayout(this);
    auto *findLabel = new QLabel(u"Fi&nd what:"_s, this);
    m_find = new QLineEdit(this);
    m_find->setObjectName(u"edtFindText"_s);
    findLabel->setBuddy(m_find);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(m_find, 0, 1);
    int row = 1;
    // In the Find form these members stay null, which is what updateButtons and ReplaceText test
    // for.
    if (replace) {
        auto *replaceLabel = new QLabel(u"Re&place with:"_s, this);
        m_replace = new QLineEdit(this);
        m_replace->setObjectName(u"edtReplaceText"_s);
        replaceLabel->setBuddy(m_replace);
        grid->addWidget(replaceLabel, row, 0);
        grid->addWidget(m_replace, row, 1);
        ++row;
    }
    m_wholeWord = new QCheckBox(u"Match &whole word only"_s, this);
    m_wholeWord->setObjectName(u"chkWholeWord"_s);
    m_matchCase = new QCheckBox(u"Match &case"_s, this);
    m_matchCase->setObjectName(u"chkMatchCase"_s);
    grid->addWidget(m_wholeWord, row++, 0, 1, 2);
    grid->addWidget(m_matchCase, row++, 0, 1, 2);

    auto *buttons = new QVBoxLayout;
    m_findNext = new QPushButton(u"&Find Next"_s, this);
    m_findNext->setObjectName(u"btnFindNext"_s);
    m_findNext->setDefault(true);
    buttons->addWidget(m_findNext);
    connect(m_findNext, &QPushButton::clicked, this, &TFindDialog::FindNextClicked);
    if (replace) {
        m_replaceOne = new QPushButton(u"&Replace"_s, this);
        m_replaceOne->setObjectName(u"btnReplace"_s);
        m_replaceAll = new QPushButton(u"Replace &All"_s, this);
        m_replaceAll->setObjectName(u"btnReplaceAll"_s);
        buttons->addWidget(m_replaceOne);
        buttons->addWidget(m_replaceAll);
        connect(m_replaceOne, &QPushButton::clicked, this, &TFindDialog::ReplaceClicked);
        connect(m_replaceAll, &QPushButton::clicked, this, &TFindDialog::ReplaceAllClicked);
    }
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setObjectName(u"btnCancel"_s);
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    buttons->addWidget(cancel);
    buttons->addStretch();
    // By now row is the number of rows used, 3 for Find and 4 for Replace, so the button column
    // spans the full height.
    grid->addLayout(buttons, 0, 2, row, 1);
    connect(m_find, &QLineEdit::textChanged, this, &TFindDialog::updateButtons);
    // textChanged fires only on a change, so the empty starting box needs this first call to
    // disable the buttons.
    updateButtons();
}

void TFindDialog::updateButtons()
{
    const bool any = !m_find->text().isEmpty();
    m_findNext->setEnabled(any);
    // Both replace buttons are made together, so testing one covers the other.
    if (m_replaceOne) {
        m_replaceOne->setEnabled(any);
        m_replaceAll->setEnabled(any);
    }
}

QString TFindDialog::FindText() const { return m_find->text(); }
void TFindDialog::SetFindText(const QString &text) { m_find->setText(text); }
QString TFindDialog::ReplaceText() const { return m_replace ? m_replace->text() : QString(); }
bool TFindDialog::MatchCase() const { return m_matchCase->isChecked(); }
bool TFindDialog::WholeWord() const { return m_wholeWord->isChecked(); }

TFindReplaceDialogs::TFindReplaceDialogs(QWidget *owner, TFindReplace *engine)
    : QObject(owner), m_owner(owner), m_engine(engine)
{
}

TFindDialog *TFindReplaceDialogs::findDialog()
{
    if (!m_find) {
        m_find = new TFindDialog(false, m_owner);
        // With this as the context object, the connection ends when either side is destroyed.
        connect(m_find, &TFindDialog::FindNextClicked, this, [this] {
            m_engine->FindDialogFind(m_find->FindText(), m_find->MatchCase(), m_find->WholeWord());
            Q_EMIT Acted();
        });
    }
    return m_find;
}

// Find Next goes to ReplaceDialogFind here, not to the Find form's engine call. The last argument
// of ReplaceDialogReplace separates Replace (false) from Replace All (true).
TFindDialog *TFindReplaceDialogs::replaceDialog()
{
    if (!m_replace) {
        m_replace = new TFindDialog(true, m_owner);
        auto *d = m_replace;
        connect(d, &TFindDialog::FindNextClicked, this,
                [this, d] {
                    m_engine->ReplaceDialogFind(d->FindText(), d->MatchCase(), d->WholeWord());
                    Q_EMIT Acted();
                });
        connect(d, &TFindDialog::ReplaceClicked, this, [this, d] {
            m_engine->ReplaceDialogReplace(d->FindText(), d->ReplaceText(), d->MatchCase(), d->WholeWord(), false);
            Q_EMIT Acted();
        });
        connect(d, &TFindDialog::ReplaceAllClicked, this, [this, d] {
            m_engine->ReplaceDialogReplace(d->FindText(), d->ReplaceText(), d->MatchCase(), d->WholeWord(), true);
            Q_EMIT Acted();
        });
    }
    return m_replace;
}

// An empty findText keeps what was typed last. The form is modeless and may already be open behind
// another window, hence raise and activateWindow after show.
void TFindReplaceDialogs::ShowFindDialog(const QString &findText)
{
    TFindDialog *d = findDialog();
    if (!findText.isEmpty())
        d->SetFindText(findText);
    d->show();
    d->raise();
    d->activateWindow();
}

void TFindReplaceDialogs::ShowReplaceDialog()
{
    TFindDialog *d = replaceDialog();
    d->show();
    d->raise();
    d->activateWindow();
}

// True only when a visible form was actually hidden. A form that was never made is not created
// just to be closed.
bool TFindReplaceDialogs::CloseFindDialog()
{
    if (!m_find || !m_find->isVisible())
        return false;
    m_find->hide();
    return true;
}

bool TFindReplaceDialogs::CloseReplaceDialog()
{
    if (!m_replace || !m_replace->isVisible())
        return false;
    m_replace->hide();
    return true;
}
