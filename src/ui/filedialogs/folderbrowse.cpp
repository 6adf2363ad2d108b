/*
 * Lets the user pick a folder from a shell tree or by typing its path, and keeps the choice for
 * the next run. Execute holds the re-entry guard and calls run, which builds a form, copies the
 * component's settings into it, waits for the answer and copies size, state and folder back. The
 * form fills its tree on first show; from then on the current tree item drives the path field and
 * the buttons, and OK reads the field. Form and component can both be destroyed while the form
 * waits, so run checks them before touching either again.
 */
#include "ui/filedialogs/folderbrowse.h"

#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/localname.h"
#include "shell/shellnamespace.h"
#include "ui/common/ownedwindow.h"
#include "ui/shell/shelltree.h"
#include "ui/widgets/frames.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QToolButton>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// One hook serves the whole process. While it is empty, run shows the form modally.
TPTFolderBrowseDlg::TFormHook &formHook()
{
    static TPTFolderBrowseDlg::TFormHook hook;
    return hook;
}

const QString browseCaption = u"Browse for Folder"_s;

// The tree options the dialog's options switch on and off.
struct TOptionMap {
    TPTFolderBrowseDlgOption Dialog;
    TPTShellTreeOption Tree;
};
// ApplyOptions uses these pairs both ways: a dialog option that is off clears its tree option.
// Options without a pair, such as ptfbReadOnly, are handled there one by one.
constexpr TOptionMap optionMap[] = {
    {ptfbContextMenus, ptstoContextMenus},   {ptfbIncludeNonFolders, ptstoIncludeNonFolders},
    {ptfbOleDrag, ptstoOleDrag},             {ptfbOleDrop, ptstoOleDrop},
    {ptfbVirtualFolders, ptstoVirtualFolders}, {ptfbShowHidden, ptstoShowHidden},
};

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &icon, const QString &hint, const QString &help)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(QIcon::fromTheme(icon));
    button->setToolTip(hint);
    button->setStatusTip(help);
    return button;
}

QPushButton *pushButton(QWidget *parent, const QString &name, const QString &caption, int left)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(left, 6, 75, 23);
    return button;
}

} // namespace

// --- the form ---------------------------------------------------------------------------------------

TPTFrmFolderBrowseDlg::TPTFrmFolderBrowseDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"PTFrmFolderBrowseDlg"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false); // our own grip, placed by the layout below
    // The form is still hidden, so Qt holds the resize event back until it is shown. Otherwise
    // resizeEvent would call Relayout before the controls exist.
    resize(358, 313);
    // 366 - 8 and 340 - 27 give 358 by 313, the size just set: the user can enlarge the form but
    // not shrink it below its starting size.
    setMinimumSize(366 - FrameWidth, 340 - FrameHeight);

    // A line of text, not a field: no frame.
    StatusTxt = new TPTFrame(this);
    StatusTxt->setObjectName(u"StatusTxt"_s);
    StatusTxt->SetFrameStyle(ptfsNone);
    StatusTxt->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusTxt->setGeometry(8, 8, 281, 17);
    CreateNewFolderBtn = speedButton(this, u"CreateNewFolderBtn"_s, u"folder-new"_s, u"Create Folder"_s,
                                     u"Creates a new, empty folder."_s);
    CreateNewFolderBtn->setGeometry(295, 3, 23, 22);
    DeleteFolderBtn = speedButton(this, u"DeleteFolderBtn"_s, u"edit-delete"_s, u"Delete"_s, u"Deletes the selected items."_s);
    DeleteFolderBtn->setGeometry(325, 3, 23, 22);

    PTShellTree1 = new TPTCustomShellTree(this);
    PTShellTree1->setObjectName(u"PTShellTree1"_s);
    PTShellTree1->setGeometry(8, 28, 341, 245);
    PTShellTree1->SetOptions(ptstoAutoFill | ptstoVirtualFolders | ptstoDesignInteractive | ptstoContextMenus | ptstoDynamicRefresh);
    PTShellTree1->setIndentation(19);
    PTShellTree1->setRootIsDecorated(true);
    // The tree is filled once the form is shown, not before.
    m_autoFill = true;
    PTShellTree1->SetOptions(PTShellTree1->Options() & ~ptstoAutoFill);

    FolderLbl = new QLabel(u"&Folder:"_s, this);
    FolderLbl->setObjectName(u"FolderLbl"_s);
    FolderEdit = new QLineEdit(this);
    FolderEdit->setObjectName(u"FolderEdit"_s);
    FolderLbl->setBuddy(FolderEdit);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(u"ButtonPanel"_s);
    OkBtn = pushButton(ButtonPanel, u"OkBtn"_s, u"OK"_s, 12);
    OkBtn->setDefault(true);
    CancelBtn = pushButton(ButtonPanel, u"CancelBtn"_s, u"Cancel"_s, 92);
    CreateBtn = pushButton(ButtonPanel, u"CreateBtn"_s, u"&Create..."_s, 186);
    DeleteBtn = pushButton(ButtonPanel, u"DeleteBtn"_s, u"&Delete..."_s, 266);
    SizeGrip = new QSizeGrip(this);
    SizeGrip->setObjectName(u"SizeGrip"_s);
    SizeGrip->resize(13, 13);

    // accept is virtual, so this connection reaches the form's own override with its checks, not
    // the plain QDialog one.
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(CreateBtn, &QPushButton::clicked, this, &TPTFrmFolderBrowseDlg::createFolder);
    connect(CreateNewFolderBtn, &QToolButton::clicked, this, &TPTFrmFolderBrowseDlg::createFolder);
    connect(DeleteBtn, &QPushButton::clicked, this, &TPTFrmFolderBrowseDlg::deleteFolder);
    connect(DeleteFolderBtn, &QToolButton::clicked, this, &TPTFrmFolderBrowseDlg::deleteFolder);
    connect(PTShellTree1, &QTreeWidget::currentItemChanged, this, [this] { selectionChanged(); });
    // Comes last because it ends in Relayout, which needs the controls made above. These are the
    // default options; run applies the component's own later.
    ApplyOptions(m_options);
}

