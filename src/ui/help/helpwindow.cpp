/*
 * Shows the program's HTML help in one window, with a contents tree on the left and a topic pane
 * on the right. The tree is built from toc.htm, and each topic entry carries its page's file name,
 * which ShowTopic checks and opens. Page changes, whether from the tree, a link or the back and
 * forward buttons, end in SourceChanged, which brings m_topic, the window title and the tree
 * selection in line. The rest of the program gets here through the viewer that InstallHelpWindow
 * registers, and the window is made at the first request.
 */
#include "ui/help/helpwindow.h"

#include "core/insidefolder.h"
#include "core/wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"Korvex6 Help"_s;

// The help's files are read as every file from outside is: opened without blocking, a regular file
// only, never more than memory holds.
QString readText(const QString &fileName)
{
    const TOpenedFile file = OpenRegularFile(fileName);
    QByteArray bytes;
    // The limit is 4 << 20 = 4194304 bytes. A larger file gives the same empty text as one that
    // can not be opened, which leaves the contents tree empty.
    if (!file.IsOpen() || file.Size() > (4 << 20) || !file.ReadAll(bytes))
        return QString();
    return QString::fromUtf8(bytes);
}

// Topic names and error texts go into HTML pages. Escaping keeps a name such as "a<b" readable as
// text instead of starting a tag.
QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The topic pane. Its pages, and the pictures and pages they link to, are read as above; a page that
// can not be read shows why (too big for memory, no file) instead of being waited on or read whole.
class THelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    // A relative name is resolved against the page being shown, and only local files are read
    // here; other addresses go to the base class. An unreadable page is replaced by an error page,
    // while an unreadable picture or style sheet gives an empty value, so the page around it still
    // shows.
    QVariant loadResource(int type, const QUrl &name) override
    {
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        if (!url.isLocalFile())
            return QTextBrowser::loadResource(type, name);
        const QString file = url.toLocalFile();
        QByteArray bytes;
        QString error;
        if (kv::ReadWholeFile(file, bytes, &error))
            return bytes;
        if (type != QTextDocument::HtmlResource)
            return QVariant();
        return u"<h1>Page not read</h1><p>%1</p>"_s.arg(htmlEscaped(error));
    }
};

} // namespace

THelpWindow::THelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(u"frmHelp"_s);
    setWindowTitle(kTitle);
    // Page names are appended to this path without a separator, so it has to end in one.
    m_folder = HelpFolder();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *name, const QString &text, const QString &icon) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(QIcon::fromTheme(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    m_back = button("btnBack", u"&Back"_s, u"go-previous"_s);
    m_forward = button("btnForward", u"&Forward"_s, u"go-next"_s);
    QToolButton *home = button("btnContents", u"&Contents"_s, u"go-home"_s);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"splitHelp"_s);
    m_contents = new QTreeWidget(split);
    m_contents->setObjectName(u"tvContents"_s);
    m_contents->setHeaderHidden(true);
    m_contents->setRootIsDecorated(true);
    m_browser = new THelpBrowser(split);
    m_browser->setObjectName(u"htmTopic"_s);
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(true);
    split->addWidget(m_contents);
    split->addWidget(m_browser);
    // Index 1 is the topic pane: it takes the extra width when the window grows, while the
    // contents start at 230 pixels.
    split->setStretchFactor(1, 1);
    split->setSizes({230, 620});
    layout->addWidget(split, 1);

    // Both buttons start disabled, as there is no history yet; the browser's availability signals
    // switch them from then on.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(home, &QToolButton::clicked, this, &THelpWindow::ShowContents);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &THelpWindow::SourceChanged);
    connect(m_contents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        const QString topic = item->data(0, Qt::UserRole).toString();
        if (!topic.isEmpty())
            ShowTopic(topic);
    });
    // Section headings carry no topic and are ignored. A click on the topic already shown does
    // nothing, whereas activating it above opens it again.
    connect(m_contents, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        const QString topic = item->data(0, Qt::UserRole).toString();
        if (!topic.isEmpty() && topic != m_topic)
            ShowTopic(topic);
    });

    LoadContents();
    resize(880, 600);
}

