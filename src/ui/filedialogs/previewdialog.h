#pragma once
// The program's own Open and Save dialogs: a path combo over a shell file list, the name box, the
// file-type list, an optional "Open As" document-type list, and in the Open dialog a preview pane
// showing HTML and text files as pages and pictures as images.

#include "core/documenttype.h"
#include "ui/filedialogs/filedialog.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class TPMultiImage;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTimer;
class QToolButton;
class TPTShellCombo;
class TPTShellList;
class TMyFileDlg;

class TMyFrmOpenDlg : public QDialog {
    Q_OBJECT
public:
    TMyFrmOpenDlg(TMyFileDlg *dialog, bool saveMode, bool preview, QWidget *parent);
    ~TMyFrmOpenDlg() override;

    // The confirm step: true when the form may close with the names in Result.
    bool TryConfirm();
    QStringList Result() const { return m_result; }

    // Combines a typed name with a folder: absolute names stay, "..", "." and the parts between
    // "/" are applied in turn, never climbing above the root.
    static QString CombinePath(const QString &base, const QString &name);
    // Splits the name box into names (quoted parts and the text between them).
    static QStringList SplitNames(const QString &text);

    TPTShellCombo *PTShellCombo1;
    TPTShellList *PTShellList1;
    QLineEdit *FileNameEdt;
    QComboBox *FileTypesCbx;
    QLabel *lblOpenAs;
    QComboBox *cmbFileTypes;
    QCheckBox *ReadOnlyChk;
    QPushButton *OpenBtn;
    QPushButton *CancelBtn;
    QToolButton *UpOneLevelBtn, *CreateNewFolderBtn, *ListBtn, *DetailsBtn, *spdPreview;
    QTextBrowser *ctlHTML;
    TPMultiImage *pmImgPreview;

    void done(int result) override;

private:
    bool collectNames();
    bool validate(const QString &path, quint32 options);
    QString applyDefaultExt(const QString &path);
    void selectionToNameBox();
    void fileTypeChosen(int index);
    void updatePreview();
    void setPreviewShown(bool shown);
    QString caption() const { return windowTitle(); }

    TMyFileDlg *m_dialog;
    bool m_saveMode;
    bool m_previewShown = false;
    quint32 m_options = 0;
    QString m_mask;
    QStringList m_result;
    bool m_listSelection = true;
    QTimer *m_previewTimer;
};

class TMyFileDlg : public QObject {
    Q_OBJECT
public:
    explicit TMyFileDlg(QWidget *owner, bool saveMode);
    ~TMyFileDlg() override;

    TCustomOptions Options = ptofHideReadOnly | ptofShowHints;
    QString DefaultExt;
    QString FileName;
    QStringList Files;
    QString Filter;
    int FilterIndex = 0;
    QString InitialDir;
    QString Title;
    int FormWidth = -1, FormHeight = -1;

    // Open only.
    bool ShowTypeDialog = false;
    bool Preview = false;
    TDocumentType DocumentType = dtDefault;

    // The first chosen file, else the proposed name.
    QString GetFileName() const { return Files.isEmpty() ? FileName : Files.first(); }
    bool SaveMode() const { return m_saveMode; }

    // Runs the form once; true when the user confirmed. Raises EAlreadyExecuting on re-entry.
    bool Execute();

    // Tests run the form through this hook instead of a modal run; it returns the form's result.
    using TFormHook = std::function<int(TMyFrmOpenDlg *)>;
    static TFormHook SetFormHook(TFormHook hook);

private:
    QPointer<QWidget> m_owner;
    bool m_saveMode;
    bool m_running = false;
};

class TMyOpenDlg : public TMyFileDlg {
    Q_OBJECT
public:
    explicit TMyOpenDlg(QWidget *owner) : TMyFileDlg(owner, false) {}
};

class TMySaveDlg : public TMyFileDlg {
    Q_OBJECT
public:
    explicit TMySaveDlg(QWidget *owner) : TMyFileDlg(owner, true) {}
};
