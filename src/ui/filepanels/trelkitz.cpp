/*
 * Keeps a menu of tools in step with the desktop entry files of one folder and starts them, with
 * the active document's path placed in their command line. A scan turns the files into a list and
 * menu items, tied together by the tool's name without regard to case. A click leads from
 * LaunchTool through ToolArguments, which expands and checks the command line, to Launch, which
 * finds the program and starts it, and then to FollowFile, which reports the document if the tool
 * changed it. The dialog and the panel work on the files alone: the folder watch sends a message,
 * and DirectoryChanged brings list and menu up to date.
 */
#include "ui/filepanels/trelkitz.h"

#include "ui/common/commandtable.h"
#include "ui/common/notices.h"

#include "automation/pluginlibrary.h"
#include "core/desktopentries.h"
#include "core/fileutils.h"
#include "core/insidefolder.h"
#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "platform/localname.h"
#include "platform/messages.h"
#include "shell/folderwatcher.h"
#include "shell/shellutils.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/shell/shelllist.h"
#include "ui/common/buttonhint.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCursor>
#include <QFrame>
#include <QStyle>
#include <QBoxLayout>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The message number handed to the watcher thread in the constructor; event() compares with the
// same constant, so the two must stay together.
constexpr unsigned kToolsChanged = 0x0400 + 120;
const QString kBuiltInDownloadPage = u"https://www.tolvane.example/korvex/trelkitz/"_s;
// Used both as the pattern of the folder scan and as the ending of a newly created file; if the
// two differed, a created tool would not appear in the menu.
const QString kToolExtension = u".desktop"_s;

// A web address, which the desktop's browser opens.
bool isAddress(const QString &target)
{
    // "https" contains "http" and so matches too; a plain path such as "/usr/bin/tool" has no
    // scheme and does not.
    return QUrl(target).scheme().contains(u"http"_s);
}

// The tokens a tool's parameters may hold. The closing word boundary keeps "$NAMES" and
// "$NAME_old" from being read as $NAME, while "$NAME.bak" still holds the token.
const QRegularExpression &toolToken()
{
    static const QRegularExpression token(u"\\$(NAME|SAVE|CLOSEALL)\\b"_s);
    return token;
}

// What a file holds, to tell later whether a tool changed it; empty for a file that can not be read.
QByteArray contentDigest(const QString &file)
{
    // Opened without blocking (a pipe is never waited on) and hashed a piece at a time, whatever its
    // size.
    const TOpenedFile f = OpenRegularFile(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = f.CopyTo([&hash](const char *data, qsizetype size) {
        hash.addData(QByteArrayView(data, size));
        return true;
    });
    // An empty file that can be read still gives a digest of 32 bytes, so it stays distinct from
    // an unreadable one.
    return read ? hash.result() : QByteArray();
}

// A process's pidfd, readable once the process has ended; closed with the notifier.
class TProcessEndNotifier : public QSocketNotifier {
public:
    TProcessEndNotifier(int fd, QObject *parent) : QSocketNotifier(fd, QSocketNotifier::Read, parent) {}
    ~TProcessEndNotifier() override { ::close(int(socket())); }
};

// Answers true as well when the process has no readable entry under /proc or the line has no
// closing bracket: the caller then takes the process as ended instead of polling on.
bool isZombie(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')'); // after the command name, which may hold anything
    // The state letter stands two places after the last bracket. In "812 (my) tool) Z 1" the last
    // ")" is the one after "tool", and the letter read is Z.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Runs `ended` once, on the main thread, after the process has ended: through a pidfd where the
// kernel gives one, else by looking every quarter second. Nothing runs once `context` is gone.
void whenProcessEnds(qint64 pid, QObject *context, const std::function<void()> &ended)
{
#ifdef SYS_pidfd_open
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    const int fd = -1;
    // Without the system call errno could still hold ESRCH from some earlier failure, and the test
    // below would report a running process as ended. ENOSYS leads to the timer instead.
    errno = ENOSYS;
#endif
    if (fd >= 0) {
        auto *notifier = new TProcessEndNotifier(fd, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, ended] {
            // A pidfd stays readable once its process has ended, so the notifier would fire again
            // until it is deleted. It is switched off first, and deleted later because its own
            // signal is still being delivered.
            notifier->setEnabled(false);
            notifier->deleteLater();
            ended();
        });
        return;
    }
    // The process was gone before it could be watched. The zero timer still runs `ended` from the
    // event loop, so a caller never sees it run inside this call.
    if (errno == ESRCH) {
        QTimer::singleShot(0, context, ended);
        return;
    }
    auto *timer = new QTimer(context);
    timer->setInterval(250);
    // Signal 0 sends nothing and just tests for the process. EPERM means it exists but may not be
    // signalled, so the wait goes on; another error means it is gone.
    QObject::connect(timer, &QTimer::timeout, context, [timer, pid, ended] {
        // Gone, or ended and not yet reaped (a zombie) by whoever took it over.
        if (::kill(pid_t(pid), 0) != 0 ? errno == EPERM : !isZombie(pid))
            return;
        timer->stop();
        timer->deleteLater();
        ended();
    });
    timer->start();
}

