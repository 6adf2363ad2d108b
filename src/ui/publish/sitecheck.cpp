/*
 * Shows what a WebSite check found and lets the user act on it. RunCheck fills m_results and the
 * two pointer lists, fill turns the lists into tree rows, and EditFinding leads from a row back to
 * its entry by the index stored in it. Checking, collecting and verifying let events through while
 * they run, so each works on local copies, holds its own share of m_results and touches members
 * afterwards only if a guarded pointer says the window still exists. A change to the lists has to
 * be followed by fill, or the stored indices no longer match.
 */
#include "ui/publish/sitecheck.h"

#include "core/appservices.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "ui/common/ownedwindow.h"
#include "ui/net/ftpprogress.h"
#include "ui/publish/websitedialogs.h"
#include "website/linkverify.h"
#include "website/resourcecollect.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns a link status into the text of the Status column. A value without a case of its own reads
// as "Unverified".
QString statusText(int status)
{
    switch (status) {
    case 2:
        return u"OK"_s;
    case 3:
        return u"Not Found"_s;
    case 6:
        return u"External Resource"_s;
    default:
        return u"Unverified"_s;
    }
}

} // namespace

// The results start as an empty object and not as null, so a collection or verification begun
// before the first check still has something to hold.
TfrmWebSiteCheck::TfrmWebSiteCheck(TCheckSettings settings, QWidget *parent)
    : QDialog(parent), m_settings(std::move(settings)), m_results(std::make_shared<TCheckResults>())
{
    setObjectName(u"frmWebSiteCheck"_s);
    setWindowTitle(u"Check WebSite"_s);
    auto *layout = new QVBoxLayout(this);
    tvChecks = new QTreeWidget;
    tvChecks->setObjectName(u"tvChecks"_s);
    tvChecks->setHeaderLabels({u"Resource"_s, u"Status"_s, u"Message"_s});
    tvChecks->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(tvChecks);
    lblStatus = new QLabel;
    lblStatus->setObjectName(u"lblStatus"_s);
    layout->addWidget(lblStatus);
    auto *row = new QHBoxLayout;
    btnVerify = new QPushButton(u"&Verify Remote Links"_s);
    btnVerify->setObjectName(u"btnVerify"_s);
    btnStop = new QPushButton(u"&Stop"_s);
    btnStop->setObjectName(u"btnStop"_s);
    btnStop->setEnabled(false);
    btnEdit = new QPushButton(u"&Edit..."_s);
    btnEdit->setObjectName(u"btnEdit"_s);
    auto *close = new QPushButton(u"&Close"_s);
    row->addWidget(btnVerify);
    row->addWidget(btnStop);
    row->addWidget(btnEdit);
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnVerify, &QPushButton::clicked, this, &TfrmWebSiteCheck::VerifyRemoteLinks);
    // m_verifier is set only while VerifyRemoteLinks is waiting; at other times a click does
    // nothing.
    connect(btnStop, &QPushButton::clicked, this, [this] {
        if (m_verifier)
            m_verifier->StopChecking();
    });
    // With no current row the item is null, which EditFinding accepts and ignores.
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditFinding(tvChecks->currentItem()); });
    connect(tvChecks, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { EditFinding(item); });
    resize(720, 420);
}

TfrmWebSiteCheck::~TfrmWebSiteCheck()
{
    // A verification still running stops at its next link; its entries go when it has unwound.
    if (m_verifier)
        m_verifier->StopChecking();
}

void TfrmWebSiteCheck::ShowCheckStatus(const QString &text)
{
    lblStatus->setText(u"  "_s + text);
    ShowStatusText(text);
}

