#pragma once
// The two dialogs of the file commands: the New dialog, which lists the templates of the template
// folder with a preview and returns the one chosen (or opens it for editing), and the Import Text
// dialog, which turns a plain text file into HTML, inside PRE tags or line by line, optionally as a
// whole page.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTextBrowser;
class QToolButton;

// The default Normal template: nine lines joined by CR LF, none after the last.
QString DefaultNormalTemplate();
// Writes "Template/Normal.tpl" in the per-user program folder when the program folder has none;
// true when it wrote one.
bool EnsureNormalTemplate();
// The template folder: the option when that folder exists, else "template" in the program folder,
// made when missing.
QString TemplateFolder();
// The templates ("*.tpl") of the folder, in name order, full paths.
QStringList TemplateFiles(const QString &folder);

struct TImportTextOptions {
    bool Pre = true;       // "Insert with <PRE> tags"; else "Convert to HTML"
    bool LineBreaks = false; // "End each line with <BR>"
    bool Paragraphs = false; // "Convert blank lines to <P>"
    bool NewDocument = false; // wrap the lines in a page titled with the file name
};
// The conversion of the Import Text dialog over the file's lines: every line followed by CR LF.
QString ConvertImportedLines(const QStringList &lines, const QString &fileName, const TImportTextOptions &options);
// The lines of a text: CR, LF and CR LF end a line; a text that ends with a line end has no empty
// last line.
QStringList SplitTextLines(const QString &text);

class TfrmNew : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNew(QWidget *parent = nullptr);

    // The full path of the chosen template (or of Korvex Express).
    QString SelectedTemplate;
    // "Template" was chosen and OK pressed: the caller opens this file for editing.
    QString TemplateToEdit;

    void FillTemplateList();
    QListWidget *Templates() const { return m_lvTemplates; }

public Q_SLOTS:
    void lvTemplatesClick();
    void lvTemplatesDblClick();
    void butOKClick();
    void spdTemplateClick();
    void spdNormalFileClick();

private:
    QLabel *m_lblHeading;
    QLineEdit *m_txtTemplates;
    QLineEdit *m_txtNormal;
    QListWidget *m_lvTemplates;
    QTextBrowser *m_ctlhtml;
    QRadioButton *m_radDocument;
    QRadioButton *m_radTemplate;
};

class TfrmImportText : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportText(QWidget *parent = nullptr);

    QString FileName;
    bool NewDocument = false;
    QString ResultText;

    TImportTextOptions Options() const;

public Q_SLOTS:
    void optPreClick();
    void optHTMLClick();
    void btnConvertClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QRadioButton *m_optPre;
    QRadioButton *m_optHTML;
    QCheckBox *m_chkBR;
    QCheckBox *m_chkP;
    QRadioButton *m_chkNewDoc;
    QRadioButton *m_chkInsert;
};
