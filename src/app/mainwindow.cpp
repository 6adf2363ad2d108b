#include "app/mainwindow.h"

#include "app/crashdialog.h"
#include "app/mdi.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/sounds.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QStatusBar>
#include <QLabel>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs a start-up or shut-down step whose failure must not stop the ones after it.
template <typename F>
void guarded(const char *step, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("%s: %s", step, e.what());
    }
}

const QString kSafeStartQuestion =
    u"Korvex did not complete it's start up procedure last time it was run.  This may be because of the "
    "document(s) it was trying to load. If you would like, Korvex can change the following program options "
    "to help start the program normally : \r\n\r\n\t - Turn \"[Edit][Preferences][Open new document on "
    "startup]\" OFF \r\n\t - Turn \"[Edit][Preferences][Restore last session on startup]\" OFF \r\n\t - Close "
    "any Website that may be opened. \r\n\r\nDo you want these changes to be made?"_s;

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"frmMain"_s);
    setWindowTitle(u" Korvex Professional 6"_s);
    menuBar()->setObjectName(u"mnuMain"_s);
    kv::ui::buildMenus(menuBar(), this);
    statusBar()->setObjectName(u"stbMain"_s);
    m_caretPanel = new QLabel(statusBar());
    m_caretPanel->setObjectName(u"pnlCaret"_s);
    statusBar()->addPermanentWidget(m_caretPanel);

    auto *area = new QWidget(this);
    area->setObjectName(u"pnlDocuments"_s);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(area);
    m_tabs->setObjectName(u"tabDocuments"_s);
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_editor = new TGenericTextEditor(area);
    m_editor->setObjectName(u"edtDocument"_s);
    layout->addWidget(m_tabs);
    layout->addWidget(m_editor, 1);
    // Behind the documents, and alone while there are none: the tiled client background, else the
    // workspace colour.
    area->setAutoFillBackground(true);
    const QPixmap tile(kv::programFile(u"pictures/mainbackground.png"_s));
    QPalette palette = area->palette();
    palette.setBrush(QPalette::Window, tile.isNull() ? palette.brush(QPalette::Dark) : QBrush(tile));
    area->setPalette(palette);
    // The tile is the area's own: the tabs keep the ordinary look.
    QPalette tabPalette = m_tabs->palette();
    const QPalette plain = QApplication::palette();
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        tabPalette.setColor(role, plain.color(role));
    m_tabs->setPalette(tabPalette);
    m_tabs->setAutoFillBackground(true);
    setCentralWidget(area);
    m_mdi = new TMDI(m_tabs, m_editor, this);
    connect(m_mdi, &TMDI::DocumentsChanged, this, &TfrmMain::UpdateCommandStates);

    m_timConfig = new QTimer(this);
    m_timConfig->setObjectName(u"timConfig"_s);
    m_timConfig->setSingleShot(true);
    m_timConfig->setInterval(100);
    connect(m_timConfig, &QTimer::timeout, this, &TfrmMain::timConfigTimer);

    resize(1024, 700);
    guarded("RestoreWindowPosition", [&] { RestoreWindowPosition(); });
    UpdateCommandStates();
    SetApplicationHost(this);
    SetPartnerHost(this);
    LoadHtmlHelp();
    m_created = true;
    PlayEventSound(u"KorvexStartup"_s);
}

TfrmMain::~TfrmMain()
{
    SetApplicationHost(nullptr);
    SetPartnerHost(nullptr);
    UnloadHtmlHelp();
    PlayEventSound(u"KorvexShutdown"_s); // played to its end
    kv::stopSounds();
    // The documents go before the editor pane that shows them.
    delete m_mdi;
    m_mdi = nullptr;
}

void TfrmMain::SetStartup(const QStringList &arguments, bool secondCopy)
{
    m_arguments = arguments;
    m_secondCopy = secondCopy;
}

void TfrmMain::UpdateCommandStates()
{
    if (m_closing)
        return;
    TCommandState state;
    TKVDocument *doc = m_mdi->ActiveDocument();
    // As a multiple-document frame does with its maximised child, the caption names the document.
    const int active = m_mdi->ActiveIndex();
    setWindowTitle(active < 0 ? u" Korvex Professional 6"_s
                              : u" Korvex Professional 6 - ["_s + m_tabs->tabText(active) + u"]"_s);
    state.DocumentOpen = m_mdi->DocumentCount() > 0 && doc;
    if (doc) {
        state.Modified = doc->Modified;
        state.Untitled = doc->FileName.isEmpty();
        state.HasSelection = m_editor->GetLength() > 0;
        const QMimeData *clip = QApplication::clipboard()->mimeData();
        state.ClipboardHasText = clip && clip->hasText();
        state.CanUndo = doc->UndoCount() > 0;
        state.CanRedo = doc->RedoCount() > 0;
    }
    kv::ui::updateCommandActions(this, state);
    m_tabs->setVisible(state.DocumentOpen);
    m_editor->setVisible(state.DocumentOpen);
}

