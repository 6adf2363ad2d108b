#include "website/outsidefiles.h"

#include "core/insidefolder.h"
#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/localname.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Below the product key: one key per owner, named by a digest of the text that names the owner (a
// path may hold "\", which would split a key name); its value "Owner" holds that text, compared
// exactly on reading, and each agreed file is a value named by a digest of its path (value names
// compare without case, paths with it) whose text is the path, compared exactly on reading.
// Owners are named "website:..." or "page:...": a key kept before owners were named so (a digest of
// a path alone, which begins with "/") never matches one of them.
const QString kOutsideFilesKey = u"Projects\\Outside Files"_s;
// One key per agreed WebSite, named by a digest of its scope's text; its value "Scope" holds that
// text, compared exactly on reading; "WebSite", "Documents" and "Server" are there for people.
const QString kAgreedWebSitesKey = u"Projects\\Agreed WebSites"_s;

// A digest of the text's UTF-16 code units: every character counts, a kept byte that is not UTF-8
// (platform/localname.h) too.
QString agreementDigest(const QString &text)
{
    const QByteArrayView units(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    return QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha256).toHex());
}

// One part of a key: its length first, so that no part can pass for two.
QString keyPart(const QString &text) { return QString::number(text.size()) + u':' + text; }

// The path with its links resolved; as named, made absolute and cleaned, when it resolves to nothing.
QString resolvedOrAsNamed(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString resolved = ResolvedPath(path);
    if (!resolved.isEmpty())
        return resolved;
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
}

// Whether the resolved folder is the root or holds the user's home folder.
bool holdsHomeFolder(const QString &resolvedFolder)
{
    if (resolvedFolder.isEmpty() || resolvedFolder == u"/"_s)
        return true;
    const QString home = ResolvedPath(QDir::homePath());
    return !home.isEmpty() && (home == resolvedFolder || home.startsWith(resolvedFolder + u'/'));
}

// A name from a file or a server as a question shows it: a byte that is not UTF-8 as "\xFF", and a
// control or formatting character (a line break, a direction override) as its code, so that a name
// can not lay out the question's text.
QString shownInQuestion(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
        } else if (c.isSurrogate()) {
            shown += kv::ShownLocalName(QStringView(&c, 1));
            continue;
        }
        switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            shown += (code < 0x100 ? u"\\x"_s : u"\\u"_s) +
                     QString::number(uint(code), 16).toUpper().rightJustified(code < 0x100 ? 2 : 4, u'0');
            break;
        default:
            shown += QString::fromUcs4(&code, 1);
        }
        if (code > 0xFFFF)
            ++i;
    }
    return shown;
}

QString quotedInQuestion(const QString &text) { return u'"' + shownInQuestion(text) + u'"'; }

} // namespace

// --- the agreement to a WebSite ---------------------------------------------------------------------

TWebSiteScope TWebSiteScope::Of(const QString &webSiteFile, const QString &documents, const tWWWServerType &server,
                                 bool localUpload, const QString &localFolder)
{
    TWebSiteScope scope;
    scope.WebSiteFile = resolvedOrAsNamed(webSiteFile);
    scope.Documents = resolvedOrAsNamed(documents);
    scope.LocalUpload = localUpload;
    if (localUpload) {
        scope.LocalFolder = resolvedOrAsNamed(localFolder);
    } else {
        scope.Host = server.Server;
        scope.User = server.User;
        scope.Directory = server.Directory;
        scope.Port = server.Port > 0 ? server.Port : DefaultServerPort;
    }
    const QString resolvedFile = ResolvedPath(webSiteFile), resolvedDocuments = ResolvedPath(documents);
    if (!resolvedFile.isEmpty() && !resolvedDocuments.isEmpty()) {
        const QString own = QFileInfo(resolvedFile).path();
        scope.DocumentsBeside = !holdsHomeFolder(own) &&
                                (resolvedDocuments == own || resolvedDocuments.startsWith(own + u'/'));
    }
    return scope;
}

QString TWebSiteScope::ShownServer() const
{
    if (LocalUpload)
        return LocalFolder.isEmpty() ? u"a local folder (none is set)"_s : u"the local folder "_s + quotedInQuestion(LocalFolder);
    return u"the FTP server "_s + quotedInQuestion(Host) + u", port "_s + QString::number(Port) + u", as the user "_s +
           quotedInQuestion(User) + u", into the folder "_s +
           (Directory.isEmpty() ? u"where the server starts"_s : quotedInQuestion(Directory));
}

QString TWebSiteScope::Key() const
{
    QString key = u"website:"_s + keyPart(WebSiteFile) + keyPart(Documents);
    if (LocalUpload)
        return key + u"local:"_s + keyPart(LocalFolder);
    return key + u"ftp:"_s + keyPart(User) + keyPart(Host) + keyPart(QString::number(Port)) + keyPart(Directory);
}

bool IsWebSiteAgreed(const TWebSiteScope &scope)
{
    if (scope.DocumentsBeside)
        return true;
    const QString key = scope.Key();
    try {
        TKorvexReg reg;
        if (!OpenProductKey(reg, kAgreedWebSitesKey + u'\\' + agreementDigest(key), false))
            return false;
        const bool agreed = reg.GetDataType(u"Scope"_s) == rdString && reg.ReadString(u"Scope"_s) == key;
        CloseProductKey(reg);
        return agreed;
    } catch (const Exception &) {
        return false;
    }
}

