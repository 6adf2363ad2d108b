/*
 * Looks up a word's categories and synonyms and leaves the chosen replacement in m_word, which
 * also supplies the starting word. A look-up needs both an engine and a painted window: until then
 * the word waits in m_pending, and whichever of paintEvent and SetEngine comes last sets it going.
 * LookUp fills the categories and categoryClick the synonyms of the current one; a word without
 * categories opens TfrmThesSuggest, whose choice is looked up in turn.
 */
#include "ui/spelling/thesaurusdialog.h"

#include "core/appservices.h"
#include "platform/dialogs.h"
#include "ui/common/interfacehelpers.h"
#include "spelling/thesaurus.h"
#include "ui/common/ownedwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Engine suffix and caption, replaced in this order in both directions.
const std::pair<const char16_t *, const char16_t *> captions[] = {
    {u".n", u" (noun)"}, {u".v", u" (verb)"}, {u".adj", u" (adjective)"}, {u".adv", u" (adverb)"}};

// Turns "bank.n" into "bank (noun)" or back, by the first entry that fits the end of the text; a
// text with no known ending comes back unchanged.
QString replaceSuffix(QString text, bool toCaption)
{
    for (const auto &[suffix, caption] : captions) {
        const QString from = QString::fromUtf16(toCaption ? suffix : caption);
        const QString to = QString::fromUtf16(toCaption ? caption : suffix);
        // Only at the end: a dot inside a phrase ("St. Louis") is not a suffix.
        if (text.endsWith(from, Qt::CaseInsensitive)) {
            text.chop(from.size());
            text += to;
            break;
        }
    }
    return text;
}

} // namespace

TfrmThesSuggest::TfrmThesSuggest(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmThesSuggest"_s);
    setWindowTitle(u"Suggestions"_s);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(u"Word not found. You can choose from the suggestions below. "_s, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    lstSuggestion = new QListWidget(this);
    lstSuggestion->setObjectName(u"lstSuggestion"_s);
    layout->addWidget(lstSuggestion);
    auto *row = new QHBoxLayout;
    btnOK = new QPushButton(u"&OK"_s, this);
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    row->addStretch();
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    layout->addLayout(row);
    connect(btnOK, &QPushButton::clicked, this, &TfrmThesSuggest::choose);
    connect(lstSuggestion, &QListWidget::itemDoubleClicked, this, &TfrmThesSuggest::choose);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmThesSuggest::choose()
{
    if (QListWidgetItem *item = lstSuggestion->currentItem())
        m_suggestion = item->text();
    // OK without a current row still accepts; LookUp tests for an empty suggestion before it uses
    // one.
    accept();
}

TfrmThesaurus::TfrmThesaurus(TThesaurusEngine *engine, QWidget *parent) : QDialog(parent), m_engine(engine)
{
    setObjectName(u"frmThesaurus"_s);
    setWindowTitle(u"Thesaurus"_s);
    auto *grid = new QGridLayout(this);
    cmbWord = new QComboBox(this);
    cmbWord->setObjectName(u"cmbWord"_s);
    cmbWord->setEditable(true);
    // Typed text does not enter the drop-down by itself; LookUp inserts the words that are really
    // looked up.
    cmbWord->setInsertPolicy(QComboBox::NoInsert);
    LetReturnReachTheDialog(cmbWord);
    lstCategories = new QListWidget(this);
    lstCategories->setObjectName(u"lstCategories"_s);
    lstSynonyms = new QListWidget(this);
    lstSynonyms->setObjectName(u"lstSynonyms"_s);
    grid->addWidget(new QLabel(u"Current Word"_s, this), 0, 0);
    grid->addWidget(cmbWord, 1, 0);
    grid->addWidget(new QLabel(u"Categories"_s, this), 2, 0);
    grid->addWidget(lstCategories, 3, 0);
    grid->addWidget(new QLabel(u"Synonyms"_s, this), 2, 1);
    grid->addWidget(lstSynonyms, 3, 1);
    auto *column = new QVBoxLayout;
    btnLookUp = new QPushButton(u"&Look Up"_s, this);
    btnLookUp->setObjectName(u"btnLookUp"_s);
    btnLookUp->setDefault(true);
    btnLookUp->setEnabled(false);
    btnOk = new QPushButton(u"&Replace"_s, this);
    btnOk->setObjectName(u"btnOk"_s);
    // A focused auto-default button would take over as the default; with this off here and on
    // Cancel, Look Up keeps that role.
    btnOk->setAutoDefault(false);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setAutoDefault(false);
    column->addWidget(btnLookUp);
    column->addWidget(btnOk);
    column->addWidget(btnCancel);
    column->addStretch();
    grid->addLayout(column, 0, 2, 4, 1);
    cmbWord->setProperty("helpContext", 608);
    btnLookUp->setProperty("helpContext", 609);
    lstCategories->setProperty("helpContext", 610);
    lstSynonyms->setProperty("helpContext", 611);
    btnOk->setProperty("helpContext", 611);

    connect(cmbWord, &QComboBox::editTextChanged, this, &TfrmThesaurus::wordChange);
    connect(btnLookUp, &QPushButton::clicked, this, &TfrmThesaurus::LookUp);
    connect(lstCategories, &QListWidget::itemClicked, this, &TfrmThesaurus::categoryClick);
    connect(lstSynonyms, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // The text is taken over before LookUp, which clears lstSynonyms and so deletes the item.
        // LookUp reads its word from the combo box.
        cmbWord->setEditText(item->text());
        LookUp();
    });
    // The focus at the moment Replace is pressed decides what Replace hands back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus moving elsewhere, such as to the Replace button, leaves the last value in place.
        // The line edit is tested too because an editable combo box passes its focus on to it.
        if (now == lstSynonyms || now == cmbWord || now == cmbWord->lineEdit())
            m_lastFocus = now;
    });
    connect(btnOk, &QPushButton::clicked, this, &TfrmThesaurus::replace);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowStatusText(QString());
}

