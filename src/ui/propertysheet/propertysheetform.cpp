/*
 * Puts the property sheet above a help pane and carries the sheet's events to the property source,
 * the document and that pane. A row chosen in the sheet is selected in the document and leaves a
 * help request in m_help; a short timer turns it into a page, which a worker thread reads and lays
 * out and PageRead shows. SetSource exchanges the source behind the sheet and keeps its state for
 * the next one. A worker gets its file and settings at the start and answers by a queued signal,
 * so the form's fields stay with the interface thread.
 */
#include "ui/propertysheet/propertysheetform.h"

#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/wholefile.h"
#include "platform/programfolder.h"
#include "ui/help/filelink.h"
#include "ui/preview/webviewer.h"
#include "ui/widgets/colourpicker.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::propertysheet;

namespace {

const QString kPanelKey = u"Config\\Resource\\Pexor\\tpnlPSheet"_s;
constexpr int kDefaultPosition = 100;

const QString kHtmlFilter =
    u"HTML Files (*.htm, *.html, *.shtml)|*.html;*.htm;*.shtml|Korvex Template (*.tpl)|*.tpl|CSS Files (*.css)|*.css|"
    "JavaScript Files (*.jss, *.js)|*.jss;*.js|VBScript Files (*.vbs)|*.vbs|ASP Files (*.asp)|*.asp|"
    "Cold Fusion Markup Files (*.cfm)|*.cfm|Text Files (*.txt)|*.txt|All Files (*.*)|*.*"_s;

int readPosition()
{
    TKorvexReg reg;
    int position = kDefaultPosition;
    if (OpenProductKey(reg, kPanelKey, false)) {
        position = ReadSettingInteger(reg, u"Position"_s, kDefaultPosition);
        CloseProductKey(reg);
    }
    return position;
}

void writePosition(int position)
{
    try {
        TKorvexReg reg;
        if (OpenProductKey(reg, kPanelKey, true)) {
            reg.WriteInteger(u"Position"_s, position);
            CloseProductKey(reg);
        }
    } catch (const std::exception &) {
    }
}

// Runs one step and turns a std::exception into a warning, so that the steps after it still run
// and nothing is thrown through Qt's event handling, which does not support it.
template <typename F>
void swallowed(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("Property sheet: %s", e.what());
    }
}

} // namespace

// ----- the help thread -------------------------------------------------------------------------------

