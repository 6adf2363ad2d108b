#pragma once
// The remote open and save dialog: picks an Internet site, browses its folders and opens (downloads)
// or saves (uploads) one file, or, in folder mode, picks a remote folder.
//
//   TfrmRemoteDlg dlg(parent);
//   dlg.Mode = TfrmRemoteDlg::rmOpen;
//   if (dlg.exec() == QDialog::Accepted) { dlg.LocalFile, dlg.RemoteFile, dlg.Site ... }
//
// An opened file is downloaded into a folder of its own in the program's private temporary folder,
// so two remote files of the same name never share a local copy. Names from a listing that are not
// plain names ("..", "a/b") are never listed, opened or joined to a local path.

#include "net/siteprofiles.h"

#include <QDateTime>
#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TTolvaneFTP;

// True when name matches one of the ";"-separated wildcard masks, ignoring case; no mask matches
// nothing.
bool RemoteMaskMatches(const QString &name, const QStringList &masks);
// ASCII for "html", "htm", "txt", "doc" and "shtml" (any case), binary for everything else.
bool RemoteAsciiExtension(const QString &fileName);
// The folders of a working folder as the combo shows them: "/home/user" gives "/", "/home/" and
// "/home/user/".
QStringList RemotePathEntries(const QString &pwd);
// A listing date as "dd/mm/yyyy hh:mm": a date given with its year and no time is at 12:00; two-digit
// years are read as 1970 to 2069; a date that can not be read is 1 January 1981.
QString NormaliseListingDate(const QString &date, const QDateTime &now = QDateTime::currentDateTime());
// A remote folder joined with a name by one "/"; an empty folder gives the name alone.
QString RemoteJoin(const QString &folder, const QString &name);

class TfrmRemoteDlg : public QDialog {
    Q_OBJECT
public:
    enum TMode { rmOpen, rmSave, rmDirectory };
    // Item kinds of the list.
    enum { ikAddSite = 1, ikSite, ikFolder, ikFile };

    explicit TfrmRemoteDlg(QWidget *parent = nullptr);
    ~TfrmRemoteDlg() override;

    // Set before showing.
    TMode Mode = rmOpen;
    QString Filter = QStringLiteral("HTML Documents (*.htm;*.html)|*.htm;*.html|All Files (*.*)|*.*");
    int FilterIndex = 0;
    // Added (with ".") to a typed name without an extension; none at first.
    QString DefaultExt;
    bool Transfer = true;
    // Save: the name offered in the file-name box, and the local file to upload.
    QString FileName;
    QString LocalFile;

    // Results after OK: open gives LocalFile (the downloaded copy); all give RemoteFile and Site.
    QString RemoteFile;
    FTP_SITE_INFO Site;

    // Reloads the sites from the profiles and shows the site list.
    void LoadSites();
    // Connects to site index i of Sites(); false (the site list stays) when it can not.
    bool OpenSite(int index);
    bool ChangeDir(const QString &path);
    bool SiteOpen() const { return m_siteIndex >= 0; }
    const QList<FTP_SITE_INFO> &Sites() const { return m_sites; }
    void SetMask(const QString &mask);
    // OK: checks the name and transfers; closes the dialog when done.
    void butOpenClick();
    void butUpOneClick();
    void butNewFolderClick();

    TTolvaneFTP *Ftp() const { return m_ftp.get(); }
    QComboBox *cmbSites, *cmbFileType;
    QTreeWidget *lvMain;
    QLineEdit *txtFileName;
    QLabel *lblStatus;
    QPushButton *butOpen, *butCancel, *butUpOne, *butNewFolder, *butList, *butDetails, *butHelp;

    // The list's style: 2 a list of names, 3 details with every column. Kept in the settings under
    // "Config\RemoteDlg" ("View" at once, the column widths with OK). The sites are always listed by
    // name: Details waits for an open site, which then shows the style kept.
    void SetViewStyle(int style);
    int ViewStyle() const { return m_viewStyle; }

    // Cancel: aborts a running transfer first.
    void reject() override;
    void accept() override;
    // Every close disconnects.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ReadViewSettings();
    // Shows the list in a style without keeping it.
    void ShowViewStyle(int style);
    void WriteViewSettings(bool widths);
    int m_viewStyle = 2;
    void ShowSiteList();
    bool ListFiles();
    void FillFileList();
    void RebuildPathEntries();
    void Status(const QString &text);
    void AddSite();
    void ItemActivated(QTreeWidgetItem *item);
    void ShowListMenu(const QPoint &pos);
    void SiteComboChosen(int index);
    // RemoteFile (the file `name` in the server's current folder) and Site; false when the dialog
    // went, or the site closed, while the server was asked.
    bool NameRemoteFile(const QString &name);
    bool FinishOpen(const QString &name);
    bool FinishSave(const QString &name);

    // Shared with a transfer that waits on the server, so that the connection outlives a dialog freed
    // meanwhile (its owner closed) until the transfer has unwound.
    std::shared_ptr<TTolvaneFTP> m_ftp;
    QList<FTP_SITE_INFO> m_sites;
    int m_siteIndex = -1;
    QStringList m_masks;
    QStringList m_fileNames;
    bool m_filling = false;
};