TPTFrmFolderBrowseDlg::~TPTFrmFolderBrowseDlg()
{
    // The tree empties itself as it goes; the buttons are gone by then.
    PTShellTree1->disconnect(this);
}

// Can be called repeatedly: the mapped tree options are set or cleared to match, and the tree's
// other bits stay as they are. With ptfbShowHidden alone, ptstoShowHidden goes on and the
// ptstoVirtualFolders set by the constructor goes off. Button visibility has to be settled before
// Relayout, which places the buttons by it.
void TPTFrmFolderBrowseDlg::ApplyOptions(TPTFolderBrowseDlgOptions options)
{
    m_options = options;
    const bool buttons = options & ptfbCreateDeleteButtons;
    CreateBtn->setVisible(buttons);
    DeleteBtn->setVisible(buttons);
    CreateNewFolderBtn->setVisible(options & ptfbCreateFolderIcon);
    DeleteFolderBtn->setVisible(options & ptfbDeleteFolderIcon);
    quint16 tree = PTShellTree1->Options();
    for (const TOptionMap &map : optionMap)
        tree = (options & map.Dialog) ? (tree | map.Tree) : (tree & ~map.Tree);
    // Automatic filling waits for the form to be shown.
    if (!m_filled)
        tree &= ~ptstoAutoFill;
    PTShellTree1->SetOptions(tree);
    PTShellTree1->ReadOnly = options & ptfbReadOnly;
    Relayout();
}

