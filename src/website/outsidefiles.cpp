#include "website/outsidefiles.h"

#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "platform/exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

// Below the product key: one key per owner, named by a digest of the owner's path (a path may hold
// "\", which would split a key name); its value "Owner" names the owner, and each agreed file is a
// value named by a digest of its path (value names compare without case, paths with it) whose text
// is the path, compared exactly on reading.
const QString kAgreementsKey = u"Projects\\Outside Files"_s;

QString digest(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ownerKey(const QString &owner)
{
    const QString resolved = QFileInfo(owner).canonicalFilePath();
    return kAgreementsKey + u'\\' + digest(resolved.isEmpty() ? QFileInfo(owner).absoluteFilePath() : resolved);
}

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
    : m_owner(owner), m_folder(folder), m_boundary(boundaryOf(folder))
{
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

bool TOutsideFileRule::IsAgreed(const QString &owner, const QString &resolvedFile)
{
    if (owner.isEmpty() || resolvedFile.isEmpty())
        return false;
    try {
        TKorvexReg reg;
        if (!OpenProductKey(reg, ownerKey(owner), false))
            return false;
        const QString name = digest(resolvedFile);
        const bool agreed = reg.GetDataType(name) == rdString && reg.ReadString(name) == resolvedFile;
        CloseProductKey(reg);
        return agreed;
    } catch (const Exception &) {
        return false;
    }
}

void TOutsideFileRule::Agree(const QString &owner, const QString &resolvedFile)
{
    if (owner.isEmpty() || resolvedFile.isEmpty())
        return;
    try {
        TKorvexReg reg;
        if (!OpenProductKey(reg, ownerKey(owner), true))
            return;
        reg.WriteString(u"Owner"_s, QFileInfo(owner).absoluteFilePath());
        reg.WriteString(digest(resolvedFile), resolvedFile);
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
    if (answered == m_answers->constEnd() && IsAgreed(m_owner, resolvedFile))
        answered = m_answers->insert(resolvedFile, true);
    const QString where = m_folder.isEmpty() ? u"the page's folder (the page has no file yet)"_s : u"the folder "_s + m_folder;
    if (answered == m_answers->constEnd()) {
        const QString ownerName = QFileInfo(m_owner).fileName();
        const QString pageName = page.isEmpty() ? u"The page"_s : u"\""_s + QFileInfo(page).fileName() + u'"';
        QString question = pageName + u" takes the text of the file\n\n"_s + resolvedFile +
                           u"\n\nwhich lies outside "_s + where + u". That text would go into the page.\n\n"_s;
        question += ownerName.isEmpty()
                        ? u"Do you agree to reading this file this time?"_s
                        : u"Do you agree to "_s + ownerName + u" reading this file? Your Yes is remembered for "_s +
                              ownerName + u"."_s;
        const bool yes = MessageDlg(question, mtConfirmation, mbYesNo) == mrYes;
        if (yes)
            Agree(m_owner, resolvedFile);
        answered = m_answers->insert(resolvedFile, yes);
    }
    if (*answered)
        return true;
    if (why)
        *why = u"the file "_s + resolvedFile + u" lies outside "_s + where + u" and was not agreed to"_s;
    return false;
}
