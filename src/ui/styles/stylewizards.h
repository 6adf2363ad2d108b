#pragma once
// The small windows of the style-sheet store: the new-style wizard (a selector from a tag, a class,
// a pseudo-class and a context), the new-sheet and import dialogs, and the multi-sheet choice of the
// document properties dialog.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace kv::styles {

class TfrmNewStyle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewStyle(QWidget *parent = nullptr);

    enum Page { pgType, pgCharacter, pgParagraph, pgDocument, pgSelector, pgOwnTag, pgAdvanced };
    int StyleKind = -1;
    QString BaseTag, ClassText, PseudoClass, ContextText, SelectorText;

    // The controls, for tests and for the buttons.
    QComboBox *cmbType;
    QLabel *lblExplain, *lblHeading;
    QListWidget *lstCharacter, *lstParagraph, *lstDocument;
    QLineEdit *edtSelector, *edtOwnTag, *edtComposed, *edtClass, *edtContext;
    QCheckBox *chkClass, *chkPseudo, *chkContext;
    QComboBox *cmbPseudo;
    QPushButton *btnNext, *btnBack, *btnFinish, *btnCancel, *btnHelp;
    QStackedWidget *Pages;

    void Next();
    void Back();
    void Advanced();
    void Finish();
    int CurrentPage() const;
    // The tag of a friendly name of the page's list.
    static QString TagOf(const QString &friendly);

private:
    void compose();
    void showKindPage(int kind);
    QListWidget *listOfPage(int page) const;
};

class TfrmNewCSS : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewCSS(const QStringList &locations, QWidget *parent = nullptr);
    QLineEdit *edtName;
    QComboBox *cmbLocation;
    QString NameText;
    int LocationIndex = -1;
    void Ok();
};

class TfrmImportStyle : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportStyle(QWidget *parent = nullptr);
    QLineEdit *edtPath;
    QString SourceFile;
    int LocationIndex = 0;
    void Ok();
    // The file dialog of the folder button; tests replace it.
    static std::function<QString(QWidget *)> &BrowseHook();
};

class TfrmStylesMulti : public QDialog {
    Q_OBJECT
public:
    // `lines`: the caller's combo lines ("None", the sheets, one more); `linked` the caller's list.
    TfrmStylesMulti(const QStringList &lines, QStringList *linked, QWidget *parent = nullptr);
    QListWidget *lstSheets;
    void Ok();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList *m_linked;
    bool m_pruned = false;
};

} // namespace kv::styles