QString startFailure(const QString &tool, const QString &why)
{
    return u"The Trelkit \"%1\" could not start: %2"_s.arg(tool, why);
}

// Why a tool whose command line would make a name part of a command line does not start, with
// the form that works: the document as an argument of its own, which a shell line reads as "$1".
// The examples are written as a desktop entry's file holds them: inside double quotes a backslash
// goes before " and $, and the value's own escapes write that backslash twice.
QString refusal(const QString &tool, bool inParameters, const QString &code, const QString &argument)
{
    const QString where = inParameters ? u"parameters (Comment)"_s : u"command line (Exec)"_s;
    // An empty code stands for the second kind of refusal, where a whole argument made from the
    // document's name is what the shell would run. Otherwise the code and the quoted text around
    // it are named.
    const QString what = code.isEmpty()
                             ? u"its %1 gives the document's name to a shell as the commands it runs"_s.arg(where)
                             : u"its %1 puts %2 inside the quoted text \"%3\""_s.arg(where, code, argument);
    const QString example = inParameters ? u"Exec=/bin/sh\nComment=-c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh $NAME"_s
                                         : u"Exec=sh -c \"echo \\\\\"\\\\$1\\\\\" >> \\\\\"\\\\$HOME/log\\\\\"\" sh %f"_s;
    // All three values go in with one call of arg, which replaces the markers in a single pass. A
    // "%1" in a tool's name or the "%f" of the example is therefore left as it is; chained calls
    // could replace them.
    return u"The Trelkit \"%1\" was not started: %2. A document's name would become part of a command "
           "line there, and a name can hold commands of its own.\n\nGive the document as an argument of its "
           "own and use it from there; a shell line reads it as \"$1\":\n\n%3"_s.arg(tool, what, example);
}

// The document's path as a tool gets it: absolute, so that it never reads as an option.
QString documentArgument(const QString &document)
{
    // A document "-n" in /work becomes "/work/-n". An empty name stays empty, which the callers
    // read as "no document".
    return document.isEmpty() ? QString() : QFileInfo(document).absoluteFilePath();
}
} // namespace

// Expands the tool's own argument line. Without a document the lists of files and addresses stay
// empty, while the tool's name, file and icon are there for their codes in either case.
kv::ExecExpansion ExpandFieldCodes(const TTrelkit &tool, const QString &document)
{
    kv::FieldCodeValues values{{}, {}, tool.Name, tool.File, tool.Icon};
    if (!document.isEmpty()) {
        values.files = QStringList{document};
        values.addresses = QStringList{QString::fromUtf8(QUrl::fromLocalFile(document).toEncoded())};
    }
    return kv::expandExecLine(tool.Arguments, kv::fieldCodeReader(values));
}

// Looks for the tokens in the raw text, before it is split into arguments. A token that occurs
// twice sets its flag once: "$SAVE $NAME $NAME" gives Save and Name.
TToolTokens ToolTokensOf(const QString &parameters)
{
    TToolTokens tokens;
    for (auto it = toolToken().globalMatch(parameters); it.hasNext();) {
        const QString name = it.next().captured(1);
        tokens.Name |= name == u"NAME"_s;
        tokens.Save |= name == u"SAVE"_s;
        tokens.CloseOthers |= name == u"CLOSEALL"_s;
    }
    return tokens;
}

// Expands the parameters with the $ tokens in the place of field codes. The callback is asked
// about one position in a word and answers how many characters the token there takes, or 0 when
// none starts there.
kv::ExecExpansion ExpandParameters(const QString &parameters, const QString &document)
{
    return kv::expandExecLine(parameters, [&document](const QString &word, qsizetype at, kv::ExecCodeValue &value) {
        // Anchored at the offset, so that a token further along in the word is not taken for one
        // at this position.
        const QRegularExpressionMatch m =
            toolToken().match(word, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return qsizetype(0);
        if (m.captured(1) == u"NAME"_s) {
            // Two forms of the same value: a list for a word that is just $NAME, and plain text
            // for a token inside a longer word such as "--file=$NAME". Without a document the list
            // and the text are both empty.
            value.alone = document.isEmpty() ? QStringList() : QStringList{document};
            value.inWord = document;
            value.placesFiles = true;
        } else {
            value.givesText = false; // $SAVE and $CLOSEALL only ask for something
        }
        return m.capturedLength();
    });
}

// Replaces %NAME% by the environment variable: with BASE set to /opt, "%BASE%/bin" becomes
// "/opt/bin". A name that is not set keeps its percent signs, and one set to nothing leaves
// nothing. Replaced text is not searched again, so a value that holds percent signs stays as it
// is.
QString ExpandEnvironmentStrings(const QString &text)
{
    static const QRegularExpression reference(u"%([^%]+)%"_s);
    QString out;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        const QByteArray name = m.captured(1).toLocal8Bit();
        out += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData()) : m.captured(0);
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

// The name becomes a file name in the tools folder. A slash would place the file in another
// folder, "." and ".." are taken by the file system, and a null character would cut the name
// short.
bool IsValidToolName(const QString &name)
{
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && !name.contains(QChar(0));
}

// Reads one desktop entry into a tool. `tool` is written just when the answer is true; a name that
// is no file, or an entry that can not be resolved, leaves it untouched.
bool LoadTrelkit(const QString &file, TTrelkit &tool)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return false;
    TLinkData link;
    if (ResolveShellLink(info.absoluteFilePath(), link, false) != 0)
        return false;
    // Only the last ending is dropped: "my.tool.desktop" is shown as "my.tool".
    tool.Name = info.completeBaseName();
    tool.Target = link.PathName;
    tool.WorkingFolder = link.WorkingDirectory;
    // The entry's description carries the tool's parameters; CreateToolFile writes them to the
    // same field.
    tool.Parameters = link.Description;
    tool.Arguments = link.Arguments;
    tool.Icon = link.IconLocation;
    tool.File = info.absoluteFilePath();
    return true;
}

