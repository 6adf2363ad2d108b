#pragma once
// The "Thesaurus" dialog and its "Suggestions" dialog. The window opens the thesaurus with the
// selected word and replaces the selection with the word the dialog hands back.

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TThesaurusEngine;

class TfrmThesSuggest : public QDialog {
    Q_OBJECT
public:
    explicit TfrmThesSuggest(QWidget *parent = nullptr);
    QString Suggestion() const { return m_suggestion; }

    QListWidget *lstSuggestion;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void choose();
    QString m_suggestion;
};

class TfrmThesaurus : public QDialog {
    Q_OBJECT
public:
    // The engine is not owned. It may be null while it is still being opened: the dialog shows
    // meanwhile, and the look-up asked for last waits for SetEngine.
    TfrmThesaurus(TThesaurusEngine *engine, QWidget *parent = nullptr);
    ~TfrmThesaurus() override;
    void SetEngine(TThesaurusEngine *engine);

    // The word given by the window (in) and the word chosen by Replace (out).
    void SetWord(const QString &word) { m_word = word; }
    QString Word() const { return m_word; }

    // Looks up the word in the box (once the engine is there: until then it is remembered, and
    // dropped when the word in the box changes before the engine comes).
    void LookUp();
    // Category captions: "felicitous.adj" <-> "felicitous (adjective)".
    static QString CategoryCaption(const QString &category);
    static QString CategoryName(const QString &caption);

    QComboBox *cmbWord;
    QListWidget *lstCategories;
    QListWidget *lstSynonyms;
    QPushButton *btnLookUp;
    QPushButton *btnOk;
    QPushButton *btnCancel;

Q_SIGNALS:
    // The suggestion dialog of a look-up is about to run modally (tests answer it here).
    void SuggestionsShown(TfrmThesSuggest *dialog);

protected:
    // The given word is put in the box when the dialog shows; its look-up runs after the first
    // paint, so that the dialog is on the screen before the engine is asked.
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void categoryClick();
    void replace();
    void wordChange();

    void runPendingLookUp();

    TThesaurusEngine *m_engine;
    QString m_word;
    // The word of a look-up asked for before it could run (the engine still opening, or the first
    // paint still to come); empty when none waits.
    QString m_pending;
    bool m_awaitingPaint = false;
    QWidget *m_lastFocus = nullptr;
};
