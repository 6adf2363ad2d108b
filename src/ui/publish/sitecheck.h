#pragma once
// The WebSite check window: checks every document of the WebSite, lists the links that are broken
// or only verifiable remotely and the resources outside the WebSite, verifies the remote links on
// request (Stop ends it), and opens the Edit WebSite Resource dialog on a finding: replacing a
// link's target, or collecting a resource into the WebSite; on the resources' root it collects
// them all.

#include "website/linkchecker.h"
#include "website/resourcecollect.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TLinkVerifier;

class TfrmWebSiteCheck : public QDialog {
    Q_OBJECT
public:
    TfrmWebSiteCheck(TCheckSettings settings, QWidget *parent = nullptr);
    ~TfrmWebSiteCheck() override;

    // Checks the Documents folder under a progress window (Cancel stops it at the next document or
    // tag; what was found so far is listed) and fills the list; the number of findings.
    int RunCheck();
    bool Cancelled() const { return m_cancelled; }
    // The files the last check left out (links out of the WebSite's folder or to nothing).
    const QStringList &LeftOut() const { return m_leftOut; }
    // Collects every listed resource into the WebSite under a progress window; the number collected.
    int CollectAllResources();
    // Two blanks and the text in the window's status line; the text in the main status bar.
    void ShowCheckStatus(const QString &text);
    // Verifies the remote links listed (HTTP and FTP); Stop ends it.
    void VerifyRemoteLinks();
    // Opens the edit dialog on the finding (a link: replace; a resource: collect).
    void EditFinding(QTreeWidgetItem *item);

    TOpenDocumentTagReplace ReplaceTagInOpenDocument;
    std::function<void(const QString &document, qint32 offset, const QString &tag)> OpenDocumentAtTag;

    QTreeWidget *tvChecks;
    QLabel *lblStatus;
    QPushButton *btnVerify, *btnStop, *btnEdit;

private:
    void fill();

    TCheckSettings m_settings;
    // Shared with a run that waits (a check, a collection, a verification), so that the entries it
    // works on outlive a window freed meanwhile (its owner closed) until the run has unwound.
    std::shared_ptr<TCheckResults> m_results;
    QList<const TLinkDocList *> m_errors;
    QList<const TResourceDocList *> m_resources;
    TLinkVerifier *m_verifier = nullptr;
    QStringList m_leftOut;
    bool m_cancelled = false;
};
