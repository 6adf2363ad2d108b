/*
 * Carries out the plug-in calls on the active document, the list of open documents and the
 * program's options. Text calls first ask ActiveDocument(); tag insertions then find an offset
 * with FindTag and change the document itself, while caret and selection calls go through the
 * host's facade. With no active document these calls do not throw: edits do nothing, positions are
 * -1, and texts are either "error" or no value, depending on the call. Preference calls go through
 * options(), which does throw when the options are absent. The older names at the end only
 * forward, so both sets of names behave alike.
 */
#include "automation/plugin.h"

#include "automation/automationhost.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/wholefile.h"
#include "documents/kvdocument.h"
#include "editor/activedocument.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

QString boolText(bool value) { return value ? u"true"_s : u"false"_s; }

// Turns a missing options object into an error with a readable reason before anything is
// dereferenced. The version queries do not use it, since they answer with no value instead.
TKorvexOptions &options()
{
    if (!KorvexOptions)
        throw Exception(u"The options are not available"_s);
    return *KorvexOptions;
}

// The folder of a file name, ending in "/".
QString folderOf(const QString &fileName)
{
    QString folder = QFileInfo(fileName).absolutePath();
    // Callers append a file name directly, so the slash must be there exactly once: "/site/a.html"
    // gives "/site/", and "/a.html" gives "/", which already ends in one.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The file-name part of a list entry: the text after its last "/".
QString entryFileName(const QString &entry) { return entry.section(u'/', -1); }

} // namespace

QString TPlugin::BodyHeadMessage()
{
    return u"Sorry: You need an open page of HTML with <BODY> and <HEAD> tags on their own lines."_s;
}

QString TPlugin::SlashBodyMessage()
{
    return u"Sorry: You need an open page of HTML with <BODY> and </BODY> tags on their own lines."_s;
}

QString TPlugin::TitleMessage()
{
    return u"Sorry: You need an open page of HTML with <TITLE> and </TITLE> tags on their own lines."_s;
}

// The count is checked before the facade is asked, and the result may still be nullptr, so every
// caller has to test it.
TKVDocument *TPlugin::ActiveDocument() const
{
    if (m_host->DocumentCount() <= 0)
        return nullptr;
    return m_host->Facade()->GetDocument();
}

// Returns the index of the first match at or after from, or -1; a negative from counts as 0.
// Searching "ab<Body>" for "<BODY" gives 2. The match is on plain characters, so a tag passed
// without its ">" also finds one that carries attributes.
qsizetype TPlugin::FindTag(const TKVDocument &document, const QString &tag, qsizetype from)
{
    // Tag names are ASCII; folding only A-Z keeps every other character as it is.
    const QString text = document.GetText();
    const qsizetype n = tag.size();
    // Adding n on the left keeps text[i + k] inside the text and ends the loop at once when the
    // tag is longer than what remains.
    for (qsizetype i = qMax<qsizetype>(from, 0); i + n <= text.size(); ++i) {
        bool same = true;
        for (qsizetype k = 0; k < n && same; ++k) {
            QChar a = text[i + k], b = tag[k];
            // In ASCII a small letter lies 32 above its capital, so "b" (98) becomes "B" (66).
            // Both sides are folded, so callers may write the tag in either case.
            if (a >= u'a' && a <= u'z')
                a = QChar(a.unicode() - 32);
            if (b >= u'a' && b <= u'z')
                b = QChar(b.unicode() - 32);
            same = a == b;
        }
        if (same)
            return i;
    }
    return -1;
}

// Takes the first value name the key lists and returns its data. No key, no values, a missing
// value or a failed read all give an empty text, which KV_DEFAULTBROWSERPREVIEW passes on to the
// host as it is.
QString TPlugin::FirstBrowser()
{
    if (!KorvexReg || !OpenProductKey(u"Options\\Browsers"_s, false))
        return {};
    QString browser;
    try {
        QStringList names;
        KorvexReg->GetValueNames(names);
        if (!names.isEmpty()) {
            browser = ReadSettingString(names.first());
            if (browser == KeyNotExist())
                browser.clear();
        }
    } catch (const std::exception &) {
        browser.clear();
    }
    // Reached after a failed read as well, because the exception is caught above; a key that was
    // opened is therefore also closed.
    CloseProductKey(*KorvexReg);
    return browser;
}

