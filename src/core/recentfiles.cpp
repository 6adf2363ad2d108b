/*
 * Keeps the recent files in memory, without duplicates and cut to MaxFiles, and moves them to and
 * from the registry store. Load and Save carry the list's order through the order of the value
 * names alone. Both log a std::exception from the store instead of passing it on.
 */
#include "core/recentfiles.h"

#include "core/korvexreg.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kRecentKey = u"RecentFiles"_s;
}

void TRecentFiles::AddRecentFile(const QString &fileName)
{
    if (fileName.isEmpty() || m_files.contains(fileName))
        return;
    m_files.prepend(fileName);
    while (m_files.size() > MaxFiles)
        m_files.removeLast();
}

void TRecentFiles::MoveToFront(int index)
{
    if (index > 0 && index < m_files.size())
        m_files.move(index, 0);
}

void TRecentFiles::RemoveAt(int index)
{
    if (index >= 0 && index < m_files.size())
        m_files.removeAt(index);
}

void TRecentFiles::Load(TKorvexReg &reg)
{
    m_files.clear();
    try {
        if (!OpenProductKey(reg, kRecentKey, false))
            return;
        QStringList names;
        reg.GetValueNames(names);
        CloseProductKey(reg);
        // Appending keeps the stored order, so the first name read stays at the front; prepending,
        // as AddRecentFile does, would reverse the list.
        for (const QString &name : std::as_const(names)) {
            if (!name.isEmpty() && !m_files.contains(name) && m_files.size() < MaxFiles)
                m_files.append(name);
        }
    } catch (const std::exception &e) {
        qWarning("Recent files: %s", e.what());
    }
}

bool TRecentFiles::Save(TKorvexReg &reg) const
{
    if (m_files.isEmpty())
        return true;
    try {
        if (!OpenProductKey(reg, QString(), true))
            return false;
        // Deleting the whole key drops names that have left the list and lets the values be
        // written afresh in list order.
        reg.DeleteKey(kRecentKey);
        if (!OpenProductKey(reg, kRecentKey, true))
            return false;
        for (const QString &name : m_files)
            reg.WriteString(name, QString());
        CloseProductKey(reg);
        return true;
    } catch (const std::exception &e) {
        qWarning("Recent files: %s", e.what());
        return false;
    }
}

TRecentFiles &RecentFiles()
{
    static TRecentFiles list;
    return list;
}

void AddRecentFile(const QString &fileName)
{
    RecentFiles().AddRecentFile(fileName);
}