// --- window position ------------------------------------------------------------------------------

void TfrmMain::RestoreWindowPosition()
{
    if (!KorvexReg || !OpenProductKey(u"Config\\Main"_s, false) || ReadSettingBool(u"Maximized"_s, true)) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const int left = ReadSettingInteger(u"Left"_s, x());
    const int top = ReadSettingInteger(u"Top"_s, y());
    const int height = ReadSettingInteger(u"Height"_s, this->height());
    const int width = ReadSettingInteger(u"Width"_s, this->width());
    setGeometry(left, top, width, height);
}

void TfrmMain::SaveWindowPosition()
{
    if (!m_started || !KorvexReg || !OpenProductKey(u"Config\\Main"_s, true))
        return;
    const bool maximized = isMaximized();
    if (!maximized) {
        const QRect bounds = geometry();
        KorvexReg->WriteInteger(u"Left"_s, bounds.x());
        KorvexReg->WriteInteger(u"Top"_s, bounds.y());
        KorvexReg->WriteInteger(u"Height"_s, bounds.height());
        KorvexReg->WriteInteger(u"Width"_s, bounds.width());
    }
    KorvexReg->WriteBool(u"Maximized"_s, maximized);
}

// --- start-up -------------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        m_timConfig->start();
    }
}

void TfrmMain::CrashCheck()
{
    if (!KorvexOptions)
        return;
    if (KorvexOptions->KorvexLoaded()) {
        if (KorvexOptions->KorvexCrashed() && KorvexOptions->ShowKorvexCrashed() && !m_secondCopy) {
            TfrmCrash dialog(this);
            dialog.Execute();
        }
        return;
    }
    if (MessageDlg(kSafeStartQuestion, mtConfirmation, mbYesNo) == idYes) {
        KorvexOptions->SetStartWithNewDoc(false);
        KorvexOptions->SetReopenFiles(false);
        m_safeStart = true;
    }
}

void TfrmMain::timConfigTimer()
{
    m_timConfig->stop();
    m_safeStart = false;
    guarded("Crash check", [&] { CrashCheck(); });
    guarded("Start-up flags", [&] {
        if (KorvexOptions) {
            KorvexOptions->SetKorvexLoaded(false);
            KorvexOptions->SetKorvexCrashed(true);
        }
    });
    // A test widens the window in which the start-up can be interrupted.
    if (const int delay = qEnvironmentVariableIntValue("KORVEX_SECOND_STAGE_DELAY"); delay > 0)
        QThread::msleep(ulong(qMin(delay, 60000)));

    guarded("Command line", [&] { OpenCommandLine(); });
    guarded("Reopen", [&] { ReopenLastSession(); });
    UpdateCommandStates();
    m_started = true;
    guarded("Start-up flags", [&] {
        if (KorvexOptions)
            KorvexOptions->SetKorvexLoaded(true);
    });
    if (m_mdi->DocumentCount() > 0)
        m_editor->setFocus();
}

void TfrmMain::OpenCommandLine()
{
    if (m_arguments.isEmpty())
        return;
    const QFileInfo first(m_arguments.first());
    if (!first.isFile())
        return;
    const QString ext = first.suffix().isEmpty() ? QString() : u"."_s + first.suffix();
    if (ext.isEmpty() || !KorvexOptions || KorvexOptions->IsDocumentExtension(ext))
        OpenDocumentFile(first.absoluteFilePath());
    // A ".kws" file opens as a WebSite once the WebSite panel is in place.
}

void TfrmMain::ReopenLastSession()
{
    if (!KorvexOptions || !KorvexOptions->ReopenFiles())
        return;
    const QString list = KorvexOptions->FilestoReopen();
    if (list.isEmpty() || list.compare(u"default"_s, Qt::CaseInsensitive) == 0
        || list.compare(u"keynotexist"_s, Qt::CaseInsensitive) == 0)
        return;
    statusBar()->showMessage(u"Restoring Open Files..."_s);
    for (const QString &name : list.split(u',', Qt::SkipEmptyParts)) {
        // A file of the last session that has gone since is skipped without a box.
        if (QFileInfo(name).isFile())
            OpenDocumentFile(name);
    }
    statusBar()->clearMessage();
}