// ----- text insertion ---------------------------------------------------------------------------

void TPlugin::TEXT_INSERTAFTERBODYTAG(const QString &sPlugText)
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return;
    // The search leaves out the ">" so that a tag with attributes is found, and the end of the tag
    // is looked up separately. For "<body>Hi" body is 0 and close is 5, so the text goes in at 6,
    // in front of "Hi". A missing tag and an unfinished one give the same message.
    const qsizetype body = FindTag(*doc, u"<BODY"_s);
    const qsizetype close = body < 0 ? -1 : doc->GetText().indexOf(u'>', body);
    if (close < 0) {
        MessageDlg(BodyHeadMessage(), mtInformation, mbOK);
        return;
    }
    doc->InsertAt(close + 1, sPlugText);
}

void TPlugin::TEXT_INSERTAFTERHEADTAG(const QString &sPlugText)
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return;
    // Despite the method's name, the text goes in front of the closing head tag, at the end of the
    // head, on lines of its own.
    const qsizetype head = FindTag(*doc, u"</HEAD"_s);
    if (head < 0) {
        MessageDlg(BodyHeadMessage(), mtInformation, mbOK);
        return;
    }
    doc->InsertAt(head, u"\r\n"_s + sPlugText + u"\r\n"_s);
}

void TPlugin::TEXT_INSERTATCURSOR(const QString &sPlugText)
{
    if (ActiveDocument())
        m_host->Facade()->SetSelText(sPlugText);
}

void TPlugin::TEXT_INSERTBEFORESLASHBODYTAG(const QString &sPlugText)
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return;
    // With "x", a line feed and the tag, body is 2 and the text goes in at 1, between the "x" and
    // the line feed. The old line break thus ends up after the new text, and the closing tag keeps
    // its own line.
    const qsizetype body = FindTag(*doc, u"</BODY"_s);
    if (body < 0) {
        MessageDlg(SlashBodyMessage(), mtInformation, mbOK);
        return;
    }
    // In front of the character before the closing tag; a tag at the very start has none, and the
    // text goes in at the start.
    doc->InsertAt(qMax<qsizetype>(body - 1, 0), u"\r\n"_s + sPlugText + u"\r\n"_s);
}

void TPlugin::TEXT_INSERTINSIDEBODYTAG(const QString &sPlugText)
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return;
    const qsizetype body = FindTag(*doc, u"<BODY"_s);
    if (body < 0) {
        MessageDlg(BodyHeadMessage(), mtInformation, mbOK);
        return;
    }
    // 5 is the length of "<BODY", so the text lands where attributes go. No space is added: the
    // caller passes " class=a" with its leading space to turn "<body>" into "<body class=a>".
    doc->InsertAt(body + 5, sPlugText);
}

// ----- text and selection -----------------------------------------------------------------------

std::optional<QString> TPlugin::TEXT_GETALL()
{
    TKVDocument *doc = ActiveDocument();
    return doc ? doc->GetText() : u"error"_s;
}

std::optional<QString> TPlugin::TEXT_GETSELECTION()
{
    if (!ActiveDocument())
        return std::nullopt;
    QString text;
    m_host->Facade()->GetSelText(text);
    return text;
}

qint32 TPlugin::TEXT_GETSELECTIONSTARTPOS()
{
    return ActiveDocument() ? qint32(m_host->Facade()->GetSelStart()) : -1;
}

qint32 TPlugin::TEXT_GETSELECTIONENDPOS()
{
    if (!ActiveDocument())
        return -1;
    // The end is the position just after the last selected character: a start of 10 and a length
    // of 4 give 14. With nothing selected it equals the start.
    return qint32(m_host->Facade()->GetSelStart() + m_host->Facade()->GetSelLength());
}

qint32 TPlugin::TEXT_GETSELECTIONLENGTH()
{
    return ActiveDocument() ? qint32(m_host->Facade()->GetSelLength()) : -1;
}

