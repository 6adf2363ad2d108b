/*
 * Runs the spelling walk from inside its own modal dialog. Showing the dialog starts a short timer
 * whose RunCheck fetches text tokens through NextTextToken and hands each to CheckText. For a word
 * that needs an answer, CheckText enters a nested event loop; a button stores its action through
 * setAction, which quits that loop, and CheckText then applies the action to the document and to
 * its own copy of the token. The ignore and change lists belong to the dialog, so an answer also
 * holds for later tokens. Since the dialog can be freed during a wait, the walk keeps a QPointer
 * to it and tests that afterwards.
 */
#include "ui/spelling/spelldialog.h"

#include "platform/dialogs.h"
#include "spelling/spellengine.h"
#include "spelling/wordchecker.h"
#include "ui/common/ownedwindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString errorText = u"An error occurred while checking the spelling of this document."_s;

QPushButton *button(QWidget *parent, const char *name, const QString &caption, int helpContext)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // QDialog lets Enter press an auto-default button; with this off, Enter in txtChange does not
    // answer for the user.
    b->setAutoDefault(false);
    b->setProperty("helpContext", helpContext);
    return b;
}

} // namespace

TfrmSpell::TfrmSpell(ISpellTarget *target, TSpellEngine *engine, QWidget *parent)
    : QDialog(parent), m_target(target), m_engine(engine)
{
    setObjectName(u"frmSpell"_s);
    setWindowTitle(u"Spelling"_s);
    auto *grid = new QGridLayout(this);
    txtWord = new QLineEdit(this);
    txtWord->setObjectName(u"txtWord"_s);
    txtWord->setReadOnly(true);
    txtChange = new QLineEdit(this);
    txtChange->setObjectName(u"txtChange"_s);
    lstSuggestions = new QListWidget(this);
    lstSuggestions->setObjectName(u"lstSuggestions"_s);
    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(u"Not in Dictionar&y:"_s, txtWord), 0, 0);
    grid->addWidget(txtWord, 1, 0);
    grid->addWidget(label(u"Change &To:"_s, txtChange), 2, 0);
    grid->addWidget(txtChange, 3, 0);
    grid->addWidget(label(u"Suggestio&ns:"_s, lstSuggestions), 4, 0);
    // The list takes rows 5 to 8, so that the left side fills the same nine rows (0 to 8) as the
    // button column.
    grid->addWidget(lstSuggestions, 5, 0, 4, 1);
    butIgnore = button(this, "butIgnore", u"&Ignore"_s, 580);
    butIgnoreAll = button(this, "butIgnoreAll", u"I&gnore All"_s, 581);
    butChange = button(this, "butChange", u"&Change"_s, 582);
    butChangeAll = button(this, "butChangeAll", u"Change A&ll"_s, 583);
    butAdd = button(this, "butAdd", u"&Add"_s, 584);
    butSuggest = button(this, "butSuggest", u"&Suggest"_s, 585);
    butCancel = button(this, "butCancel", u"&Cancel"_s, 0);
    butHelp = button(this, "butHelp", u"&Help"_s, 0);
    butHelp->hide();
    butSuggest->setEnabled(false);
    auto *column = new QVBoxLayout;
    for (QPushButton *b : {butIgnore, butIgnoreAll, butChange, butChangeAll, butAdd, butSuggest, butCancel, butHelp})
        column->addWidget(b);
    column->addStretch();
    grid->addLayout(column, 0, 1, 9, 1);
    txtWord->setProperty("helpContext", 577);
    txtChange->setProperty("helpContext", 578);
    lstSuggestions->setProperty("helpContext", 579);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    // The delay is there so that RunCheck runs from the event loop, once the show event has
    // returned, and not inside it.
    Timer1->setInterval(10);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TfrmSpell::RunCheck);

    connect(butIgnore, &QPushButton::clicked, this, [this] { setAction(acIgnore); });
    connect(butIgnoreAll, &QPushButton::clicked, this, [this] { setAction(acIgnoreAll); });
    connect(butChange, &QPushButton::clicked, this, [this] { setAction(acChange); });
    connect(butChangeAll, &QPushButton::clicked, this, [this] { setAction(acChangeAll); });
    connect(butAdd, &QPushButton::clicked, this, [this] { setAction(acAdd); });
    connect(butCancel, &QPushButton::clicked, this, [this] { setAction(acCancel); });
    // Setting the text emits textChanged, so txtChangeChange brings the Change and Suggest buttons
    // up to date as well.
    connect(lstSuggestions, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { txtChange->setText(item->text()); });
    connect(txtChange, &QLineEdit::textChanged, this, &TfrmSpell::txtChangeChange);
    connect(butSuggest, &QPushButton::clicked, this, [this] { fillSuggestions(txtChange->text()); });
}

