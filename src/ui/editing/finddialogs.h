#pragma once
// The modeless Find and Replace dialogs (searching always goes down), and IFindReplaceDialogs over
// them for the find/replace engine.

#include "editing/findreplace.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFindDialog : public QDialog {
    Q_OBJECT
public:
    // replace: the Replace dialog (a Replace With box and the Replace and Replace All buttons).
    TFindDialog(bool replace, QWidget *parent = nullptr);
    QString FindText() const;
    void SetFindText(const QString &text);
    QString ReplaceText() const;
    bool MatchCase() const;
    bool WholeWord() const;

Q_SIGNALS:
    void FindNextClicked();
    void ReplaceClicked();
    void ReplaceAllClicked();

private:
    void updateButtons();
    QLineEdit *m_find;
    QLineEdit *m_replace = nullptr;
    QCheckBox *m_matchCase;
    QCheckBox *m_wholeWord;
    QPushButton *m_findNext;
    QPushButton *m_replaceOne = nullptr;
    QPushButton *m_replaceAll = nullptr;
};

// The two dialogs of the program, created on first use, wired to the engine.
class TFindReplaceDialogs : public QObject, public IFindReplaceDialogs {
    Q_OBJECT
public:
    TFindReplaceDialogs(QWidget *owner, TFindReplace *engine);
    void ShowFindDialog(const QString &findText) override;
    void ShowReplaceDialog() override;
    bool CloseFindDialog() override;
    bool CloseReplaceDialog() override;
    TFindDialog *FindDialog() const { return m_find; }
Q_SIGNALS:
    // A button of either dialog ran its search or replacement.
    void Acted();

public:
    TFindDialog *ReplaceDialog() const { return m_replace; }

private:
    TFindDialog *findDialog();
    TFindDialog *replaceDialog();
    QWidget *m_owner;
    TFindReplace *m_engine;
    TFindDialog *m_find = nullptr;
    TFindDialog *m_replace = nullptr;
};