void TPTFrmFolderBrowseDlg::Relayout()
{
    // w is the designed outer width, so w - 24 is the client width less 16, a margin of 8 on both
    // sides. At 358 by 313 the panel starts at y 278 and the tree at 33; a field 22 high starts at
    // 248, which leaves the tree 248 - 8 - 33 = 207 pixels.
    const int cw = width(), ch = height(), w = cw + FrameWidth;
    ButtonPanel->setGeometry(0, ch - 35, cw, 35);
    StatusTxt->resize(w - 24, StatusTxt->height());
    const int treeTop = StatusTxt->geometry().bottom() + 1 + 8;
    // The folder's field between the tree and the buttons, as wide as the tree.
    const int fieldHeight = qMax(22, FolderEdit->sizeHint().height());
    const int fieldTop = ButtonPanel->y() - 8 - fieldHeight;
    const int labelWidth = FolderLbl->sizeHint().width();
    FolderLbl->setGeometry(PTShellTree1->x(), fieldTop, labelWidth, fieldHeight);
    FolderEdit->setGeometry(PTShellTree1->x() + labelWidth + 4, fieldTop, w - 24 - labelWidth - 4, fieldHeight);
    PTShellTree1->setGeometry(PTShellTree1->x(), treeTop, w - 24, fieldTop - 8 - treeTop);
    // With Create and Delete in the panel, OK and Cancel stand at the left, at x 8 and 87. Without
    // them they move right: at client width 358 Cancel lands at 358 - 75 - 16 = 267 and OK at 267
    // - 75 - 4 = 188.
    if (m_options & ptfbCreateDeleteButtons) {
        OkBtn->move(PTShellTree1->x(), OkBtn->y());
        CancelBtn->move(OkBtn->geometry().right() + 1 + 4, CancelBtn->y());
    } else {
        CancelBtn->move(cw - CancelBtn->width() - 16, CancelBtn->y());
        OkBtn->move(CancelBtn->x() - OkBtn->width() - 4, OkBtn->y());
    }
    // The icon buttons are packed from the right and the status text gets the rest. isHidden is
    // asked because isVisible is false for the children of a form not yet shown. At width 358 with
    // both icons, Delete stands at 319, Create at 288, and the text is 276 wide.
    int x = cw - 16;
    if (!DeleteFolderBtn->isHidden()) {
        DeleteFolderBtn->move(x - DeleteFolderBtn->width(), DeleteFolderBtn->y());
        x = DeleteFolderBtn->x() - 8;
    }
    if (!CreateNewFolderBtn->isHidden()) {
        CreateNewFolderBtn->move(x - CreateNewFolderBtn->width(), CreateNewFolderBtn->y());
        x = CreateNewFolderBtn->x() - 4;
    }
    StatusTxt->resize(x - StatusTxt->x(), StatusTxt->height());
    SizeGrip->move(cw - 13, ch - 13);
    // The button panel covers the whole bottom strip, so the grip has to be lifted above it to be
    // seen and dragged.
    SizeGrip->raise();
}

void TPTFrmFolderBrowseDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Relayout();
}

void TPTFrmFolderBrowseDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Done on the first show only, so a later show event keeps the tree as the user left it. The
    // tree must be filled before SelectPidl has a node to select.
    if (m_autoFill && !m_filled) {
        m_filled = true;
        PTShellTree1->SetOptions(PTShellTree1->Options() | ptstoAutoFill);
        PTShellTree1->FillTree();
        if (PidlItemCount(StartFolder) > 0)
            PTShellTree1->SelectPidl(StartFolder);
    }
    if (windowTitle().isEmpty())
        setWindowTitle(browseCaption);
    // Brings the buttons and the field in line with the current item even when filling sent no
    // change signal. OnFormShow runs after it and sees a form that is ready.
    selectionChanged();
    if (OnFormShow)
        OnFormShow(this);
}

// Accepting and rejecting both hide the form, so OnFormClose runs before exec returns and before
// run copies anything back. On OK, ChosenFolder is already set by then.
void TPTFrmFolderBrowseDlg::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (OnFormClose)
        OnFormClose(this);
}

// An item without node data leaves buttons and field untouched. An item without a path, so not on
// the disk, disables create and delete and empties the field. The first root can take new folders
// but can not be deleted.
void TPTFrmFolderBrowseDlg::selectionChanged()
{
    QTreeWidgetItem *node = PTShellTree1->currentItem();
    TPTShTreeData *data = PTShellTree1->GetNodeData(node);
    if (!data)
        return;
    const bool onDisk = !data->GetPath().isEmpty();
    const bool first = node == PTShellTree1->FirstShellRoot();
    CreateBtn->setEnabled(onDisk);
    CreateNewFolderBtn->setEnabled(onDisk);
    DeleteBtn->setEnabled(onDisk && !first);
    DeleteFolderBtn->setEnabled(onDisk && !first);
    FolderEdit->setText(data->GetPath());
    if (OnSelChange)
        OnSelChange(this, data->AbsolutePidl());
}