void AgreeToWebSite(const TWebSiteScope &scope)
{
    if (scope.WebSiteFile.isEmpty() || scope.DocumentsBeside)
        return;
    const QString key = scope.Key();
    try {
        TKorvexReg reg;
        if (!OpenProductKey(reg, kAgreedWebSitesKey + u'\\' + agreementDigest(key), true))
            return;
        reg.WriteString(u"WebSite"_s, scope.WebSiteFile);
        reg.WriteString(u"Documents"_s, scope.Documents);
        reg.WriteString(u"Server"_s, scope.ShownServer());
        reg.WriteString(u"Scope"_s, key);
        CloseProductKey(reg);
    } catch (const Exception &) {
        // Not kept: the user is asked again next time.
    }
}

QString WebSiteAgreementQuestion(const TWebSiteScope &scope)
{
    return u"The WebSite "_s + quotedInQuestion(scope.WebSiteFile) +
           u" keeps its documents outside its own folder, in the folder\n\n"_s + shownInQuestion(scope.Documents) +
           u"\n\nand uploads them to "_s + scope.ShownServer() +
           u".\n\nYou have not made this WebSite on this computer nor agreed to it. A WebSite file from someone "
           u"else can name any folder of yours and any server.\n\nDo you agree to this WebSite uploading and "
           u"publishing the files of that folder to that server? Your Yes is remembered for this WebSite with this "
           u"folder and this server; No sends nothing."_s;
}

// --- files read from outside ------------------------------------------------------------------------

namespace {

// The folder with its links resolved and a "/" at its end: every file inside it starts so. Empty
// when nothing is inside it: a folder that is not there, or one that holds the home folder (it would
// hold every private file of the user's).
QString boundaryOf(const QString &folder)
{
    const QString root = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || root == u"/"_s)
        return {};
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    if (!home.isEmpty() && (home == root || home.startsWith(root + u'/')))
        return {};
    return root + u'/';
}

} // namespace

TOutsideFileRule::TOutsideFileRule(const QString &owner, const QString &folder)
    : m_ownerName(owner), m_folder(folder), m_boundary(boundaryOf(folder))
{
    if (!owner.isEmpty())
        m_owner = u"page:"_s + keyPart(resolvedOrAsNamed(owner)) + keyPart(resolvedOrAsNamed(folder));
}

TOutsideFileRule TOutsideFileRule::ForWebSite(const TWebSiteScope &scope, const QString &folder)
{
    TOutsideFileRule rule;
    rule.m_ownerName = scope.WebSiteFile;
    rule.m_owner = scope.WebSiteFile.isEmpty() ? QString() : scope.Key();
    rule.m_folder = folder;
    rule.m_boundary = boundaryOf(folder);
    return rule;
}

QString TOutsideFileRule::ResolvedFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    return info.isFile() ? info.canonicalFilePath() : QString();
}

bool TOutsideFileRule::IsInsideFolder(const QString &resolvedFile, const QString &folder)
{
    const QString boundary = boundaryOf(folder);
    return !boundary.isEmpty() && resolvedFile.startsWith(boundary);
}

bool TOutsideFileRule::IsAgreed(const QString &resolvedFile) const
{
    if (m_owner.isEmpty() || resolvedFile.isEmpty())
        return false;
    try {
        TKorvexReg reg;
        if (!OpenProductKey(reg, kOutsideFilesKey + u'\\' + agreementDigest(m_owner), false))
            return false;
        const QString name = agreementDigest(resolvedFile);
        const bool agreed = reg.GetDataType(u"Owner"_s) == rdString && reg.ReadString(u"Owner"_s) == m_owner &&
                            reg.GetDataType(name) == rdString && reg.ReadString(name) == resolvedFile;
        CloseProductKey(reg);
        return agreed;
    } catch (const Exception &) {
        return false;
    }
}

void TOutsideFileRule::Agree(const QString &resolvedFile) const
{
    if (m_owner.isEmpty() || resolvedFile.isEmpty())
        return;
    try {
        TKorvexReg reg;
        if (!OpenProductKey(reg, kOutsideFilesKey + u'\\' + agreementDigest(m_owner), true))
            return;
        reg.WriteString(u"Owner"_s, m_owner);
        reg.WriteString(agreementDigest(resolvedFile), resolvedFile);
        CloseProductKey(reg);
    } catch (const Exception &) {
        // Not kept: the user is asked again next time.
    }
}

bool TOutsideFileRule::MayRead(const QString &resolvedFile, const QString &page, QString *why) const
{
    if (!m_boundary.isEmpty() && resolvedFile.startsWith(m_boundary))
        return true;
    auto answered = m_answers->constFind(resolvedFile);
    if (answered == m_answers->constEnd() && IsAgreed(resolvedFile))
        answered = m_answers->insert(resolvedFile, true);
    const QString where = m_folder.isEmpty() ? u"the page's folder (the page has no file yet)"_s : u"the folder "_s + m_folder;
    if (answered == m_answers->constEnd()) {
        const QString ownerName = QFileInfo(m_ownerName).fileName();
        const QString pageName = page.isEmpty() ? u"The page"_s : u"\""_s + QFileInfo(page).fileName() + u'"';
        QString question = pageName + u" takes the text of the file\n\n"_s + shownInQuestion(resolvedFile) +
                           u"\n\nwhich lies outside "_s + shownInQuestion(where) +
                           u". That text would go into the page.\n\n"_s;
        question += m_owner.isEmpty()
                        ? u"Do you agree to reading this file this time?"_s
                        : u"Do you agree to "_s + ownerName + u" reading this file? Your Yes is remembered for "_s +
                              ownerName + u"."_s;
        const bool yes = MessageDlg(question, mtConfirmation, mbYesNo) == mrYes;
        if (yes)
            Agree(resolvedFile);
        answered = m_answers->insert(resolvedFile, yes);
    }
    if (*answered)
        return true;
    if (why)
        *why = u"the file "_s + resolvedFile + u" lies outside "_s + where + u" and was not agreed to"_s;
    return false;
}