int TfrmWebSiteCheck::RunCheck()
{
    // Both lists hold bare pointers to entries owned by m_results, so they are emptied before that
    // object is replaced. The tree keeps its old rows until fill runs at the end.
    m_errors.clear();
    m_resources.clear();
    m_results = std::make_shared<TCheckResults>();
    m_cancelled = false;
    // The progress window lets events through, and this window can be freed meanwhile (its owner
    // closed): the check fills lists of its own, taken over only when the window is still there.
    const QPointer<TfrmWebSiteCheck> self(this);
    const std::shared_ptr<TCheckResults> results = m_results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    bool cancelled = false;
    int count = 0;
    QStringList leftOut;
    {
        // The progress window lives only inside this block, so the main window is enabled again
        // before the results are listed. What is needed from run and checker is copied out before
        // the block ends.
        kv::ui::TSiteRunWindow run(parentWidget(), u"Checking WebSite..."_s);
        TCheckHooks hooks = kv::ui::RunWindowCheckHooks(run);
        hooks.ShowStatus = [self](const QString &text) {
            if (self)
                self->ShowCheckStatus(text);
        };
        TLinkChecker checker(m_settings, hooks);
        count = checker.CheckFolder(m_settings.DocumentsFolder, true, errors, resources, *results);
        cancelled = run.WasCancelled();
        leftOut = checker.LeftOut();
    }
    // From here on members are used, so a window that has been freed returns with the local count
    // alone.
    if (!self)
        return count;
    m_leftOut = leftOut;
    m_errors = errors;
    m_resources = resources;
    m_cancelled = cancelled;
    fill();
    ShowCheckStatus(u"WebSite Check Completed."_s);
    return count;
}

int TfrmWebSiteCheck::CollectAllResources()
{
    // As in RunCheck: this window can be freed while the run lets events through.
    const QPointer<TfrmWebSiteCheck> self(this);
    const std::shared_ptr<TCheckResults> results = m_results;
    // The folder and the list are copied, because the loop must not depend on members of a window
    // that may go while it runs.
    const QString documents = m_settings.DocumentsFolder;
    QList<const TResourceDocList *> resources = m_resources;
    int collected = 0;
    {
        kv::ui::TSiteRunWindow run(parentWidget(), u"Collecting Resources..."_s);
        TCollectHooks hooks;
        hooks.ShowCheckStatus = [self](const QString &text) {
            if (self)
                self->ShowCheckStatus(text);
        };
        // A freed window counts as a cancel, and the test for it comes first. run.Cancelled() also
        // lets waiting events through, so asking this question is what keeps the progress window
        // alive to clicks.
        hooks.Cancelled = [&run, &self] { return !self || run.Cancelled(); };
        hooks.ReplaceTagInOpenDocument = ReplaceTagInOpenDocument;
        hooks.UploadTags = m_settings.UploadTags;
        // Each resource whose uses were all pointed at copies leaves the list.
        for (qsizetype i = 0; i < resources.size() && !hooks.Cancelled();) {
            // The form may already be gone, in which case the work goes on without showing the
            // name.
            if (TfrmFTPProgress *form = run.Form())
                form->SetCurrentItem(QFileInfo(resources[i]->Target).fileName());
            // The index moves on only after a failure, because a removal brings the next resource
            // to the same place. With A, B, C and a failure at B, A goes at 0, B stays and moves
            // the index to 1, C goes at 1; B is left and 2 are counted.
            if (CollectResource(*resources[i], documents, hooks)) {
                resources.removeAt(i);
                ++collected;
            } else {
                ++i;
            }
        }
    }
    if (!self)
        return collected;
    m_resources = resources;
    fill();
    ShowCheckStatus(u"Resource Collection Completed."_s);
    return collected;
}