// The dialog hides as it goes, and the focus moves: the window is no longer read by then.
TfrmThesaurus::~TfrmThesaurus() { disconnect(qApp, &QApplication::focusChanged, this, nullptr); }

QString TfrmThesaurus::CategoryCaption(const QString &category)
{
    return replaceSuffix(category, true);
}

// Undoes CategoryCaption, so that a list entry can be handed to the engine as a category again.
QString TfrmThesaurus::CategoryName(const QString &caption)
{
    return replaceSuffix(caption, false);
}

// The starting word is filled in only when the box is empty, so showing the dialog again keeps
// what was typed. A word of blanks alone leaves nothing pending.
void TfrmThesaurus::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (cmbWord->currentText().isEmpty() && !m_word.isEmpty()) {
        cmbWord->setEditText(m_word);
        m_pending = m_word.trimmed();
        m_awaitingPaint = !m_pending.isEmpty();
    }
    wordChange();
}

void TfrmThesaurus::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_awaitingPaint) {
        // Cleared before the call is queued: later paints queue no second look-up, and LookUp no
        // longer puts the word off.
        m_awaitingPaint = false;
        // From the event queue: the rest of the window is painted first.
        QTimer::singleShot(0, this, &TfrmThesaurus::runPendingLookUp);
    }
}

// Before the first paint the engine is only stored, and the look-up is left to paintEvent.
// Afterwards a word that waited for the engine is looked up at once.
void TfrmThesaurus::SetEngine(TThesaurusEngine *engine)
{
    m_engine = engine;
    if (m_engine && !m_awaitingPaint)
        runPendingLookUp();
}

// Without an engine it returns and keeps m_pending, so that SetEngine can finish the job later.
void TfrmThesaurus::runPendingLookUp()
{
    if (!m_engine || m_pending.isEmpty())
        return;
    unsetCursor();
    // A word typed over the one asked for (without Look Up) drops the look-up.
    if (cmbWord->currentText().trimmed() == m_pending)
        LookUp();
    // LookUp clears this itself; the line matters when the word was typed over and LookUp did not
    // run.
    m_pending.clear();
}

void TfrmThesaurus::wordChange()
{
    btnLookUp->setEnabled(!cmbWord->currentText().trimmed().isEmpty());
}

void TfrmThesaurus::LookUp()
{
    const QString word = cmbWord->currentText().trimmed();
    if (word.isEmpty())
        return;
    // Only the latest word is kept while waiting. The busy cursor is set just for a missing
    // engine, and runPendingLookUp takes it away.
    if (!m_engine || m_awaitingPaint) {
        m_pending = word;
        if (!m_engine)
            setCursor(Qt::BusyCursor);
        return;
    }
    m_pending.clear();
    THourGlass busy;
    // The match is exact, so "Bank" and "bank" get separate entries, while looking up "bank" twice
    // keeps one. New words go to the top.
    if (cmbWord->findText(word, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        cmbWord->insertItem(0, word);
    cmbWord->setCurrentIndex(cmbWord->findText(word, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    wordChange();
    lstCategories->clear();
    lstSynonyms->clear();
    const QStringList categories = m_engine->Categories(word);
    for (const QString &c : categories)
        lstCategories->addItem(CategoryCaption(c));
    if (!categories.isEmpty()) {
        lstCategories->setCurrentRow(0);
        // Setting the row does not emit itemClicked, so the synonyms have to be filled by a direct
        // call.
        categoryClick();
        return;
    }
    TOwnedWindow<TfrmThesSuggest> suggest(this);
    suggest->lstSuggestion->addItems(m_engine->Suggestions(word));
    if (suggest->lstSuggestion->count())
        suggest->lstSuggestion->setCurrentRow(0);
    // A handler of SuggestionsShown may close the dialog at once. Calling exec after that would
    // show it again and wait for a second answer, so the result is read instead.
    bool answered = false;
    connect(suggest.get(), &QDialog::finished, this, [&answered] { answered = true; });
    Q_EMIT SuggestionsShown(suggest.get());
    const int result = answered ? suggest->result() : suggest->exec();
    if (result == QDialog::Accepted) {
        if (!suggest->Suggestion().isEmpty()) {
            cmbWord->setEditText(suggest->Suggestion());
            // The chosen word takes the same path as a typed one, and opens another suggestion
            // dialog if it has no categories either.
            LookUp();
        }
    }
}

void TfrmThesaurus::categoryClick()
{
    // Cleared before the checks, so that no synonyms of an earlier category remain when there is
    // no current one.
    lstSynonyms->clear();
    QListWidgetItem *item = lstCategories->currentItem();
    if (!item || !m_engine)
        return;
    lstSynonyms->addItems(m_engine->Synonyms(CategoryName(item->text())));
}

// Hands back the current synonym if the list was the last to have the focus, otherwise the text of
// the word box. A list with the focus but no current row falls back to the box too.
void TfrmThesaurus::replace()
{
    QListWidgetItem *synonym = lstSynonyms->currentItem();
    if (m_lastFocus == lstSynonyms && synonym)
        m_word = synonym->text();
    else
        m_word = cmbWord->currentText();
    accept();
}