TPexorHelpThread::TPexorHelpThread(const QString &file, const TPageSettings &settings)
    : m_file(file), m_settings(settings)
{
    // The object has no parent and frees itself when the run ends, which is why the form keeps
    // only guarded pointers to its threads.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

// On either failure the run ends without PageRead; finished still follows, so the form's count of
// running threads comes down in each case.
void TPexorHelpThread::run()
{
    // Below the interface thread: on a busy machine the threads of one program share its turns, and
    // reading a large page must not take the interface's (refused without the right: stays normal).
    (void)setpriority(PRIO_PROCESS, id_t(gettid()), 10);
    // Opened without blocking, a regular file only, refused when memory can not hold it.
    QByteArray text;
    QString error;
    if (!kv::ReadWholeFile(m_file, text, &error)) {
        qWarning("Property sheet: %s", qPrintable(error));
        return;
    }
    std::shared_ptr<TPreparedPage> page;
    try {
        page = TWebPexor::PreparePage(m_file, text, m_settings);
    } catch (const std::exception &e) {
        qWarning("Property sheet: %s", e.what());
        return;
    }
    // Shared ownership keeps the page alive in the queued call, whether this thread object is gone
    // by then or not.
    Q_EMIT PageRead(m_file, page);
}

// ----- the form --------------------------------------------------------------------------------------

std::function<bool(QWidget *, qint32 *)> TfrmPropertySheet::RunPicker;
// When set, this runs in place of ChooseFileLink, as RunPicker does for PickColour; the last
// argument, the folder, can come back changed.
std::function<QString(QWidget *, const QString &, const QString &, QString &)> TfrmPropertySheet::RunChooseFile;

TfrmPropertySheet::TfrmPropertySheet(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"frmPropertySheet"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitProperty = new QSplitter(Qt::Vertical, this);
    splitProperty->setObjectName(u"splitProperty"_s);
    splitProperty->setChildrenCollapsible(false);
    layout->addWidget(splitProperty);
    propSheet = new TGenericPropertySheet(splitProperty);
    propSheet->setProperty("helpContext", 672);
    propSheet->hide(); // until the form is shown
    PexorHelp = new TWebPexor(splitProperty);
    PexorHelp->setObjectName(u"PexorHelp"_s);
    splitProperty->addWidget(propSheet);
    splitProperty->addWidget(PexorHelp);
    splitProperty->setStretchFactor(0, 0);
    splitProperty->setStretchFactor(1, 1);
    timHelp = new QTimer(this);
    timHelp->setObjectName(u"timHelp"_s);
    timHelp->setSingleShot(true);
    // Restarted by each request, so of several made in one go only the last asks for a page.
    timHelp->setInterval(1);
    connect(timHelp, &QTimer::timeout, this, &TfrmPropertySheet::HelpTimer);

    // The help pane.
    swallowed([&] {
        PexorHelp->SetDefFontName(u"Tahoma"_s);
        PexorHelp->SetDefFontSize(8);
        PexorHelp->SetViewImages(true);
        PexorHelp->SetHistoryMaxCount(10);
        PexorHelp->show();
        popHelp = new QMenu(this);
        popHelp->setObjectName(u"popHelp"_s);
        popHelp->addAction(u"&Back"_s, this, [this] {
            // History index 0 is the newest page, so Back counts up and Forward down; with three
            // pages kept, Back stops at 2.
            if (PexorHelp->HistoryIndex() < PexorHelp->HistoryCount() - 1)
                PexorHelp->SetHistoryIndex(PexorHelp->HistoryIndex() + 1);
        })->setObjectName(u"mnuHelpBack"_s);
        popHelp->addAction(u"&Foward"_s, this, [this] {
            if (PexorHelp->HistoryIndex() > 0)
                PexorHelp->SetHistoryIndex(PexorHelp->HistoryIndex() - 1);
        })->setObjectName(u"mnuHelpForward"_s);
        popHelp->addSeparator();
        popHelp->addAction(u"&Preview"_s, this, [this] {
            const QString file = PexorHelp->GetCurrentFile();
            if (!file.isEmpty())
                ShowInExternalBrowser(QUrl::fromLocalFile(file).toString());
        })->setObjectName(u"mnuHelpPreview"_s);
        PexorHelp->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(PexorHelp, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { ShowHelpMenu(PexorHelp->mapToGlobal(at)); });
        const QString index = HelpPageFile(u"Index"_s);
        if (QFileInfo::exists(index)) {
            // Set before the thread starts, because PageRead drops a page whose file is not
            // LastFile.
            m_help.LastFile = index;
            StartHelpThread(index);
        }
    });

    // The sheet.
    propSheet->OnSelectionChanged = [this](const QString &row) { SheetSelectionChanged(row); };
    propSheet->OnContextMenuRequest = [this](QPoint global) { SheetContextMenu(global); };
    propSheet->OnHelpStateChanged = [this](bool on) { HelpStateChanged(on); };
    propSheet->OnRequestMoreColor = [this] { RequestMoreColour(); };
    propSheet->OnRequestMoreURL = [this] { RequestMoreURL(); };
    std::unique_ptr<TKorvexOptions> own;
    const bool help = CurrentOptions(own).PropertySheetHelp();
    propSheet->SetShowHelp(help);
    // SetShowHelp calls back only on a change, and the sheet starts with help on: a stored on
    // would leave this form's side undone, so the state is applied here in both cases.
    if (!propSheet->HelpState())
        HelpStateChanged(false);
    else
        HelpStateChanged(true);
    connect(splitProperty, &QSplitter::splitterMoved, this, [this](int position, int) {
        // The position is the height of the sheet above the handle; it is stored only while the
        // help pane is on.
        if (m_helpOn && position > propSheet->minimumSizeHint().height())
            writePosition(position);
    });
    propSheet->show();
}

TfrmPropertySheet::~TfrmPropertySheet()
{
    if (m_source)
        m_source->Attach(nullptr);
    // A thread still laying out a page measures text with the application's fonts: it is waited for,
    // or it would go on after the application (and its fonts) are gone at the program's end. What
    // it sends no longer reaches this form.
    for (const QPointer<TPexorHelpThread> &thread : std::as_const(m_threads)) {
        if (thread)
            thread->wait();
    }
}

QString TfrmPropertySheet::LayoutFile(bool css)
{
    return kv::userFolder() + (css ? u"csspsheet.dat"_s : u"htmlpsheet.dat"_s);
}

QString TfrmPropertySheet::HelpPageFile(const QString &tag)
{
    // Tags come in as the caption writes them, while the page files are named in lower case: IMG
    // gives htmlhelp/img.html.
    return kv::programFile(u"htmlhelp/"_s + tag.toLower() + u".html"_s);
}

QString TfrmPropertySheet::HelpAnchor(const QString &attribute)
{
    // Names beginning with on, such as onclick, share one anchor; ALIGN is passed through as it
    // is.
    if (attribute.left(2).compare(u"on"_s, Qt::CaseInsensitive) == 0)
        return u"scripting_events"_s;
    return attribute;
}

// The old source is saved and detached before the new one is loaded and attached, so the sheet
// never has two. A caret at rest can bring a new source each time, and the state held in memory
// lets it take up where the former one stopped. The layout goes to its file only when no source
// follows.
void TfrmPropertySheet::SetSource(std::unique_ptr<IPropertySource> source, bool css)
{
    if (!m_source && !source)
        return;
    QByteArray &state = css ? m_cssState : m_htmlState;
    // The layout of the kind is read once a run.
    if (source && !(css ? m_cssLayoutLoaded : m_htmlLayoutLoaded)) {
        (css ? m_cssLayoutLoaded : m_htmlLayoutLoaded) = true;
        // The flag is set before the attempt, so a missing or unreadable file is not tried again
        // with every new source.
        const QString file = kv::programFile(css ? u"csspsheet.dat"_s : u"htmlpsheet.dat"_s);
        if (QFileInfo::exists(file))
            swallowed([&] { source->LoadLayout(file); });
    }
    if (m_source) {
        swallowed([&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            m_source->SaveState(buffer);
            state = buffer.data();
        });
        m_source->Attach(nullptr);
        if (!source)
            swallowed([&] { m_source->SaveLayout(LayoutFile(css)); });
    }
    m_source = std::move(source);
    m_sourceCss = css;
    if (m_source) {
        // The state goes in before Attach, so the source has it when it first meets the sheet.
        if (!state.isEmpty())
            swallowed([&] {
                QBuffer buffer(&state);
                buffer.open(QIODevice::ReadOnly);
                m_source->LoadState(buffer);
            });
        m_source->Attach(propSheet);
    }
    // Asked for after Attach, when the sheet's caption can be that of the new element; no
    // attribute means its page without an anchor.
    QueueHelpRequest(QString());
}

void TfrmPropertySheet::ClearSource()
{
    // m_sourceCss names the kind of the source that leaves, so its state and layout are saved
    // under that kind.
    SetSource(nullptr, m_sourceCss);
    propSheet->ClearRows();
}

void TfrmPropertySheet::RefreshForActiveDocument()
{
    ClearSource();
    if (AttachActiveDocument)
        AttachActiveDocument();
}

void TfrmPropertySheet::SheetSelectionChanged(const QString &row)
{
    if (row.isEmpty())
        return;
    if (m_source) {
        qsizetype start = 0, end = 0, elementStart = 0, elementEnd = 0;
        m_source->GetRanges(row, start, end, elementStart, elementEnd);
        // Both zero stands for an attribute with no range of its own; the whole element is
        // selected then. An element from 40 to 95 is passed on as start 40, length 55.
        if (start == 0 && end == 0) {
            start = elementStart;
            end = elementEnd;
        }
        if (SelectInDocument)
            swallowed([&] { SelectInDocument(start, end - start); });
    }
    QueueHelpRequest(row);
}

void TfrmPropertySheet::QueueHelpRequest(const QString &attribute)
{
    timHelp->stop();
    const QString text = propSheet->FocusedRowText();
    // Cuts the tag from between the angle brackets of the caption: with brackets at 0 and 4, three
    // characters from 1 are taken, as in IMG. Without both brackets the tag is empty, and
    // HelpTimer then leaves the pane as it is.
    const qsizetype lt = text.indexOf(u'<');
    const qsizetype gt = lt < 0 ? -1 : text.indexOf(u'>', lt + 1);
    m_help.Tag = gt < 0 ? QString() : text.mid(lt + 1, gt - lt - 1);
    m_help.Attribute = attribute;
    if (m_helpOn && !PexorHelp->isHidden())
        timHelp->start();
}

void TfrmPropertySheet::ShowTagHelp(const QString &tag, const QString &attribute)
{
    m_help.Tag = tag;
    m_help.Attribute = attribute;
    HelpTimer();
}

void TfrmPropertySheet::HelpTimer()
{
    timHelp->stop();
    swallowed([&] {
        if (m_help.Tag.isEmpty())
            return;
        const QString file = HelpPageFile(m_help.Tag);
        if (!QFileInfo::exists(file))
            return;
        const QString anchor = m_help.Attribute.isEmpty() ? QString() : HelpAnchor(m_help.Attribute);
        // LastFile is the page last asked for, perhaps still on its way. A new file starts a
        // thread and leaves the anchor for PageRead; the same file still loading only gets its
        // anchor replaced, and a page already shown is scrolled.
        if (file != m_help.LastFile) {
            m_help.PendingAnchor = anchor;
            m_help.LastFile = file;
            StartHelpThread(file);
            return;
        }
        if (HelpLoading())
            m_help.PendingAnchor = anchor;
        else if (!anchor.isEmpty())
            PexorHelp->ScrollToAnchor(anchor);
    });
}

void TfrmPropertySheet::PageRead(const QString &file, const std::shared_ptr<TPreparedPage> &page)
{
    // A later request already asked for another page.
    if (file != m_help.LastFile)
        return;
    swallowed([&] {
        PexorHelp->ShowPrepared(page);
        if (!m_help.PendingAnchor.isEmpty())
            PexorHelp->ScrollToAnchor(m_help.PendingAnchor);
    });
    m_help.PendingAnchor.clear();
    Q_EMIT HelpPageShown(file);
}

void TfrmPropertySheet::StartHelpThread(const QString &file)
{
    // The settings are read here, in the interface thread, so that the worker need not ask the
    // pane.
    auto *thread = new TPexorHelpThread(file, PexorHelp->PageSettings());
    // Both reach the form in the order they were sent: the page first, then the end.
    connect(thread, &TPexorHelpThread::PageRead, this, &TfrmPropertySheet::PageRead, Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, [this] { --m_threadsRunning; }, Qt::QueuedConnection);
    ++m_threadsRunning;
    m_threads.removeAll(nullptr);
    m_threads.append(thread);
    thread->start();
}

bool TfrmPropertySheet::HelpLoading() const { return m_threadsRunning > 0 || PexorHelp->Processing(); }

void TfrmPropertySheet::WaitForHelpLoad()
{
    // The form can be freed while events get their turn (its owner closed): the wait ends.
    const QPointer<TfrmPropertySheet> self(this);
    while (self && HelpLoading()) {
        QThread::yieldCurrentThread();
        // The events must run here: the count of threads comes down through a queued call, so a
        // wait without them would never end.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void TfrmPropertySheet::SetHelpSplitting(bool on) { PexorHelp->SetDelayedPaint(on); }

void TfrmPropertySheet::closeEvent(QCloseEvent *event)
{
    const QPointer<TfrmPropertySheet> self(this);
    WaitForHelpLoad();
    if (!self)
        return;
    QWidget::closeEvent(event);
}

void TfrmPropertySheet::SheetContextMenu(QPoint global)
{
    // One menu at a time, made anew each time and gone when it closes.
    if (auto *old = findChild<QMenu *>(u"popPropertySheet"_s, Qt::FindDirectChildrenOnly))
        delete old;
    auto *menu = new QMenu(this);
    menu->setObjectName(u"popPropertySheet"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet takes the numbers 1 to 3 and the source goes on from 4, so a number alone tells
    // the owner; 0, read from an action without data, belongs to nobody.
    m_sheetRange = propSheet->FillCommandMenu(menu, 1);
    m_sourceRange = {};
    if (m_source) {
        QAction *separator = menu->addSeparator();
        m_sourceRange = m_source->FillCommandMenu(menu, m_sheetRange.Last + 1);
        if (m_sourceRange.Last < m_sourceRange.First)
            menu->removeAction(separator);
    }
    // Each item asks its owner for its state as the menu opens.
    auto *radios = new QActionGroup(menu);
    radios->setExclusive(true);
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const int id = item->data().toInt();
        quint32 state = 0;
        if (m_sheetRange.Contains(id))
            state = propSheet->CommandState(id);
        else if (m_source && m_sourceRange.Contains(id))
            state = m_source->CommandState(id);
        item->setEnabled(state & CommandEnabled);
        if (state & CommandRadio) {
            item->setCheckable(true);
            item->setChecked(true);
            item->setActionGroup(radios);
        } else if (state & CommandChecked) {
            item->setCheckable(true);
            item->setChecked(true);
        }
    }
    // A chosen command runs at the owner of its number.
    connect(menu, &QMenu::triggered, this, [this](QAction *chosen) {
        // popup() returns at once, so this runs after the function has ended: the ranges are
        // members for that reason, and the source is tested again because it may be gone by now.
        const int id = chosen->data().toInt();
        if (m_sheetRange.Contains(id))
            propSheet->ExecuteCommand(id);
        else if (m_source && m_sourceRange.Contains(id))
            m_source->ExecuteCommand(id);
    });
    menu->popup(global);
}

void TfrmPropertySheet::ShowHelpMenu(QPoint global) { popHelp->popup(global); }

void TfrmPropertySheet::HelpStateChanged(bool on)
{
    m_helpOn = on;
    if (on) {
        PexorHelp->setMinimumHeight(20);
        PexorHelp->show();
        splitProperty->setHandleWidth(3);
        const int position = readPosition();
        // Leaves the help pane at least 20: a splitter 400 high with position 100 gives 100 and
        // 300, while one not laid out yet, with height 0, counts as 120 and gives 100 and 20.
        const int total = std::max(splitProperty->height(), position + 20);
        splitProperty->setSizes({position, std::max(20, total - position)});
    } else {
        timHelp->stop();
        PexorHelp->setMinimumHeight(0);
        PexorHelp->hide();
        splitProperty->setHandleWidth(0);
        splitProperty->setSizes({splitProperty->height(), 0});
    }
    swallowed([&] {
        if (KorvexOptions)
            KorvexOptions->SetPropertySheetHelp(on);
        else
            TKorvexOptions().SetPropertySheetHelp(on);
    });
}

void TfrmPropertySheet::RestoreSplitterPosition()
{
    // The constructor set the sizes before the form had its real height; the same step again puts
    // the stored position into effect.
    if (m_helpOn)
        HelpStateChanged(true);
}

void TfrmPropertySheet::RequestMoreColour()
{
    qint32 colour = 0;
    bool ok = false;
    swallowed([&] {
        // The value of the row, when it is a colour, is where the picker starts.
        const QString current = propSheet->Text().trimmed();
        QColor known(current);
        // Text that is no colour leaves 0 as the start, and PickColour is told so by its last
        // argument.
        if (known.isValid())
            colour = kv::colour::MakeColour(known.red(), known.green(), known.blue());
        ok = RunPicker ? RunPicker(this, &colour) : PickColour(this, &colour, known.isValid());
    });
    if (!ok)
        return;
    const QColor c = kv::colour::ToQColor(colour);
    // Two hex digits for each part, padded with 0: red 255, green 128, blue 0 becomes #FF8000.
    propSheet->SetText(u"#"_s + u"%1%2%3"_s.arg(c.red(), 2, 16, QChar(u'0'))
                                        .arg(c.green(), 2, 16, QChar(u'0'))
                                        .arg(c.blue(), 2, 16, QChar(u'0'))
                                        .toUpper());
    // The new value can differ in length, so its range is fetched and selected anew.
    SheetSelectionChanged(propSheet->FocusedRow());
}

void TfrmPropertySheet::RequestMoreURL()
{
    std::unique_ptr<TKorvexOptions> own;
    const TKorvexOptions &options = CurrentOptions(own);
    const QString document = ActiveDocumentFile ? ActiveDocumentFile() : QString();
    // The dialog starts in the folder of the active document; without a named one the options
    // choose between the last folder used and the document folder.
    QString folder = !document.isEmpty() ? QFileInfo(document).absolutePath()
                     : options.DlgCurrentDir()   ? options.LastHTMLDir()
                                                 : options.DocumentDirectory();
    QString link;
    swallowed([&] {
        link = RunChooseFile ? RunChooseFile(this, kHtmlFilter, propSheet->Text(), folder)
                             : ChooseFileLink(this, kHtmlFilter, propSheet->Text(), folder);
    });
    // No link, also after an exception: neither the row nor LastHTMLDir changes.
    if (link.isEmpty())
        return;
    propSheet->SetText(link);
    SheetSelectionChanged(propSheet->FocusedRow());
    swallowed([&] {
        if (KorvexOptions)
            KorvexOptions->SetLastHTMLDir(folder);
        else
            TKorvexOptions().SetLastHTMLDir(folder);
    });
}