// --- the manager ------------------------------------------------------------------------------------

TTrelkitz::TTrelkitz(QMenuBar *menuBar, const QString &folder, int index, QObject *parent)
    : QObject(parent), m_folder(QDir(folder).absolutePath() + u'/')
{
    // The menu bar has its place (and its key) from the command table; the tools fill it.
    m_menu = menuBar ? menuBar->findChild<QMenu *>(u"mnuTrelkitz"_s) : nullptr;
    // Noted before a menu is made below, because the destructor has to tell a menu of the menu
    // bar, which it empties, from one made here, which it deletes.
    const bool placed = m_menu != nullptr;
    m_ownsMenu = !placed;
    if (!m_menu) {
        const TCommandDef *row = kv::ui::findCommand(u"mnuTrelkitz"_s);
        m_menu = new QMenu(row ? QString::fromUtf8(row->Caption) : u"  &Trelkitz"_s, menuBar);
        m_menu->setObjectName(u"mnuTrelkitz"_s);
    }
    // Its items are the user's tools, not commands of the table (a dynamic item).
    m_menu->menuAction()->setProperty("kvDynamicItem", true);
    if (menuBar && !placed) {
        const QList<QAction *> items = menuBar->actions();
        // An index outside the present items puts the menu at the end of the bar.
        if (index >= 0 && index < items.size())
            menuBar->insertMenu(items[index], m_menu);
        else
            menuBar->addMenu(m_menu);
    }
    // This item and the next carry no "kvTool" property. ActionOf and SortMenu go by that
    // property, so the two are neither removed with the tools nor sorted among them.
    QAction *create = m_menu->addAction(u"&Create Trelkitz ..."_s, this, &TTrelkitz::CreateTool);
    create->setObjectName(u"mnuCreateTrelkit"_s);
    QAction *download = m_menu->addAction(u"&Download Trelkitz ..."_s, this, [] { OpenDownloadPage(QString()); });
    download->setObjectName(u"mnuDownloadTrelkit"_s);
    DirectoryChanged();
    // The worker only reads the kernel's notifications; each batch reaches us queued.
    m_monitor = std::make_unique<TChangeHandlerThread>(this, kToolsChanged);
    int slot = 0;
    // The folder must exist before it can be watched, also when no tool has been created yet.
    QDir().mkpath(m_folder);
    m_monitor->AddWatch(m_folder,
                        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE, slot,
                        false);
}

TTrelkitz::~TTrelkitz()
{
    // The watcher goes first, while the object it sends its messages to is still whole.
    m_monitor.reset();
    if (m_ownsMenu)
        delete m_menu;
    else if (m_menu)
        m_menu->clear(); // the menu bar's place stays; the tools go with their manager
}

// Takes the watcher's message on the object's own thread. What changed is not looked at: any
// message leads to a full scan, so several changes reported together need no special care.
bool TTrelkitz::event(QEvent *event)
{
    if (MessageEvent *m = MessageEvent::From(event); m && m->Msg == kToolsChanged) {
        DirectoryChanged();
        m->Handled = true;
        return true;
    }
    return QObject::event(event);
}

// Reads the folder afresh, hidden files included, in no set order since SortMenu arranges the
// tools. A file that can not be loaded is left out, and DirectoryChanged then treats its tool as
// removed until a later scan can read it.
QList<TTrelkit> TTrelkitz::ScanFolder() const
{
    QList<TTrelkit> found;
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({u"*"_s + kToolExtension}, QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        TTrelkit tool;
        if (LoadTrelkit(JoinPath(dir.path(), name), tool))
            found << tool;
    }
    return found;
}

QAction *TTrelkitz::ActionOf(const QString &name) const
{
    if (!m_menu)
        return nullptr;
    // The property must also be there: a missing one reads as empty text, and a file named just
    // ".desktop" gives a tool with an empty name. Without the second test that name would match
    // "Create Trelkitz", and RemoveTools would delete that item.
    for (QAction *a : m_menu->actions())
        if (a->property("kvTool").toString().compare(name, Qt::CaseInsensitive) == 0 && a->property("kvTool").isValid())
            return a;
    return nullptr;
}