void TPlugin::TEXT_SETCURSORPOS(qint32 ipos)
{
    if (ActiveDocument())
        m_host->Facade()->SetSelection(ipos, 0);
}

void TPlugin::TEXT_SETSELECTION(qint32 istart, qint32 ilength)
{
    if (ActiveDocument())
        m_host->Facade()->SetSelection(istart, ilength);
}

void TPlugin::TEXT_REPLACEALLTEXT(const QString &txt)
{
    if (TKVDocument *doc = ActiveDocument())
        doc->SetText(txt);
}

void TPlugin::TEXT_SELECTALL()
{
    if (ActiveDocument())
        m_host->Facade()->SelectAll();
}

// ----- the active document ----------------------------------------------------------------------

std::optional<QString> TPlugin::DOC_FILENAME()
{
    TKVDocument *doc = ActiveDocument();
    // An untitled document answers with an empty text, which a client can tell from the "error"
    // given when no document is open.
    return doc ? doc->FileName : u"error"_s;
}

std::optional<QString> TPlugin::DOC_GETSAVEDIRECTORY()
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return u"error"_s;
    return doc->FileName.isEmpty() ? QString() : folderOf(doc->FileName);
}

void TPlugin::DOC_FORCESAVE()
{
    if (ActiveDocument())
        m_host->SaveActiveDocument();
}

// Reads the title by selecting it and fetching the selection, so the caret position is noted first
// and set again afterwards. Only the start is restored: a selection the user had comes back as a
// plain caret.
std::optional<QString> TPlugin::DOC_GETHTMLTITLE()
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return std::nullopt;
    TKVActiveDocument *facade = m_host->Facade();
    const qsizetype caret = facade->GetSelStart();
    const qsizetype begin = FindTag(*doc, u"<TITLE>"_s);
    // The closing tag is looked for after the opening one, so that a page with the closing tag
    // first gives no negative length.
    const qsizetype end = begin < 0 ? -1 : FindTag(*doc, u"</TITLE>"_s, begin + 7);
    if (begin < 0 || end < 0) {
        MessageDlg(TitleMessage(), mtInformation, mbOK);
        return std::nullopt;
    }
    // 7 is the length of "<TITLE>". For "<title>Home</title>" at 10, begin is 10 and end is 21, so
    // the selection starts at 17 and is 4 long. An empty title gives length 0 and an empty text,
    // not a missing value.
    facade->SetSelection(begin + 7, end - begin - 7);
    QString title;
    facade->GetSelText(title);
    facade->SetSelection(caret, 0);
    return title;
}

// ----- the program and its documents -------------------------------------------------------------

