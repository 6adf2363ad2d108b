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
    // The engine is not owned.
    TfrmThesaurus(TThesaurusEngine *engine, QWidget *parent = nullptr);

    // The word given by the window (in) and the word chosen by Replace (out).
    void SetWord(const QString &word) { m_word = word; }
    QString Word() const { return m_word; }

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
    void showEvent(QShowEvent *event) override;

private:
    void categoryClick();
    void replace();
    void wordChange();

    TThesaurusEngine *m_engine;
    QString m_word;
    QWidget *m_lastFocus = nullptr;
};
