#pragma once
// The "Spelling" dialog: walks the text tokens of a document (or of its selection) word by word,
// shows each misspelled word with the engine's suggestions and waits for Ignore, Ignore All, Change,
// Change All, Add or Cancel. While it waits, the dialog's own modal loop keeps running; a button ends
// the wait.

#include <QDialog>
#include <QEventLoop>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class TSpellEngine;

// The document the dialog walks: its tokens (kind 1 is text), its text and the selection of its
// window. Offsets count characters from 0.
class ISpellTarget {
public:
    virtual ~ISpellTarget() = default;
    virtual qsizetype Length() const = 0;
    // The token at offset: its kind, start and length (-1 past the end).
    virtual int TokenAt(qsizetype offset, qsizetype &start, qsizetype &length) = 0;
    virtual QString Text(qsizetype start, qsizetype length) const = 0;
    virtual void GetSelection(qsizetype &start, qsizetype &length) const = 0;
    virtual void Select(qsizetype start, qsizetype length) = 0;
    // Replaces the selection and selects the new text.
    virtual void ReplaceSelection(const QString &text) = 0;
};

class TfrmSpell : public QDialog {
    Q_OBJECT
public:
    enum TAction : quint8 { acNone = 0, acIgnore = 1, acIgnoreAll = 2, acChange = 3, acChangeAll = 4, acAdd = 5, acCancel = 7 };

    // Neither is owned. An engine without a dictionary makes the walk report the error.
    TfrmSpell(ISpellTarget *target, TSpellEngine *engine, QWidget *parent = nullptr);
    // A dialog freed while the walk waits for the user's answer (its owner closed) ends that wait.
    ~TfrmSpell() override;

    // The walk over the document (or the selection); sets the result the dialog closes with.
    void RunCheck();
    // Checks one text token at a document offset; false stops the walk.
    bool CheckText(const QString &text, qsizetype offset);
    // The next non-blank text token at or after pos (pos becomes its start); empty at the end.
    QString NextTextToken(qsizetype &pos);

    // What the walk has done (tests): whether it ended in an error.
    bool Failed() const { return m_failed; }

    QLineEdit *txtWord;
    QLineEdit *txtChange;
    QListWidget *lstSuggestions;
    QPushButton *butIgnore;
    QPushButton *butIgnoreAll;
    QPushButton *butChange;
    QPushButton *butChangeAll;
    QPushButton *butAdd;
    QPushButton *butSuggest;
    QPushButton *butCancel;
    QPushButton *butHelp;
    QTimer *Timer1;

Q_SIGNALS:
    // A misspelled word is shown and the dialog waits for a button (tests answer here).
    void Prompted(const QString &word);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void setAction(TAction action);
    void fillSuggestions(const QString &word);
    void txtChangeChange();
    void reportError();

    ISpellTarget *m_target;
    TSpellEngine *m_engine;
    TAction m_action = acNone;
    QStringList m_ignoreAllList;
    QStringList m_changeAllList; // each word followed by its replacement
    int m_storedResult = QDialog::Accepted;
    bool m_failed = false;
    bool m_running = false;
    QEventLoop *m_wait = nullptr;
};

// Runs the dialog over the document (the selection when there is one) and tells the user when the
// check has finished; an error or Cancel shows no finish message. The caret goes to the start of
// the selection. Answers the dialog's result.
int CheckSpelling(ISpellTarget *target, TSpellEngine *engine, QWidget *parent = nullptr);