void TPlugin::KV_COPYFILES(const QString &filelist)
{
    TKVDocument *doc = ActiveDocument();
    if (!doc)
        return;
    QString list = filelist;
    if (list.isEmpty())
        return;
    // The copies go beside the document: an untitled one is saved first. The Save As is asked once;
    // a user who cancels it copies nothing rather than being asked again and again.
    if (doc->FileName.isEmpty()) {
        m_host->SaveActiveDocument();
        // Fetched again because the save may have changed which document is active; the name
        // checked next has to belong to the document that the copies go beside.
        doc = ActiveDocument();
        if (!doc || doc->FileName.isEmpty())
            return;
    }
    // The closing semicolon guarantees that the loop below finds one in each round; without it
    // indexOf would give -1 and the last entry would not be split off properly.
    if (!list.endsWith(u';'))
        list += u';';
    QStringList entries;
    // "a.gif;b.gif" becomes "a.gif;b.gif;" and yields two entries before the list is empty. A lone
    // ";" ends the loop, and empty entries from doubled semicolons are dropped later.
    while (list.size() > 1) {
        const qsizetype semicolon = list.indexOf(u';');
        entries << list.left(semicolon);
        list.remove(0, semicolon + 1);
    }
    const QString target = folderOf(doc->FileName);
    for (const QString &entry : entries) {
        const QString name = entryFileName(entry);
        // An entry that names no existing file is skipped without a message and the rest still go
        // through. A text ending in "/" has no name part and is skipped too.
        if (entry.isEmpty() || name.isEmpty() || !QFileInfo(entry).isFile())
            continue;
        const QString destination = target + name;
        // Both paths are made absolute, so a file that already lies beside the document is
        // recognised even when the entry is written as a relative path.
        if (QFileInfo(entry).absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
            continue;
        // Overwrites a file of that name; the old one stays when the copy fails.
        const QString part = destination + u".kvcopy"_s;
        // Clears what an interrupted earlier run may have left. The copy is completed under this
        // temporary name, so the existing file is not touched until the new contents are fully
        // there.
        QFile::remove(part);
        if (!kv::CopyWholeFile(entry, part))
            continue;
        // QFile::rename does not replace an existing file, so the old one has to go first. If it
        // can not be removed, the rename is not tried and the old file remains.
        if (!QFile::exists(destination) || QFile::remove(destination))
            QFile::rename(part, destination);
        // Does nothing after a successful rename, since that name no longer exists; otherwise it
        // keeps the temporary copy from staying in the user's folder.
        QFile::remove(part);
    }
}

std::optional<QString> TPlugin::KV_GETAPPLICATIONPATH() { return m_host->AppPath(); }

std::optional<QString> TPlugin::KV_ISDOCUMENTOPEN() { return boolText(m_host->DocumentCount() > 0); }

// Builds "name=data" entries with the character 0x1E between them and none at the end. A value
// that can not be found still shows up as "name=". If a read throws, the entries gathered so far
// are returned.
std::optional<QString> TPlugin::KV_LISTBROWSERS()
{
    QString joined;
    if (!KorvexReg)
        return joined;
    try {
        if (!OpenProductKey(u"Options\\Browsers"_s, false))
            return joined;
        QStringList names;
        KorvexReg->GetValueNames(names);
        for (const QString &name : names) {
            QString data = ReadSettingString(name);
            if (data == KeyNotExist())
                data.clear();
            const QString line = name + u'=' + data;
            if (!joined.isEmpty())
                joined += QChar(0x1E);
            joined += line;
        }
    } catch (const std::exception &) {
    }
    CloseProductKey(*KorvexReg);
    return joined;
}

void TPlugin::KV_CREATENEWDOC() { m_host->NewNormalDocument(); }

std::optional<QString> TPlugin::KV_QUERYMAJORVERSION()
{
    return KorvexOptions ? std::optional<QString>(KorvexOptions->Version) : std::nullopt;
}

std::optional<QString> TPlugin::KV_QUERYMINORVERSION()
{
    return KorvexOptions ? std::optional<QString>(KorvexOptions->Revision) : std::nullopt;
}

void TPlugin::KV_BROWSERPREVIEW(const QString &sFileName, const QString &sExeName)
{
    m_host->PreviewInBrowser(sExeName, sFileName);
}

void TPlugin::KV_DEFAULTBROWSERPREVIEW(const QString &sFileName)
{
    m_host->PreviewInBrowser(FirstBrowser(), sFileName);
}

qint32 TPlugin::KV_NUMBEROPENDOCUMENTS() { return m_host->DocumentCount(); }

void TPlugin::KV_BRINGDOCUMENTTOFRONT(qint32 num)
{
    // Numbers count from 0; one outside the open documents is ignored, so a client holding an
    // outdated count causes no error.
    if (num >= 0 && num < m_host->DocumentCount())
        m_host->SelectDocumentTab(num);
}

// ----- preferences --------------------------------------------------------------------------------

std::optional<QString> TPlugin::PREF_FILEDLGUSECURDIR() { return boolText(options().DlgCurrentDir()); }
std::optional<QString> TPlugin::PREF_INSERTTEXTPREFORM() { return boolText(options().PreformatText()); }
std::optional<QString> TPlugin::PREF_WORDWRAPON() { return boolText(options().EditWordWrap()); }
std::optional<QString> TPlugin::PREF_AUTOSAVEDIRECTORY() { return options().AutoSaveDirectory(); }
std::optional<QString> TPlugin::PREF_DOCUMENTDIRECTORY() { return options().DocumentDirectory(); }
std::optional<QString> TPlugin::PREF_FONTNAME() { return options().ViewFontName(); }
qint32 TPlugin::PREF_FONTSIZE() { return options().ViewFontSize(); }
std::optional<QString> TPlugin::PREF_GRAPHICSDIRECTORY() { return options().GraphicsDirectory(); }
std::optional<QString> TPlugin::PREF_MAKEBACKUPFILES() { return boolText(options().BackupFiles()); }
std::optional<QString> TPlugin::PREF_PUBLISHDIRECTORY() { return options().PublishDirectory(); }
std::optional<QString> TPlugin::PREF_TEMPLATEDIRECTORY() { return options().TemplateDirectory(); }

// ----- members that keep nothing ------------------------------------------------------------------

std::optional<QString> TPlugin::CLIPBOARD_GET() { return std::nullopt; }
void TPlugin::CLIPBOARD_CLEAR() {}
void TPlugin::CLIPBOARD_PUT(const QString &) {}
void TPlugin::clearhidtext() {}
// Answers an empty text, whereas CLIPBOARD_GET answers no value at all; a text given to puthidtext
// is not kept.
std::optional<QString> TPlugin::gethidtext() { return QString(); }
void TPlugin::puthidtext(const QString &) {}

// The client passes a signed number while the host wants an unsigned one. The cast keeps all 32
// bits, so a handle that arrives as -1 becomes 4294967295.
void TPlugin::childize(qint32 hnd) { m_host->Childize(quint32(hnd)); }

// ----- the older names ----------------------------------------------------------------------------

void TPlugin::puttexthead(const QString &sPlugText) { TEXT_INSERTAFTERHEADTAG(sPlugText); }
// puttextbody writes after the whole body tag, while puttextinbody below writes inside it, among
// the attributes; the two names are easily confused.
void TPlugin::puttextbody(const QString &sPlugText) { TEXT_INSERTAFTERBODYTAG(sPlugText); }
void TPlugin::puttextinbody(const QString &sPlugText) { TEXT_INSERTINSIDEBODYTAG(sPlugText); }
void TPlugin::copyfiles(const QString &filelist) { KV_COPYFILES(filelist); }
void TPlugin::puttextatcursor(const QString &sPlugText) { TEXT_INSERTATCURSOR(sPlugText); }
void TPlugin::BrowserPreview(const QString &sFileName) { KV_DEFAULTBROWSERPREVIEW(sFileName); }
void TPlugin::PreviewWith(const QString &sFileName, const QString &sExeName) { KV_BROWSERPREVIEW(sFileName, sExeName); }
std::optional<QString> TPlugin::getworkdir() { return DOC_GETSAVEDIRECTORY(); }
std::optional<QString> TPlugin::getalltext() { return TEXT_GETALL(); }
void TPlugin::forcesave() { DOC_FORCESAVE(); }
void TPlugin::opennewfile() { KV_CREATENEWDOC(); }
void TPlugin::selectalltext() { TEXT_SELECTALL(); }
std::optional<QString> TPlugin::isopendoc() { return KV_ISDOCUMENTOPEN(); }
std::optional<QString> TPlugin::currentdocname() { return DOC_FILENAME(); }
std::optional<QString> TPlugin::getseltext() { return TEXT_GETSELECTION(); }
void TPlugin::replacealltext(const QString &txt) { TEXT_REPLACEALLTEXT(txt); }
std::optional<QString> TPlugin::GetAppPath() { return KV_GETAPPLICATIONPATH(); }
std::optional<QString> TPlugin::BrowserList() { return KV_LISTBROWSERS(); }
qint32 TPlugin::getselstart() { return TEXT_GETSELECTIONSTARTPOS(); }
qint32 TPlugin::getselend() { return TEXT_GETSELECTIONENDPOS(); }
qint32 TPlugin::getsellength() { return TEXT_GETSELECTIONLENGTH(); }
void TPlugin::setcursorpos(qint32 ipos) { TEXT_SETCURSORPOS(ipos); }
void TPlugin::setselection(qint32 istart, qint32 ilength) { TEXT_SETSELECTION(istart, ilength); }
