#pragma once
// Two small dialogs of the preference pages that other windows use too: the directory picker and
// the browser entry dialog.

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QToolButton;
class TPTCustomShellTree;

// "Choose Directory": a folder tree, OK, Cancel and Create.
class TfrmDirList : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDirList(QWidget *parent = nullptr);

    // Lets the user pick a folder for the edit box: the tree starts at the box's folder when it
    // exists, and after OK the box gets the folder chosen (empty for a place that is no folder).
    void ExecuteForEdit(QLineEdit *edit);
    QString SelectedPath() const;

    // Tests answer the picker through this hook instead of showing it: it gets the picker, whose tree
    // is already on the edit box's folder, and returns the modal result.
    using TRunHook = std::function<int(TfrmDirList *)>;
    static TRunHook SetRunHook(TRunHook hook);

    TPTCustomShellTree *ptDirTree;
    QPushButton *butOK, *butCancel, *butCreate;
};

// "Find Browser Location": a description and a program path.
class TfrmFindBrowser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFindBrowser(QWidget *parent = nullptr);

    // Prefill; an empty text is ignored.
    void SetLocation(const QString &location);
    void SetDescription(const QString &description);
    QString Location() const { return m_location; }
    QString Description() const { return m_description; }

    void accept() override;

    // Tests answer the dialog through this hook instead of showing it.
    using TRunHook = std::function<int(TfrmFindBrowser *)>;
    static TRunHook SetRunHook(TRunHook hook);
    int Run();

    QLineEdit *txtDescription, *txtFileName;
    QToolButton *spdFile;
    QPushButton *btnHelp, *butOK, *butCancel;

private:
    QString m_location;
    QString m_description;
};