bool TfrmMain::OpenDocumentFile(const QString &fileName)
{
    return m_mdi->OpenDocument(fileName);
}

void TfrmMain::InstanceMessage(const QStringList &arguments)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    for (const QString &arg : arguments) {
        if (QFileInfo(arg).isFile())
            OpenDocumentFile(QFileInfo(arg).absoluteFilePath());
    }
}

// --- commands -------------------------------------------------------------------------------------

void TfrmMain::mnuFileSaveClick()
{
    TKVDocument *doc = m_mdi->ActiveDocument();
    if (doc && !doc->FileName.isEmpty() && doc->SaveToFile(doc->FileName)) {
        doc->Modified = false;
        m_mdi->SwitchToDocument(m_mdi->ActiveIndex());
    }
}

void TfrmMain::mnuFileCloseClick()
{
    m_mdi->CloseActiveDocument();
}

void TfrmMain::mnuFileCloseAllClick()
{
    m_mdi->CloseAllDocuments();
    UpdateCommandStates();
}

void TfrmMain::mnuFileExitClick()
{
    close();
}

void TfrmMain::wheelEvent(QWheelEvent *event)
{
    const int notches = m_wheel.Add(event->angleDelta().y());
    QWidget *target = QApplication::focusWidget();
    while (target && !qobject_cast<QAbstractScrollArea *>(target))
        target = target->parentWidget();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(target)) {
        const int lines = std::abs(notches) * QApplication::wheelScrollLines();
        for (int i = 0; i < lines; ++i)
            area->verticalScrollBar()->triggerAction(notches > 0 ? QAbstractSlider::SliderSingleStepSub
                                                                 : QAbstractSlider::SliderSingleStepAdd);
    }
    event->accept();
}

// --- closing --------------------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    const bool recording = KorvexOptions && KorvexOptions->ReopenFiles();
    QStringList closed;
    guarded("Close documents", [&] { m_mdi->CloseAllDocuments(&closed); });
    if (recording) {
        // The documents open at the close, in tab order; those before a cancelled one are closed.
        guarded("FilestoReopen", [&] {
            QString list;
            for (const QString &name : closed)
                list += name + u',';
            KorvexOptions->SetFilestoReopen(list);
        });
    }
    if (m_mdi->DocumentCount() > 0 || !m_started) {
        // A save question was cancelled, or the start-up has not finished: the window stays.
        m_closing = false;
        UpdateCommandStates();
        event->ignore();
        return;
    }
    hide();
    guarded("SaveWindowPosition", [&] { SaveWindowPosition(); });
    m_started = false;
    guarded("Crash flag", [&] {
        if (KorvexOptions)
            KorvexOptions->SetKorvexCrashed(false);
    });
    event->accept();
}

void TfrmMain::SetStatusPanelText(const QString &text)
{
    statusBar()->showMessage(text);
    statusBar()->repaint();
}

void TfrmMain::ShowCaretPosition(int column, int line)
{
    m_caretPanel->setText(u"%1 : %2"_s.arg(column + 1).arg(line + 1));
}

void TfrmMain::mnuHelpContentsClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>*"_s);
}

void TfrmMain::mnuHelpSearchClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNI>1*URL>Welcome To Korvex6.htm*"_s);
}

void TfrmMain::mnuHelpOverviewClick()
{
    ShowHelpTopic(HelpRegistryPrefix() + u"SNC>1*URL>readme.htm*"_s);
}

int TfrmMain::DocumentCount() const
{
    return m_mdi ? m_mdi->DocumentCount() : 0;
}

QString TfrmMain::ActiveText() const
{
    const TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
    return doc ? doc->GetText() : QString();
}

int TfrmMain::SelStart() const
{
    return int(m_editor->GetStart());
}

int TfrmMain::SelLength() const
{
    return int(m_editor->GetLength());
}

void TfrmMain::Select(int start, int length)
{
    m_editor->SetRange(start, qsizetype(start) + length);
}

QString TfrmMain::ActiveFileName() const
{
    const TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
    return doc && !doc->Untitled ? doc->FileName : QString();
}

void TfrmMain::OpenDownloadPage(const QString &)
{
    // The maker's download page arrives with the web-link commands.
}