// Compares a fresh scan with the known tools by name and sorts the outcome into removed, added and
// kept. With A and B known and B and C found, A goes, C is added and B is read again in place, so
// its menu item stays. A file renamed just in upper and lower case counts as the same tool.
void TTrelkitz::DirectoryChanged()
{
    const QList<TTrelkit> scanned = ScanFolder();
    auto has = [](const QList<TTrelkit> &list, const QString &name) {
        return std::any_of(list.cbegin(), list.cend(),
                           [&](const TTrelkit &t) { return t.Name.compare(name, Qt::CaseInsensitive) == 0; });
    };
    QStringList removed;
    for (const TTrelkit &t : std::as_const(m_tools))
        if (!has(scanned, t.Name))
            removed << t.Name;
    QList<TTrelkit> added;
    for (const TTrelkit &t : scanned) {
        if (!has(m_tools, t.Name)) {
            added << t;
            continue;
        }
        // A tool whose file was rewritten is read again whole; its caption keeps the spelling it
        // was found with.
        for (TTrelkit &kept : m_tools)
            if (kept.Name.compare(t.Name, Qt::CaseInsensitive) == 0) {
                const QString caption = kept.Name;
                kept = t;
                kept.Name = caption;
            }
    }
    RemoveTools(removed);
    AddTools(added);
}

void TTrelkitz::RemoveTools(const QStringList &names)
{
    // Deleting an action also takes it out of the menu, and a name without an action gives a null
    // pointer, which delete accepts.
    for (const QString &name : names) {
        delete ActionOf(name);
        m_tools.removeIf([&](const TTrelkit &t) { return t.Name.compare(name, Qt::CaseInsensitive) == 0; });
    }
    // The separator stands only while there are tools below it; AddTools makes a new one when the
    // next tool comes. The pointer is cleared because that is what AddTools tests.
    if (m_tools.isEmpty() && m_separator) {
        delete m_separator;
        m_separator = nullptr;
    }
}

void TTrelkitz::AddTools(const QList<TTrelkit> &tools)
{
    if (tools.isEmpty() || !m_menu)
        return;
    if (!m_separator)
        m_separator = m_menu->addSeparator();
    for (const TTrelkit &tool : tools) {
        m_tools << tool;
        QAction *item = m_menu->addAction(tool.Name);
        item->setProperty("kvTool", tool.Name);
        // The item remembers the name and not the tool, so a click after the file was rewritten
        // starts the tool as it stands in m_tools by then.
        const QString name = tool.Name;
        connect(item, &QAction::triggered, this, [this, name] { LaunchTool(name); });
    }
    SortMenu();
}