// Rebuilds the tree from the lists, which deletes the old items, so an item pointer taken earlier
// must not be used afterwards. Errors is root 0 and Resources root 1, an order EditFinding relies
// on.
void TfrmWebSiteCheck::fill()
{
    tvChecks->clear();
    auto *links = new QTreeWidgetItem(tvChecks, {u"Errors"_s});
    auto *resources = new QTreeWidgetItem(tvChecks, {u"Resources"_s});
    for (int i = 0; i < m_errors.size(); ++i) {
        const TLinkDocList *e = m_errors[i];
        auto *item = new QTreeWidgetItem(links, {e->Target, statusText(e->Status), e->Message});
        // Column 0 carries the position in the list and column 1 the kind: 0 for a link, 1 for a
        // resource.
        item->setData(0, Qt::UserRole, i);
        item->setData(1, Qt::UserRole, 0);
    }
    for (int i = 0; i < m_resources.size(); ++i) {
        auto *item = new QTreeWidgetItem(resources, {m_resources[i]->Target, statusText(6), QString()});
        item->setData(0, Qt::UserRole, i);
        item->setData(1, Qt::UserRole, 1);
    }
    tvChecks->expandAll();
}

void TfrmWebSiteCheck::VerifyRemoteLinks()
{
    // The verification waits on servers: should this window be freed meanwhile, it stops at its
    // next link, and the entries it writes live until it has unwound.
    const QPointer<TfrmWebSiteCheck> self(this);
    const std::shared_ptr<TCheckResults> results = m_results;
    TLinkVerifier verifier;
    verifier.DocumentsFolder = m_settings.DocumentsFolder;
    // Points at a local object so that Stop and the destructor can reach the running verification.
    // The Verify button is disabled meanwhile, which keeps a click from starting a second one over
    // it.
    m_verifier = &verifier;
    connect(&verifier, &TLinkVerifier::statusChanged, lblStatus, &QLabel::setText);
    btnVerify->setEnabled(false);
    btnStop->setEnabled(true);
    QList<TLinkDocList *> entries;
    for (const TLinkDocList *e : std::as_const(m_errors))
        entries << const_cast<TLinkDocList *>(e); // the entries belong to m_results, which this window owns
    verifier.VerifyLinks(entries);
    // If the window is gone, its label, buttons and lists are gone too; only locals may be used,
    // and the shared results are released on return.
    if (!self)
        return;
    // Cleared before the verifier goes out of scope, or Stop and the destructor would call into a
    // dead object.
    m_verifier = nullptr;
    btnVerify->setEnabled(true);
    btnStop->setEnabled(false);
    fill();
    lblStatus->setText(verifier.Stopped() ? u"Verification stopped."_s : u"Verification finished."_s);
}

void TfrmWebSiteCheck::EditFinding(QTreeWidgetItem *item)
{
    // The resources' root collects every resource at once.
    if (item && !item->parent() && item == tvChecks->topLevelItem(1)) {
        CollectAllResources();
        return;
    }
    // Stops at an empty selection and at the Errors root, which has no action of its own.
    if (!item || !item->parent())
        return;
    const int index = item->data(0, Qt::UserRole).toInt();
    const bool resource = item->data(1, Qt::UserRole).toInt() == 1;
    // value() gives null for an index outside the list instead of failing, so a row that outlived
    // its list entry is ignored by the test below.
    TCustomDocList *entry = resource ? static_cast<TCustomDocList *>(const_cast<TResourceDocList *>(m_resources.value(index)))
                                     : const_cast<TLinkDocList *>(m_errors.value(index));
    if (!entry)
        return;
    TOwnedWindow<TfrmEditError> dialog(*entry, resource ? TfrmEditError::emCollect : TfrmEditError::emReplace,
                         m_settings.DocumentsFolder, this);
    dialog->ReplaceTagInOpenDocument = ReplaceTagInOpenDocument;
    dialog->OpenDocumentAtTag = OpenDocumentAtTag;
    dialog->UploadTags = m_settings.UploadTags;
    // After a cancel, or when the documents were only opened for editing, the finding stays as it
    // is.
    if (!dialog->Execute() || dialog->EditedFiles)
        return;
    // Only the pointer leaves the list; the entry itself still belongs to m_results.
    if (dialog->AllHandled) {
        if (resource)
            m_resources.removeAt(index);
        else
            m_errors.removeAt(index);
    }
    // Needed after a partial update as well, since the dialog works on the entry itself and may
    // have changed it.
    fill();
}
