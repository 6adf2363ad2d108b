#pragma once
// The WebSites area of the main window: opening and closing a WebSite from the File menu (and any
// ".kws" file that reaches the document window, which opens as a WebSite, never as text), the
// new-WebSite wizard and the WebSite properties dialog, given to the WebSite model as the windows
// it asks for.

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/publish/publishcommands.h"

#include <functional>

class QWidget;
class TFileCommands;
class TMDI;
class TfrmDoc;
class TKorvexProject;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::website {

class TWebSitesPanel;

// The filter of the Open WebSite dialog.
QString OpenWebSiteFilter();

// What the area needs of the main window.
struct TWebSiteParts {
    // The WebSite model, made on first use.
    std::function<TKorvexProject *()> Model;
    // The document window's file commands: ".kws" files given to them open as WebSites.
    TFileCommands *Files = nullptr;
    // The documents and the document window: a WebSite document closed or saved under a new name
    // is checked in or follows its check-out.
    TMDI *Mdi = nullptr;
    TfrmDoc *DocWindow = nullptr;
};

class TWebSiteCommands : public QObject {
    Q_OBJECT
public:
    TWebSiteCommands(QWidget *window, std::function<TKorvexProject *()> model, QObject *parent = nullptr);

    // Gives the model the windows it asks for: the folder chooser and the properties dialog.
    void AttachModel(TKorvexProject *model);

    // File > Open WebSite: the open dialog on "*.kws", then open and remember. The file opened, or
    // empty.
    QString ShowOpenWebSiteDialog();
    // A WebSite file opened and remembered; false when it did not open.
    bool OpenWebSiteFile(const QString &file);
    // File > Close WebSite: closes the open WebSite, which is then not reopened at the next start.
    bool CloseWebSite();
    // The new-WebSite wizard.
    bool RunWebSiteWizard();
    // The properties dialog of the open WebSite at a page (empty: the first shown); true on OK.
    bool RunPropertiesDialog(const QString &page = QString());

    // Tests answer the Open WebSite dialog: the chosen file, or empty when cancelled.
    using TOpenQuery = std::function<QString()>;
    static TOpenQuery SetOpenQuery(TOpenQuery query);

    // The WebSites panel's contents (made once, when the panel is first built).
    TWebSitesPanel *CreatePanel(QWidget *parent);
    TWebSitesPanel *Panel() const;
    // The WebSite model when it exists and a WebSite is open, else null (never makes the model).
    TKorvexProject *OpenModel() const;
    void SetDocuments(TMDI *mdi, TfrmDoc *docWindow)
    {
        m_mdi = mdi;
        m_docWindow = docWindow;
    }
    // The main window's publishing services (the WebSite-wide replace, the edits of the check's
    // findings in open documents), given once they exist.
    TPublishingHost Publishing;

private:
    TKorvexProject *model();

    QPointer<QWidget> m_window;
    std::function<TKorvexProject *()> m_model;
    QPointer<TKorvexProject> m_attached;
    QPointer<TWebSitesPanel> m_panel;
    TMDI *m_mdi = nullptr; // lives as long as the main window
    TfrmDoc *m_docWindow = nullptr;
    bool m_inWizard = false;
};

struct TWebSiteArea {
    TWebSiteCommands *Commands = nullptr;
};

TWebSiteArea SetupArea(const kv::ui::TAreaSetup &setup, const TWebSiteParts &parts);

} // namespace kv::website