// A show while the walk is running, such as after a hide, must not start a second walk over the
// same text.
void TfrmSpell::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_running)
        Timer1->start();
}

TfrmSpell::~TfrmSpell()
{
    if (m_wait)
        m_wait->quit();
}

// The action is stored before the loop is told to quit, because CheckText reads it as soon as the
// wait returns. Without a wait, as when a Prompted handler answers at once, the stored action
// alone makes CheckText skip the loop.
void TfrmSpell::setAction(TAction action)
{
    m_action = action;
    if (m_wait)
        m_wait->quit();
    // Cancel before the walk has started, or after it has ended, closes at once.
    if (action == acCancel && !m_running) {
        m_storedResult = QDialog::Rejected;
        done(m_storedResult);
    }
}

// While the walk has no answer yet, closing the window counts as Cancel: the event is ignored,
// CheckText returns false and RunCheck calls done().
void TfrmSpell::closeEvent(QCloseEvent *event)
{
    if (m_running && m_action == acNone) {
        setAction(acCancel);
        event->ignore(); // the walk closes the dialog when it has stopped
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here. During the walk it only asks for the stop, so that the dialog is not closed
// under a waiting CheckText.
void TfrmSpell::reject()
{
    if (m_running)
        setAction(acCancel);
    else
        QDialog::reject();
}

// Suggest is offered only where it could bring something new: with "the" as the first suggestion,
// the text "the" disables it and "then" enables it. With an empty list, any non-empty text enables
// it.
void TfrmSpell::txtChangeChange()
{
    const QString text = txtChange->text();
    butChange->setEnabled(!text.isEmpty());
    const QString first = lstSuggestions->count() ? lstSuggestions->item(0)->text() : QString();
    butSuggest->setEnabled(!text.isEmpty() && (lstSuggestions->count() == 0 || text != first));
}

// Serves both the walk, with the misspelled word, and the Suggest button, with the typed text. If
// the engine throws, the old list and text stay and Suggest is enabled for another attempt.
void TfrmSpell::fillSuggestions(const QString &word)
{
    QStringList suggestions;
    try {
        suggestions = m_engine->Suggest(word);
    } catch (const std::exception &) {
        butSuggest->setEnabled(true);
        return;
    }
    // The list is filled before the text is set, because txtChangeChange compares the text with
    // the first entry.
    lstSuggestions->clear();
    lstSuggestions->addItems(suggestions);
    if (!suggestions.isEmpty())
        txtChange->setText(suggestions.first());
    // Called directly as well, since setText emits nothing when the text stays the same, and
    // without suggestions the text is not set at all.
    txtChangeChange();
}

void TfrmSpell::reportError()
{
    // The walk ends and no "finished" message follows an error.
    m_failed = true;
    // RunCheck passes this to done(), and CheckSpelling shows its finish message only for
    // Accepted.
    m_storedResult = QDialog::Rejected;
    ShowMessage(errorText);
}

QString TfrmSpell::NextTextToken(qsizetype &pos)
{
    const qsizetype length = m_target->Length();
    while (pos < length) {
        qsizetype start = pos, len = 0;
        const int kind = m_target->TokenAt(pos, start, len);
        // No token, or one without length, ends the search just as the end of the document does:
        // the caller gets an empty string.
        if (kind < 0 || len <= 0)
            break;
        // A position inside a token starts the text there, so that the walk always moves on.
        const qsizetype from = qMax(start, pos);
        // For a token at 10 with length 5 and pos 12, from is 12 and the text is the last 3
        // characters. Blank text tokens are passed over like the other kinds.
        if (kind == 1 && start + len > from) {
            const QString text = m_target->Text(from, start + len - from);
            if (!text.trimmed().isEmpty()) {
                pos = from;
                return text;
            }
        }
        // A token that ends at or before the position still moves the walk on.
        pos = qMax(start + len, pos + 1);
    }
    return QString();
}

void TfrmSpell::RunCheck()
{
    // The walk waits for the user's answers: should the dialog be freed meanwhile (its owner
    // closed, and the text it checks with it), the walk ends without reading anything again.
    const QPointer<TfrmSpell> self(this);
    // RunCheck can also be called directly; a timer still pending would then start the walk again.
    Timer1->stop();
    m_running = true;
    qsizetype selStart = 0, selLength = 0;
    m_target->GetSelection(selStart, selLength);
    if (selLength <= 0) {
        qsizetype pos = 0;
        for (;;) {
            const QString text = NextTextToken(pos);
            // Taken before CheckText so that the change in length can be added to the step: a
            // token of 10 characters at 0 that grows by 2 moves pos to 12, just past its new end.
            const qsizetype before = m_target->Length();
            if (text.isEmpty() || !CheckText(text, pos) || !self)
                break;
            // Past the token, as long as the replacements made it.
            pos += text.size() + (m_target->Length() - before);
        }
    } else {
        qsizetype pos = selStart;
        const qsizetype end = selStart + selLength;
        for (;;) {
            QString text = NextTextToken(pos);
            if (text.isEmpty() || pos >= end)
                break;
            // Only the part of the token inside the selection.
            text = text.left(end - pos);
            // With a selection ending at 12 and a token at 8, text is now at most 4 characters,
            // and the step below counts these rather than the whole token.
            const qsizetype before = m_target->Length();
            if (!CheckText(text, pos) || !self)
                break;
            pos += text.size() + (m_target->Length() - before);
        }
    }
    if (!self)
        return;
    m_running = false;
    done(m_storedResult);
}

// The caller keeps offset as the token's start in the document. Words that pass the checks are
// skipped, words with a Change All entry are replaced without asking, and the others are shown to
// the user.
bool TfrmSpell::CheckText(const QString &text, qsizetype offset)
{
    // A selection can cut a token down to blanks. That piece reaches the end of the selection, so
    // the walk may stop there; the stored result is left alone.
    if (text.trimmed().isEmpty())
        return false;
    if (!m_engine || !m_engine->IsAvailable()) {
        reportError();
        return false;
    }
    const QPointer<TfrmSpell> self(this);
    try {
        // Every replacement is made here and in the document, so offset + w.Start stays right.
        // With offset 20, changing "teh" to "then" in "teh cat" puts "cat" at 5 in the block and
        // at 25 in the document.
        QString block = text; // the token as the walk sees it, with the replacements made so far
        kv::spell::TWordRange w = kv::spell::NextWord(block, 0);
        while (w.Length > 0) {
            const QString word = block.mid(w.Start, w.Length);
            // Where the search goes on; replace moves it behind the new text, so a replacement is
            // not checked itself.
            qsizetype next = w.Start + w.Length;
            if (m_engine->Check(word) || m_ignoreAllList.contains(word, Qt::CaseInsensitive) ||
                kv::spell::UserIgnoreList().Contains(word)) {
                w = kv::spell::NextWord(block, next);
                continue;
            }
            // Replace works on the target's selection, so the word has to be selected before
            // either path below can change it.
            m_target->Select(offset + w.Start, w.Length);
            txtWord->setText(word);
            auto replace = [&](const QString &by) {
                block.replace(w.Start, w.Length, by);
                m_target->ReplaceSelection(by);
                next = w.Start + by.size();
            };
            // Words sit at even positions and their replacements at odd ones. After "teh" to "the"
            // the list is [teh, the]: "teh" is found at 0 and takes entry 1, while a hit at 1 is
            // not taken for a word. Unlike the ignore list, this search minds case.
            const qsizetype changeAt = m_changeAllList.indexOf(word);
            if (changeAt >= 0 && changeAt % 2 == 0 && changeAt + 1 < m_changeAllList.size()) {
                replace(m_changeAllList[changeAt + 1]);
                w = kv::spell::NextWord(block, next);
                continue;
            }
            txtChange->clear();
            lstSuggestions->clear();
            fillSuggestions(word);
            // Cleared before the signal, since a handler of Prompted may already answer; clearing
            // it later would lose that answer.
            m_action = acNone;
            Q_EMIT Prompted(word);
            if (!self)
                return false;
            if (m_action == acNone) {
                QEventLoop wait;
                m_wait = &wait;
                wait.exec();
                // The destructor has quit the loop. Return before touching m_wait, which went with
                // the dialog.
                if (!self)
                    return false;
                // The loop lives on this stack frame, so setAction must not find its address after
                // the block ends.
                m_wait = nullptr;
            }
            switch (m_action) {
            case acIgnoreAll:
                m_ignoreAllList << word;
                break;
            case acChangeAll:
                m_changeAllList << word << txtChange->text();
                replace(txtChange->text());
                break;
            case acChange:
                replace(txtChange->text());
                break;
            case acAdd: {
                QString error;
                if (!m_engine->AddToPersonal(word, &error)) {
                    MessageDlg(u"Korvex could not open your dictionary file."_s, mtError, mbOK);
                    if (!self)
                        return false;
                    // Neither w nor the lists have changed, so the loop comes back to this word
                    // and prompts again.
                    continue; // the same word again
                }
                // Both lists are consulted at the top of the loop, so further occurrences pass
                // without asking the engine to accept them.
                m_ignoreAllList << word;
                kv::spell::UserIgnoreList().Add(word);
                break;
            }
            case acCancel:
                m_storedResult = QDialog::Rejected;
                return false;
            default:
                break;
            }
            w = kv::spell::NextWord(block, next);
        }
        return true;
    } catch (const std::exception &) {
        // Hidden first, so that the error message does not appear over a dialog that still shows a
        // word to answer.
        hide();
        reportError();
        return false;
    }
}

int CheckSpelling(ISpellTarget *target, TSpellEngine *engine, QWidget *parent)
{
    qsizetype start = 0, length = 0;
    target->GetSelection(start, length);
    // Noted before the walk, which moves the selection from word to word; it picks the wording of
    // the finish message.
    const bool selected = length > 0;
    int result;
    {
        // Covers only the building of the dialog and is released before exec, which waits for the
        // user.
        std::optional<THourGlass> busy(std::in_place);
        TOwnedWindow<TfrmSpell> dialog(target, engine, parent);
        busy.reset();
        result = dialog->exec();
        // Gone with its owner (the document, and the text it checked, with it): nothing more to do.
        if (!dialog)
            return QDialog::Rejected;
    }
    if (result == QDialog::Accepted)
        MessageDlg(selected ? u"Korvex has finished checking the spelling of the current text block."_s
                            : u"Korvex has finished checking the spelling in this document."_s,
                   mtInformation, mbOK);
    // Read afresh, because the walk has moved the selection since the first call; a length of 0
    // leaves just the caret.
    target->GetSelection(start, length);
    target->Select(start, 0);
    return result;
}
