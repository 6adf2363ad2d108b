#pragma once
// The document tabs' own behaviour: a saved or unsaved picture before each caption, a hint naming
// the tab's file shown at once as the mouse moves from tab to tab, the tab pop-up menu (close,
// save, print one document; close or save all) and the template button, which starts a new
// document of a chosen kind or from a template of the template folder.

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>

class QMenu;
class QTabBar;
class QToolButton;
class TFileCommands;
class TMDI;
class TfrmDoc;

class TDocumentTabs : public QObject {
    Q_OBJECT
public:
    TDocumentTabs(QTabBar *tabs, TMDI *mdi, TfrmDoc *docWindow, TFileCommands *files, QObject *parent = nullptr);

    // A tab's picture: the program's "bmpSmallUnSaved" for a modified document, else
    // "bmpSmallSaved"; SavedPicture draws the same when the picture files are missing.
    static QIcon TabPicture(bool modified);
    static QPixmap SavedPicture(bool modified);
    // Sets every tab's picture from its document's modified state.
    void RepaintDocumentTabs();
    // The hint of a tab: the remote name, else the file name, else "Untitled".
    QString TabHint(int index) const;
    // The short name in the pop-up: the last part of the remote name, else the file name without its
    // folder, else "Untitled".
    QString TabShortName(int index) const;
    int PopupTabIndex() const { return m_popupTabIndex; }

    // The tab pop-up for the tab under the point (tab-bar coordinates); nullptr between tabs. The
    // caller shows it; the menu is deleted when it closes.
    QMenu *MakeTabPopup(const QPoint &position);
    // The template button's menu: six document kinds, a separator, then one item per template.
    QMenu *MakeTemplateMenu();
    // The document kind a kind item's caption names (1..6), or 0.
    static int KindOfCaption(const QString &caption);
    QToolButton *TemplateButton() const { return m_button; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ActivatePopupTab();

    QTabBar *m_tabs;
    TMDI *m_mdi;
    TfrmDoc *m_docWindow;
    TFileCommands *m_files;
    QToolButton *m_button = nullptr;
    int m_popupTabIndex = -1;
    QString m_shownHint;
};
