/*
 * Declares six dialogs that plug into TTagDialog through the same two overrides, FormShow and
 * BuildResult. The Create methods are const and return the tag as text, so they can be called
 * without changing the dialog's own members. Four of the classes also keep a TSelectionParts
 * between calls, while TfrmComment and TfrmInternalLink hold none. The input widgets are public
 * members, so code outside a dialog can read and fill them directly.
 */
#pragma once
// The small tag dialogs: a bulleted or numbered list (TfrmDocList), a definition list
// (TfrmDefList), a horizontal rule (TfrmInsRule), a comment (TfrmComment), a named anchor
// (TfrmInternalLink) and an embedded item (TfrmEmbed).

#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/tagdialog.h"

#include <QStringList>

// Only pointers to these classes are held below, so the header needs no widget includes.
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class TTolvCombo;

namespace kv::tagdialogs {

// A group of radio buttons with an item index, as the dialogs' option groups are.
class TRadioGroup {
public:
    // Box and Group are plain pointers and there is no destructor, so a copy of a TRadioGroup
    // refers to the same widgets and buttons as the original.
    TRadioGroup(QWidget *parent, const QString &name, const QString &caption, const QStringList &items);
    QGroupBox *Box;
    QButtonGroup *Group;
    int ItemIndex() const;
    void SetItemIndex(int index);
};

class TfrmDocList : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmDocList(QWidget *parent = nullptr);
    void ParseForList();
    QString CreateList() const;
    // Enables the style groups by the list type.
    void UpdateStyleGroups();

    TRadioGroup radgrpType, radgrpBull, radgrpNum;
    QStackedWidget *pnlStyle;
    QSpinBox *spinNum;
    QLineEdit *txtHeading;
    QPlainTextEdit *memList;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    // Kept as a member so that it lasts from one method call to the next.
    TSelectionParts m_parts;
};

class TfrmDefList : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmDefList(QWidget *parent = nullptr);
    // One term of the grid.
    struct TDT {
        QString sTerm;
        QStringList Definitions;
    };
    void ParseForDefList();
    QString CreateDefList() const;
    void AddTerm();
    void RemoveTerm();
    // Returns the list by value, so a caller can change what it gets without touching m_terms.
    QList<TDT> Terms() const;

    QLineEdit *txtHeading;
    QTableWidget *strDefTerm;
    QLabel *lblDefinitions;
    QPlainTextEdit *memDefList;
    QPushButton *btnAddTerm, *btnRemoveTerm;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    void showRow(int row);
    void storeDefinitions();
    void updateLabel();
    TSelectionParts m_parts;
    QList<TDT> m_terms;
    // Starts at -1, which is no valid index into m_terms; test for it before using m_shown as an
    // index.
    int m_shown = -1;
    bool m_loading = false;
};

class TfrmInsRule : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmInsRule(QWidget *parent = nullptr);
    void ParseForRule();
    QString CreateRule() const;

    QSpinBox *txtWidth;
    QComboBox *cmbScale;
    QComboBox *cmbAlignment;
    QSpinBox *txtThickness;
    QCheckBox *chkShade;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    TSelectionParts m_parts;
};

class TfrmComment : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmComment(QWidget *parent = nullptr);
    QPlainTextEdit *memComment;

protected:
    void FormShow() override;
    void BuildResult() override;
};

class TfrmInternalLink : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmInternalLink(QWidget *parent = nullptr);
    QString CreateInternalLink() const;
    QLineEdit *editLink;

protected:
    void FormShow() override;
    void BuildResult() override;
};

class TfrmEmbed : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmEmbed(QWidget *parent = nullptr);
    QString CreateEmbed() const;
    TTolvCombo *cmbEmbed;
    QToolButton *spdiles;
    QLineEdit *editWidth;
    QLineEdit *editHeight;

protected:
    void FormShow() override;
    void BuildResult() override;

private:
    TSelectionParts m_parts;
};

} // namespace kv::tagdialogs
