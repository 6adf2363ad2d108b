#pragma once
// TTolvEdit: the program's single-line edit control. It filters typed keys (digits only, an optional
// decimal point with a limit of decimal places, an upper bound tested while typing and a lower bound
// applied on leaving, allowed and blocked characters), can show a file-browse button beside itself,
// and can keep its text in the registry (under HKEY_CURRENT_USER), scrambled for password edits.
//
// Plain construction: set the properties, then call Loaded() as a form does when it is loaded.

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>

#include <QToolButton>

enum TTolvGlyph { sgOpen, sgSave };
enum TTolvEditOption { seOnExit = 1, seOnCarriageReturn = 2, seOnChange = 4 };
using TTolvEditOptions = int; // a set of TTolvEditOption flags

// What the browse button asks of the file dialog.
struct TBrowseRequest {
    bool Save = false;       // a save dialog (else an open dialog)
    QString Filter;          // "Description|*.a;*.b|..." or Qt's "Description (*.a *.b);;..."
    QString DefaultExt;
    QString InitialDir;
    QString FileName;
};
// Shows the dialog; returns the chosen file name, empty when cancelled. Tests install their own.
using TBrowseDialog = std::function<QString(QWidget *parent, const TBrowseRequest &request)>;
TBrowseDialog SetBrowseDialog(TBrowseDialog dialog);

class TTolvEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TTolvEdit(QWidget *parent = nullptr);
    ~TTolvEdit() override;

    bool NumericOnly() const { return m_numericOnly; }
    void SetNumericOnly(bool on) { m_numericOnly = on; }
    bool AllowDecimal() const { return m_allowDecimal; }
    void SetAllowDecimal(bool on);
    int DecimalPlaces() const { return m_decimalPlaces; }
    void SetDecimalPlaces(int n) { m_decimalPlaces = n; }
    int Max() const { return m_max; }
    void SetMax(int n) { m_max = n; }
    int Min() const { return m_min; }
    void SetMin(int n) { m_min = n; }
    QString AllowChars() const { return m_allowChars; }
    void SetAllowChars(const QString &chars) { m_allowChars = chars; }
    QString BlockChars() const { return m_blockChars; }
    void SetBlockChars(const QString &chars) { m_blockChars = chars; }
    QString Version() const { return QStringLiteral("1.4"); }
    void SetVersion(const QString &) {}

    bool FileBrowser() const { return m_browseButton != nullptr; }
    void SetFileBrowser(bool on);
    TTolvGlyph FileGlyph() const { return m_fileGlyph; }
    void SetFileGlyph(TTolvGlyph glyph);
    QString FileFilter() const { return m_fileFilter; }
    void SetFileFilter(const QString &filter) { m_fileFilter = filter; }
    QString FileDefaultExt() const { return m_fileDefaultExt; }
    void SetFileDefaultExt(const QString &ext) { m_fileDefaultExt = ext; }
    QString FileBrowserInitDirRegPath() const { return m_initDirRegPath; }
    void SetFileBrowserInitDirRegPath(const QString &path) { m_initDirRegPath = path; }
    QString FileBrowserInitDirRegValue() const { return m_initDirRegValue; }
    void SetFileBrowserInitDirRegValue(const QString &name) { m_initDirRegValue = name; }
    QToolButton *BrowseButton() const { return m_browseButton; }

    bool RegStore() const { return m_regStore; }
    void SetRegStore(bool on) { m_regStore = on; }
    QString RegPath() const { return m_regPath; }
    void SetRegPath(const QString &path); // a leading "\" is put in front when missing
    QString RegValue() const { return m_regValue; }
    void SetRegValue(const QString &name) { m_regValue = name; }
    TTolvEditOptions Options() const { return m_options; }
    void SetOptions(TTolvEditOptions options) { m_options = options; }

    // The text as an integer; 0 when it is empty or not a number.
    int GetIntegerValue() const;

    void Loaded();
    void ReadFromRegistry();
    void WriteToRegistry();
    // Runs the browse button's dialog (its click).
    void Browse();

    // The key filter on typed character k against the text and selection as they stand; false when
    // k is refused. A digit typed over a selection with Max set removes the selection from *text
    // first (the caret goes to where it began).
    bool FilterKey(QChar k, QString *text, int *selStart, int *selLength) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Change();
    void PlaceButton();
    void WriteQuietly();

    bool m_numericOnly = false, m_allowDecimal = false, m_regStore = false;
    int m_decimalPlaces = 0, m_max = 0, m_min = 0;
    QString m_allowChars, m_blockChars, m_fileFilter, m_fileDefaultExt, m_initDirRegPath, m_initDirRegValue;
    QString m_regPath, m_regValue;
    TTolvGlyph m_fileGlyph = sgOpen;
    TTolvEditOptions m_options = 0;
    QPointer<QToolButton> m_browseButton;
};