void THelpWindow::LoadContents()
{
    // The contents page lists sections (<h2>) and their topics (links), in order.
    m_contents->clear();
    const QString toc = readText(m_folder + u"toc.htm"_s);
    // Group 1 is a section title, group 2 a link's page and group 3 its caption. A link with "#"
    // in its address does not match, so places inside a page get no entry.
    static const QRegularExpression part(uR"re(<h2[^>]*>(.*?)</h2>|<a\s+href="([^"#]+)"[^>]*>(.*?)</a>)re"_s,
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    QTreeWidgetItem *section = nullptr;
    for (auto it = part.globalMatch(toc); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            section = new QTreeWidgetItem(m_contents, {m.captured(1).trimmed()});
            continue;
        }
        // Links before the first heading become top-level entries.
        auto *item = section ? new QTreeWidgetItem(section, {m.captured(3).trimmed()})
                             : new QTreeWidgetItem(m_contents, {m.captured(3).trimmed()});
        // Decoded to the plain file name, "my%20page.htm" becoming "my page.htm", because
        // ShowTopic looks for that file and SelectContentsItem compares with it.
        item->setData(0, Qt::UserRole, QUrl::fromPercentEncoding(m.captured(2).toUtf8()));
    }
    m_contents->expandAll();
}

void THelpWindow::ShowTopic(const QString &topic)
{
    const QString file = m_folder + topic;
    // Only pages of the help folder: a topic name never leaves it.
    if (topic.contains(u'/') || topic.contains(u'\\') || !QFileInfo(file).isFile()) {
        // Without this, a click on the previously shown topic would count as already open and
        // leave the message standing.
        m_topic.clear();
        m_browser->setHtml(u"<h1>Topic not found</h1><p>The help has no page named \"%1\". "
                           "Choose a topic from the contents on the left.</p>"_s.arg(htmlEscaped(topic)));
        setWindowTitle(kTitle);
        m_contents->clearSelection();
        return;
    }
    m_browser->setSource(QUrl::fromLocalFile(file));
    // Called directly as well as through the signal; a second run is harmless, since everything is
    // worked out anew from the address and the loaded page.
    SourceChanged(m_browser->source());
}

void THelpWindow::ShowContents()
{
    ShowTopic(u"index.htm"_s);
}

void THelpWindow::SourceChanged(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    // Only pages directly in the help folder count as topics, not those in subfolders. Both paths
    // are cleaned first, so differences such as a doubled slash do not matter.
    const bool inHelp = url.isLocalFile() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(m_folder).absolutePath());
    m_topic = inHelp ? info.fileName() : QString();
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? kTitle : kTitle + u" - "_s + title);
    SelectContentsItem(m_topic);
}

// Selects the first entry for the topic. Setting the current item raises neither the clicked nor
// the activated signal, so this does not lead back into ShowTopic.
void THelpWindow::SelectContentsItem(const QString &topic)
{
    m_contents->clearSelection();
    for (QTreeWidgetItemIterator it(m_contents); *it; ++it) {
        if ((*it)->data(0, Qt::UserRole).toString() == topic) {
            m_contents->setCurrentItem(*it);
            m_contents->scrollToItem(*it);
            return;
        }
    }
}

namespace kv::ui {
namespace {

// Becomes null by itself when the window is destroyed, so the next request makes a new one.
QPointer<THelpWindow> g_window;

THelpWindow *ensureWindow()
{
    if (!g_window)
        g_window = new THelpWindow;
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

// Each request brings the window to the front before changing its page.
class HelpWindowViewer : public IHelpViewer {
public:
    void ShowContents() override { ensureWindow()->ShowContents(); }
    void ShowTopic(const QString &topic) override { ensureWindow()->ShowTopic(topic); }
};

} // namespace

void InstallHelpWindow()
{
    // Static, so the address handed over stays valid after this function returns.
    static HelpWindowViewer viewer;
    SetHelpViewer(&viewer);
}

// Null until help is first asked for; unlike ensureWindow, this never creates the window.
THelpWindow *helpWindow()
{
    return g_window;
}

} // namespace kv::ui