void TTrelkitz::SortMenu()
{
    // The tools in name order, whatever order the folder lists them in.
    const auto before = [](const QString &a, const QString &b) {
        // Names that differ just in case are put in order by an exact comparison, so the list and
        // the menu come out in the same order on each sort.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(m_tools.begin(), m_tools.end(), [&](const TTrelkit &a, const TTrelkit &b) { return before(a.Name, b.Name); });
    QList<QAction *> items;
    for (QAction *a : m_menu->actions())
        if (a->property("kvTool").isValid())
            items << a;
    std::sort(items.begin(), items.end(), [&](QAction *a, QAction *b) {
        return before(a->property("kvTool").toString(), b->property("kvTool").toString());
    });
    // Taking an action out does not delete it. Adding the tools again one by one puts them at the
    // end in sorted order, below the separator and the two fixed items.
    for (QAction *a : std::as_const(items)) {
        m_menu->removeAction(a);
        m_menu->addAction(a);
    }
}

// Starts a tool from the menu in a fixed order: a trial expansion, closing the other documents,
// saving the current one, then the real expansion and the start. False from any step ends the
// launch there, and later steps do not run.
bool TTrelkitz::LaunchTool(const QString &name)
{
    const auto it = std::find_if(m_tools.cbegin(), m_tools.cend(),
                                 [&](const TTrelkit &t) { return t.Name.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_tools.cend())
        return false;
    // A copy: the questions below let events through, and the folder watch may change the list.
    const TTrelkit tool = *it;
    // Whether the tool may start does not hang on the document's name: it is known, with a stand-in
    // for the name, before anything is closed or saved.
    QStringList arguments;
    bool places = false;
    if (!ToolArguments(tool, u"/"_s, true, arguments, &places))
        return false;
    // A command line that places the document itself is the whole command, as the desktop runs
    // it; the description is then only that.
    const TToolTokens tokens = places ? TToolTokens() : ToolTokensOf(tool.Parameters);
    // Closing and saving may let events run that delete this manager. The guarded pointer is
    // looked at after each of them, before a member is touched again.
    const QPointer<TTrelkitz> self(this);
    if (tokens.CloseOthers && Documents.CloseOthers && !Documents.CloseOthers())
        return false;
    if (!self)
        return false;
    if (tokens.Save && Documents.SaveCurrent && !Documents.SaveCurrent())
        return false;
    if (!self)
        return false;
    // Asked for after the save, so that a document which got its name while being saved is passed
    // under that name.
    const QString document = documentArgument(Documents.CurrentFile ? Documents.CurrentFile() : QString());
    if (!ToolArguments(tool, document, true, arguments))
        return false;
    // The document goes along just when the command line or the parameters name it. With an empty
    // one Launch neither checks the name nor follows the file afterwards.
    return Launch(tool, arguments, places || tokens.Name ? document : QString());
}

// Starts a tool straight from its file, without looking it up in the menu's list. The parameters
// are left out, so $SAVE, $CLOSEALL and $NAME have no effect here; the document is passed only if
// the command line itself places it.
bool TTrelkitz::OpenToolFile(const QString &file)
{
    TTrelkit tool;
    if (!LoadTrelkit(file, tool))
        return false;
    const QString document = documentArgument(Documents.CurrentFile ? Documents.CurrentFile() : QString());
    QStringList arguments;
    bool places = false;
    if (!ToolArguments(tool, document, false, arguments, &places))
        return false;
    return Launch(tool, arguments, places ? document : QString());
}

// Builds the argument list and shows the reason itself when it answers false, so callers just
// stop. `arguments` may already be partly filled after a failure, whereas `placesDocument` is set
// on success alone.
bool TTrelkitz::ToolArguments(const TTrelkit &tool, const QString &document, bool withParameters,
                              QStringList &arguments, bool *placesDocument)
{
    // A line that leaves a quote open, or puts a code inside quoted text, starts nothing.
    const auto usable = [&tool](const kv::ExecExpansion &line, bool inParameters) {
        if (line.quoteOpen)
            MessageDlg(startFailure(tool.Name, inParameters ? u"its parameters (Comment) leave a quote open."_s
                                                            : u"its command line leaves a quote open."_s),
                       mtError, mbOK);
        else if (!line.ok())
            MessageDlg(refusal(tool.Name, inParameters, line.refusedCode, line.refusedArgument), mtError, mbOK);
        return line.ok();
    };
    const kv::ExecExpansion exec = ExpandFieldCodes(tool, document);
    if (!usable(exec, false))
        return false;
    arguments = exec.arguments;
    // Runs parallel to `arguments` and tells for each whether it came from a code. Both lists must
    // grow together, or the check below would look at the wrong argument.
    QList<bool> fromCode = exec.fromCode;
    // The parameters join in only when the command line has not placed the document already, so it
    // is not passed twice.
    if (withParameters && !exec.placesFiles) {
        const kv::ExecExpansion parameters = ExpandParameters(tool.Parameters, document);
        if (!usable(parameters, true))
            return false;
        arguments += parameters.arguments;
        fromCode += parameters.fromCode;
    }
    // A code's value handed to a shell as the commands it runs ("sh -c %f") runs as well.
    const qsizetype commands = kv::shellCommandArgument(ExpandEnvironmentStrings(tool.Target), arguments);
    if (commands >= 0 && fromCode.value(commands)) {
        // The index also tells where the argument came from: with one argument from the command
        // line, index 0 is that one and index 1 is the first of the parameters.
        MessageDlg(refusal(tool.Name, commands >= exec.arguments.size(), QString(), QString()), mtError, mbOK);
        return false;
    }
    if (placesDocument)
        *placesDocument = exec.placesFiles;
    return true;
}

// Starts the expanded command. Checks that can name the trouble exactly come before the start, and
// each failure shows its own message and answers false. An empty `document` means that the command
// does not use one.
bool TTrelkitz::Launch(const TTrelkit &tool, const QStringList &arguments, const QString &document)
{
    if (!document.isEmpty() && kv::NameMayBeAnotherFile(document)) {
        MessageDlg(startFailure(tool.Name, u"the name of the document %1 is not valid UTF-8, and the program would "
                                           "be given another file's name."_s
                                               .arg(kv::ShownLocalName(document))),
                   mtError, mbOK);
        return false;
    }
    // Kept beside `target`, which the search on PATH overwrites with an empty text when nothing is
    // found; the message still needs the name as it was given.
    const QString written = ExpandEnvironmentStrings(tool.Target);
    QString target = written;
    const QString folder = ExpandEnvironmentStrings(tool.WorkingFolder);
    if (target.isEmpty()) {
        MessageDlg(startFailure(tool.Name, u"it names no program."_s), mtError, mbOK);
        return false;
    }
    // An address is no path: it skips the search and the folder rules here, and the test for
    // existence below.
    if (!isAddress(target)) {
        if (!target.contains(u'/')) {
            // A bare program name, as a desktop entry's Exec may give, is looked for on PATH only
            // (as a shell does), never in the program's current folder.
            target = QStandardPaths::findExecutable(target);
            if (target.isEmpty()) {
                MessageDlg(startFailure(tool.Name, u"the program \"%1\" was not found on the search path (PATH)."_s.arg(written)),
                           mtError, mbOK);
                return false;
            }
        } else if (QDir::isRelativePath(target)) {
            // A relative path is taken from the folder the tool starts in, else the tools folder.
            target = QDir(folder.isEmpty() ? m_folder : folder).absoluteFilePath(target);
        }
    }
    const QFileInfo info(target);
    if (!info.exists() && !isAddress(target)) {
        MessageDlg(startFailure(tool.Name, u"\"%1\" does not exist."_s.arg(target)), mtError, mbOK);
        return false;
    }
    // An empty working folder is allowed. One that is named must exist, and the test here lets the
    // message give its name.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        MessageDlg(startFailure(tool.Name, u"its working folder \"%1\" does not exist."_s.arg(folder)), mtError, mbOK);
        return false;
    }
    int error = 0;
    QString program = target;
    qint64 pid = 0;
    QByteArray before;
    // A shared library is loaded into this program instead of being started. No process comes of
    // it, so `pid` stays 0 and nothing is followed; the arguments are not used.
    if (info.isFile() && info.suffix() == u"so"_s) {
        error = RunAddOn(target);
    } else {
        QStringList args = arguments;
        // A document (or an address) opens in the program the desktop has for it.
        const bool opensDocument = !info.isFile() || !info.isExecutable();
        if (opensDocument) {
            program = u"xdg-open"_s;
            args = QStringList{target};
        } else if (!document.isEmpty()) {
            // Taken before the start, since a quick tool could have rewritten the document by the
            // time the start call returns.
            before = contentDigest(document);
        }
        // When set, the hook takes the place of the real start: it answers an error number, 0 for
        // success, and may fill in the process id.
        if (OnStartProgram)
            error = OnStartProgram(program, args, folder, &pid);
        else
            error = QProcess::startDetached(program, args, folder, &pid) ? 0 : (info.isExecutable() ? EACCES : ENOEXEC);
        // This would be the process of xdg-open, whose end says nothing about when the program it
        // called is done with the document.
        if (opensDocument)
            pid = 0;
    }
    if (error != 0) {
        MessageDlg(startFailure(tool.Name, u"%1: %2."_s.arg(program, SysErrorMessage(error))), mtError, mbOK);
        return false;
    }
    if (pid > 0 && !document.isEmpty())
        FollowFile(pid, document, tool.Name, before);
    return true;
}

// Compares the document's content after the tool has ended with the digest from before, so a file
// that was merely saved again unchanged is not reported. A file deleted meanwhile gives an empty
// digest and counts as changed. The manager is the context of the wait, so nothing is reported
// once it is gone.
void TTrelkitz::FollowFile(qint64 pid, const QString &file, const QString &tool, const QByteArray &before)
{
    whenProcessEnds(pid, this, [this, file, tool, before] {
        if (Documents.FileChanged && contentDigest(file) != before)
            Documents.FileChanged(file, tool);
    });
}

// Answers an error number as a program start does, so Launch can report both in one way. A library
// that fails to run gives the same ENOEXEC as a missing host; its own error text goes to the log.
int TTrelkitz::RunAddOn(const QString &library)
{
    if (!AutomationHost)
        return ENOEXEC;
    QString error;
    if (!kv::automation::RunPluginLibrary(library, AutomationHost, nullptr, &error)) {
        qWarning("%s", qPrintable(error));
        return ENOEXEC;
    }
    return 0;
}

// Writes a new desktop entry into the tools folder. No menu item is added here: the folder watch
// notices the file, and DirectoryChanged then adds the tool.
bool TTrelkitz::CreateToolFile(const QString &description, const QString &fileName, const QString &workingDir,
                               const QString &parameters)
{
    const QString link = m_folder + description + kToolExtension;
    TLinkData data;
    data.PathName = QFileInfo(fileName).absoluteFilePath();
    // Stored as the description because LoadTrelkit reads the parameters from there.
    data.Description = parameters;
    data.WorkingDirectory = workingDir;
    data.Options = 0x01 | 0x08;
    // The name is tested first, so an invalid one stops the creation before anything is written
    // under the path built above.
    if (!IsValidToolName(description) || CreateShellLink(link, data) != 0) {
        MessageDlg(u"Couldn't create the shell link: %1"_s.arg(m_folder + description), mtError, mbOK);
        return false;
    }
    return true;
}

void TTrelkitz::CreateTool()
{
    // The menu's parent serves as the dialog's owner when it is a widget; otherwise the dialog has
    // none.
    TOwnedWindow<TfmCreateTrelkit> dialog(qobject_cast<QWidget *>(m_menu ? m_menu->parent() : nullptr));
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The answer is not needed: a failure has already been shown.
    CreateToolFile(dialog->txtDescription->text(), dialog->txtFileName->text(), dialog->txtWorkingDir->text(),
                   dialog->txtParameters->text());
}

// The address from the settings comes first, and the built-in one stands in when the settings can
// not be opened or the value is missing or empty. The suffix is joined on without a separator, so
// it has to bring its own.
QString TTrelkitz::DownloadPageAddress(const QString &suffix)
{
    QString address;
    if (KorvexReg && OpenProductKey(*KorvexReg, QString(), false)) {
        const QString value = ReadSettingString(*KorvexReg, u"DownloadURL"_s);
        // A missing value comes back as a marker text and not as an empty one; without this test
        // the marker would be used as the address.
        if (value != KeyNotExist())
            address = value;
        CloseProductKey(*KorvexReg);
    }
    if (address.isEmpty())
        address = kBuiltInDownloadPage;
    return address + suffix;
}

void TTrelkitz::OpenDownloadPage(const QString &suffix)
{
    // Used twice: given to OpenInBrowser for its own use, and run here when that answers false.
    const auto unable = [] {
        MessageBoxWithCaption(u"Unable to launch your default web browser."_s, u"Download Trelkitz"_s, mtWarning, mbOK);
    };
    if (!kv::ui::OpenInBrowser(DownloadPageAddress(suffix), unable))
        unable();
}

// --- the dialog ---------------------------------------------------------------------------------------

TfmCreateTrelkit::TfmCreateTrelkit(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"fmCreateTrelkit"_s);
    setWindowTitle(u"Create Trelkit"_s);
    auto *form = new QFormLayout;
    txtDescription = new QLineEdit(this);
    txtDescription->setObjectName(u"txtDescription"_s);
    txtFileName = new QLineEdit(this);
    txtFileName->setObjectName(u"txtFileName"_s);
    txtWorkingDir = new QLineEdit(this);
    txtWorkingDir->setObjectName(u"txtWorkingDir"_s);
    txtParameters = new QLineEdit(this);
    txtParameters->setObjectName(u"txtParameters"_s);
    auto *browse = new QToolButton(this);
    browse->setObjectName(u"btnBrowse"_s);
    browse->setText(u"..."_s);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(txtFileName, 1);
    fileRow->addWidget(browse);
    btnMacro = new QToolButton(this);
    btnMacro->setObjectName(u"btnMacro"_s);
    btnMacro->setPopupMode(QToolButton::InstantPopup);
    auto *macros = new QMenu(btnMacro);
    // The three texts inserted here must be spelled as in toolToken(), or they would reach the
    // program as plain text.
    macros->addAction(u"Current Document Filename"_s, this, [this] { AddParameterToken(u"$NAME"_s); });
    macros->addAction(u"Save Current Document"_s, this, [this] { AddParameterToken(u"$SAVE"_s); });
    macros->addAction(u"Close ALL except Current Document"_s, this, [this] { AddParameterToken(u"$CLOSEALL"_s); });
    btnMacro->setMenu(macros);
    auto *paramRow = new QHBoxLayout;
    paramRow->addWidget(txtParameters, 1);
    paramRow->addWidget(btnMacro);
    form->addRow(u"Description:"_s, txtDescription);
    form->addRow(u"File Name:"_s, fileRow);
    form->addRow(u"Working Dir:"_s, txtWorkingDir);
    auto *paramLabel = new QLabel(u"Parameters:"_s, this);
    form->addRow(paramLabel, paramRow);
    // The parameters are kept but not offered.
    for (QWidget *w : std::initializer_list<QWidget *>{paramLabel, txtParameters, btnMacro})
        w->setVisible(false);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *help = buttons->addButton(u"&Help"_s, QDialogButtonBox::HelpRole);
    QPushButton *ok = buttons->addButton(u"&OK"_s, QDialogButtonBox::AcceptRole);
    ok->setObjectName(u"btnOK"_s);
    ok->setDefault(true);
    buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    // accept is virtual, so this connection runs the accept() of this dialog with its checks,
    // although the base class is named.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] {
        ShowHelpTopic(HelpStringForTopic(u"dlg_Creating_a_New_Trelkit.htm"_s));
    });
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString file = kv::AskOpenFileName(this, {u"Browse For Program"_s, QString(), QString(), QString(), QString()});
        // An empty name means that the file dialog was cancelled, and the fields stay as they
        // were.
        if (!file.isEmpty())
            ProgramChosen(file);
    });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// File name and working folder are overwritten on each choice, but a description already typed is