// With "/srv/data" selected in the tree, "docs" gives "/srv/data/docs" and "../x" gives "/srv/x".
// "~/docs" keeps its slash and lands under the home folder, while "~docs" counts as a relative
// name. Whether the folder exists is left to accept.
QString TPTFrmFolderBrowseDlg::TypedFolderPath() const
{
    QString typed = FolderEdit->text().trimmed();
    if (typed.isEmpty())
        return QString();
    if (typed == u"~"_s || typed.startsWith(u"~/"_s))
        typed = ShellNamespace::HomePath() + typed.mid(1);
    if (QDir::isRelativePath(typed)) {
        // The selected item may have no path of its own; then there is nothing to resolve a
        // relative path against and the result is empty.
        const QString from = PTShellTree1->GetSelectedPath();
        if (from.isEmpty())
            return QString();
        typed = from + u'/' + typed;
    }
    return QDir::cleanPath(typed);
}

// The form closes only through the last line; each refusal returns before it and leaves m_chosen
// alone. An empty path has two causes, told apart by the message: an empty field, or a relative
// path with no folder on the disk selected.
void TPTFrmFolderBrowseDlg::accept()
{
    const QString path = TypedFolderPath();
    if (path.isEmpty()) {
        MessageDlg(FolderEdit->text().trimmed().isEmpty()
                       ? u"Please choose a folder on the disk, or type its path."_s
                       : u"The folder \""_s + FolderEdit->text().trimmed() + u"\" can not be found: type its whole path."_s,
                   mtError, mbOK);
        FolderEdit->setFocus();
        return;
    }
    // Decided on what is there now: a folder (or a link to one), not a file.
    if (const QFileInfo info(path); !info.isDir()) {
        MessageDlg(info.exists() ? u"\""_s + kv::ShownLocalName(path) + u"\" is not a folder."_s
                                 : u"The folder \""_s + kv::ShownLocalName(path) + u"\" does not exist."_s,
                   mtError, mbOK);
        FolderEdit->setFocus();
        FolderEdit->selectAll();
        return;
    }
    const Pidl pidl = ShellNamespace::PathToPidl(path);
    if (pidl.isEmpty()) {
        MessageDlg(u"The folder \""_s + kv::ShownLocalName(path) + u"\" can not be chosen."_s, mtError, mbOK);
        return;
    }
    // Stored before the form closes, because run and the OnFormClose handler read it afterwards.
    m_chosen = pidl;
    QDialog::accept();
}

void TPTFrmFolderBrowseDlg::createFolder()
{
    PTShellTree1->CreateNewFolder();
}

// The tree is refreshed whatever became of the verb, so it shows what is on the disk if the user
// cancelled the deletion too.
void TPTFrmFolderBrowseDlg::deleteFolder()
{
    if (QTreeWidgetItem *node = PTShellTree1->currentItem()) {
        PTShellTree1->InvokeNodeVerb(node, u"delete"_s);
        PTShellTree1->RefreshTree();
    }
}

// --- the component ----------------------------------------------------------------------------------

TPTFolderBrowseDlg::TPTFolderBrowseDlg(QObject *parent)
    : QObject(parent), BaseFolder(EmptyPidl()), m_folder(ShellNamespace::GetSpecialFolderPidl(CSIDL_DESKTOP))
{
}

TPTFolderBrowseDlg::~TPTFolderBrowseDlg() = default;

// Hands back the hook that was set before, so a test can restore it when done.
TPTFolderBrowseDlg::TFormHook TPTFolderBrowseDlg::SetFormHook(TFormHook hook)
{
    return std::exchange(formHook(), std::move(hook));
}

QString TPTFolderBrowseDlg::GetFolderPath() const
{
    return ShellNamespace::PidlToPath(m_folder);
}

// A relative path is taken from the process's current folder. An empty path, or one with no folder
// list, keeps the earlier folder.
void TPTFolderBrowseDlg::SetFolderPath(const QString &path)
{
    const Pidl pidl = path.isEmpty() ? Pidl() : ShellNamespace::PathToPidl(QFileInfo(path).absoluteFilePath());
    if (!pidl.isEmpty())
        m_folder = pidl;
}

