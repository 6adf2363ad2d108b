#pragma once
// The WebSites area of the main window: opening and closing a WebSite from the File menu (and any
// ".kws" file that reaches the document window, which opens as a WebSite, never as text), the
// new-WebSite wizard and the WebSite properties dialog, given to the WebSite model as the windows
// it asks for.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class TFileCommands;
class TKorvexProject;

namespace kv::ui {
struct TAreaSetup;
}

namespace kv::website {

// The filter of the Open WebSite dialog.
QString OpenWebSiteFilter();

// What the area needs of the main window.
struct TWebSiteParts {
    // The WebSite model, made on first use.
    std::function<TKorvexProject *()> Model;
    // The document window's file commands: ".kws" files given to them open as WebSites.
    TFileCommands *Files = nullptr;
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

private:
    TKorvexProject *model();

    QPointer<QWidget> m_window;
    std::function<TKorvexProject *()> m_model;
    QPointer<TKorvexProject> m_attached;
};

struct TWebSiteArea {
    TWebSiteCommands *Commands = nullptr;
};

TWebSiteArea SetupArea(const kv::ui::TAreaSetup &setup, const TWebSiteParts &parts);

} // namespace kv::website