// kept. Choosing /opt/draw/paint.sh in an empty dialog gives the folder "/opt/draw" and the
// description "paint".
void TfmCreateTrelkit::ProgramChosen(const QString &file)
{
    const QFileInfo info(file);
    txtFileName->setText(file);
    txtWorkingDir->setText(info.absolutePath());
    if (txtDescription->text().isEmpty())
        txtDescription->setText(info.completeBaseName());
}

// Adds a token once, with a space between it and what is there: "$NAME" followed by $SAVE gives
// "$NAME $SAVE", and asking for $NAME again changes nothing.
void TfmCreateTrelkit::AddParameterToken(const QString &token)
{
    const QString text = txtParameters->text();
    if (text.contains(token))
        return;
    txtParameters->setText(text.isEmpty() ? token : text + u' ' + token);
}

// Lets the dialog close only when the three fields hold more than blanks. The first empty one in
// the order of the table gets the message and the focus, and the dialog stays open because the
// base accept() is not reached.
void TfmCreateTrelkit::accept()
{
    const struct {
        QLineEdit *Field;
        const char *Message;
    } checks[] = {
        {txtDescription, "A Description must be entered before a Trelkit can be created"},
        {txtFileName, "A Filename must be entered before a Trelkit can be created"},
        {txtWorkingDir, "A Working Directory must be entered before a Trelkit can be created"},
    };
    for (const auto &c : checks)
        if (c.Field->text().trimmed().isEmpty()) {
            MessageDlg(QString::fromLatin1(c.Message), mtInformation, mbOK);
            c.Field->setFocus();
            return;
        }
    QDialog::accept();
}