bool TPTFolderBrowseDlg::Execute()
{
    TExecutingGuard guard(m_running, u"TPTFolderBrowseDlg"_s);
    const QPointer<TPTFolderBrowseDlg> self(this);
    const bool result = run();
    // When the component died during the run, m_running died with it, and the guard must not write
    // to it any more.
    if (!self)
        guard.Dismiss();
    return result;
}

bool TPTFolderBrowseDlg::run()
{
    if (m_form)
        throw Exception(u"TPTFolderBrowseDlg form already active"_s);
    QWidget *owner = qobject_cast<QWidget *>(parent());
    // The form and this object both belong to the owner's window: should it go while the form waits,
    // they go with it, and nothing of them is touched again.
    const QPointer<TPTFolderBrowseDlg> self(this);
    std::optional<THourGlass> busy(std::in_place); // the busy cursor lasts while the form is set up
    TOwnedWindow<TPTFrmFolderBrowseDlg> form(owner ? owner->window() : nullptr);
    {
        form->OnSelChange = OnSelChange;
        form->OnFormShow = OnFormShow;
        form->OnFormClose = OnFormClose;
        form->StatusTxt->SetCaption(StatusText);
        // Stored sizes include the designed frame: 366 gives a client width of 358. The default of
        // -1 keeps the designed size, and the form's minimum size stops smaller values.
        if (FormWidth > 0)
            form->resize(FormWidth - TPTFrmFolderBrowseDlg::FrameWidth, form->height());
        if (FormHeight > 0)
            form->resize(form->width(), FormHeight - TPTFrmFolderBrowseDlg::FrameHeight);
        form->setWindowState(FormWindowState);
        form->ApplyOptions(Options);
        form->setWindowTitle(Title.isEmpty() ? browseCaption : Title);
        form->PTShellTree1->SetBaseFolder(BaseFolder);
        form->StartFolder = m_folder;
        // Set before OnInitialized so that its handler can reach the form through Form().
        m_form = form.get();
        if (OnInitialized)
            OnInitialized(this);
    }
    busy.reset();
    // Clears m_form on every way out from here, exceptions included. It is declared after the form
    // and so runs before the form is destroyed.
    struct Forget {
        const QPointer<TPTFolderBrowseDlg> &self;
        ~Forget()
        {
            if (self)
                self->m_form = nullptr;
        }
    } forget{self};
    const int answer = formHook() ? formHook()(form.get()) : form->exec();
    if (!form || !self)
        return false;
    // A maximized form reports its restored size here, so the next run does not take the screen's
    // size for its normal one. Size and state are kept after a cancel too.
    const QRect normal = form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
    FormWidth = normal.width() + TPTFrmFolderBrowseDlg::FrameWidth;
    FormHeight = normal.height() + TPTFrmFolderBrowseDlg::FrameHeight;
    FormWindowState = (form->windowState() & Qt::WindowMaximized) ? Qt::WindowMaximized
                      : (form->windowState() & Qt::WindowMinimized) ? Qt::WindowMinimized
                                                                    : Qt::WindowNoState;
    const bool result = answer == QDialog::Accepted;
    if (result) {
        // A form hook can return Accepted without going through accept. ChosenFolder is then empty
        // and the tree's selection counts instead, read after pending refreshes are done.
        form->PTShellTree1->FlushPendingRefresh();
        if (!form->ChosenFolder().isEmpty())
            m_folder = form->ChosenFolder();
        else if (TPTShTreeData *data = form->PTShellTree1->GetSelectedData())
            m_folder = data->AbsolutePidl();
    }
    return result;
}

namespace kv {

// The component lives for one call, so neither size nor folder carries over to the next. A start
// that is not a folder is ignored and the desktop stays selected. The dialog is touched after
// Execute only when that returned true, which means it still exists.
QString BrowseForFolder(QWidget *owner, const QString &title, const QString &start)
{
    TOwnedWindow<TPTFolderBrowseDlg> dialog(owner);
    dialog->Title = title;
    if (!start.isEmpty() && QFileInfo(start).isDir())
        dialog->SetFolderPath(start);
    return dialog->Execute() ? dialog->GetFolderPath() : QString();
}

} // namespace kv
