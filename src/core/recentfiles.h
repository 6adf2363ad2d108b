#pragma once
// The recent-files list: the full names of the files opened or saved under a new name most
// recently, newest first, at most ten. The File menu shows it; it is kept below the product key as
// key "RecentFiles", one value per file, named after the file, with empty data, in list order.

#include <QString>
#include <QStringList>

class TKorvexReg;

class TRecentFiles {
public:
    static constexpr int MaxFiles = 10;

    const QStringList &Files() const { return m_files; }
    bool IsEmpty() const { return m_files.isEmpty(); }
    // Puts the name at the front when it is not in the list yet and cuts the list to ten; a name
    // already in the list stays where it is.
    void AddRecentFile(const QString &fileName);
    // Moves the entry at the position to the front (an entry opened from the menu).
    void MoveToFront(int index);
    void RemoveAt(int index);
    void Clear() { m_files.clear(); }

    // Fills the list from the stored key (its value names, in stored order, at most ten); a missing
    // key leaves it empty.
    void Load(TKorvexReg &reg);
    // Only when the list is not empty: rewrites the stored key with one value per entry. An empty list
    // leaves the stored key as it was. False when the store refused.
    bool Save(TKorvexReg &reg) const;

private:
    QStringList m_files;
};

// The list of the run.
TRecentFiles &RecentFiles();
// The same as RecentFiles().AddRecentFile: what the document code calls.
void AddRecentFile(const QString &fileName);