// --- the panel -------------------------------------------------------------------------------------------

namespace {
QToolButton *barButton(QWidget *parent, const char *name, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    kv::ui::SetButtonHint(b, hint);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setFixedSize(25, 21);
    return b;
}

// Answers 0, which the panel shows as large icons, when the settings can not be opened or hold no
// value.
int readListState(const QString &key)
{
    int state = 0;
    if (KorvexReg && OpenProductKey(*KorvexReg, key, false)) {
        state = ReadSettingInteger(*KorvexReg, u"List State"_s, 0);
        // Closed only after a successful open, here and in writeListState; a failed open leaves
        // the branch out.
        CloseProductKey(*KorvexReg);
    }
    return state;
}

void writeListState(const QString &key, int state)
{
    if (KorvexReg && OpenProductKey(*KorvexReg, key, true)) {
        KorvexReg->WriteInteger(u"List State"_s, state);
        CloseProductKey(*KorvexReg);
    }
}
} // namespace

// Shows the tool files themselves in a list, with buttons below it. Without a manager the list
// gets no folder, and the create button and the double click do nothing.
TTrelkitzPanel::TTrelkitzPanel(TTrelkitz *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setObjectName(u"pnlTrelkitz"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ptTrelkits = new TPTShellList(this);
    ptTrelkits->setObjectName(u"ptTrelkits"_s);
    ptTrelkits->Model()->SetHideFolders(true);
    ptTrelkits->SetFileFilter(u"*"_s + kToolExtension);
    ptTrelkits->SetMultiSelect(false);
    if (manager)
        ptTrelkits->SetFolder(manager->Folder());
    // Any stored number other than 0 gives the list view; ToggleView writes 0 or 2.
    ptTrelkits->SetViewStyle(readListState(u"Config\\Resource\\Trelkits"_s) == 0 ? TPTShellList::vsIcon
                                                                                  : TPTShellList::vsList);
    layout->addWidget(ptTrelkits, 1);
    auto *bar = new QFrame(this);
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setFixedHeight(23);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(3, 1, 3, 1);
    barLayout->setSpacing(1);
    btnCreate = barButton(bar, "btnCreateTrelkit", u"Create a Trelkit"_s, QStyle::SP_FileDialogNewFolder);
    btnDownload = barButton(bar, "btnDownloadTrelkit", u"Download Trelkitz"_s, QStyle::SP_ArrowDown);
    btnView = barButton(bar, "btnTrelkitView", QString(), QStyle::SP_FileDialogListView);
    for (QToolButton *b : {btnCreate, btnDownload, btnView})
        barLayout->addWidget(b);
    barLayout->addStretch(1);
    layout->addWidget(bar);
    // The hint names the view now shown, not the one a click would bring. It is set here because
    // the button was made with an empty hint.
    kv::ui::SetButtonHint(btnView, ptTrelkits->ViewStyle() == TPTShellList::vsIcon ? u"Large Icons"_s : u"Small Icons"_s);
    connect(btnCreate, &QToolButton::clicked, this, [this] {
        if (m_manager)
            m_manager->CreateTool();
    });
    connect(btnDownload, &QToolButton::clicked, this, [] { TTrelkitz::OpenDownloadPage(QString()); });
    connect(btnView, &QToolButton::clicked, this, &TTrelkitzPanel::ToggleView);
    // A double click opens the tool file as a shortcut opens: its target with the file's own
    // arguments; the parameters apply only when the tool is started from the menu.
    ptTrelkits->OnDblClickOpen = [this](const QString &path) {
        if (m_manager)
            m_manager->OpenToolFile(path);
        // The answer does not depend on whether the tool started; failures while building its
        // arguments or launching it have shown their own message.
        return true;
    };
    ptTrelkits->OnPopup = [this](const QPoint &at) {
        // The menu can live on the stack because exec returns only after it has closed; its
        // actions go with it.
        QMenu menu;
        menu.addAction(u"&View Large Icons"_s, this, &TTrelkitzPanel::ToggleView);
        menu.addSeparator();
        menu.addAction(u"&Remove ShortCut"_s, this, &TTrelkitzPanel::RemoveShortcut);
        menu.exec(at);
    };
}

void TTrelkitzPanel::ToggleView()
{
    // Describes the view to switch to, not the present one: list view gives true, and the lines
    // below set, name and store large icons.
    const bool large = ptTrelkits->ViewStyle() != TPTShellList::vsIcon;
    ptTrelkits->SetViewStyle(large ? TPTShellList::vsIcon : TPTShellList::vsList);
    kv::ui::SetButtonHint(btnView, large ? u"Large Icons"_s : u"Small Icons"_s);
    writeListState(u"Config\\Resource\\Trelkits"_s, large ? 0 : 2);
}

// Deletes the tool file, not the program it points to. The list is filled again at once, while the
// menu loses its item through the manager's folder watch.
void TTrelkitzPanel::RemoveShortcut()
{
    const QStringList selected = ptTrelkits->SelectedPaths();
    if (selected.isEmpty())
        return;
    if (MessageDlg(u"Are you sure you want to remove this shortcut?"_s, mtConfirmation, mbYesNo) != mrYes)
        return;
    // The list allows a single selection, so the first path is the one the question was about.
    QFile::remove(selected.first());
    ptTrelkits->FillList();
}
