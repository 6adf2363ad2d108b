#pragma once
// A small WebSite written value by value, for the WebSite tests.

#include "website/structuredfile.h"
#include "website/websitefile.h"

#include <QDir>
#include <QDirIterator>
#include <QString>

namespace kvtest {

// Writes a WebSite file whose documents folder is documents; more values may follow through the
// returned root. The file has every section a new WebSite has.
inline std::unique_ptr<TPTStgStorage> writeSmallWebSite(const QString &file, const QString &documents)
{
    using namespace Qt::Literals::StringLiterals;
    auto root = CreateStorageFile(file, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE | STGM_CREATE);
    TPTStgStorage *r = root.get();
    WriteStgString(r, u"Version"_s, u"Version"_s, u"6"_s);
    WriteStgString(r, u"Version"_s, u"Revision"_s, u"0"_s);
    WriteStgString(r, u"History"_s, u"Created"_s, u"Saturday 5 March 2022, 3:07pm"_s);
    WriteStgString(r, u"Directories"_s, u"Documents"_s, documents);
    WriteStgString(r, u"Directories"_s, u"HomePage"_s, documents + u"/index.html"_s);
    WriteStgByte(r, u"Directories"_s, u"MakeBackup"_s, 0);
    WriteStgString(r, u"Internet"_s, u"Server"_s, u"www.example.org"_s);
    WriteStgString(r, u"Internet"_s, u"User"_s, u"ann"_s);
    WriteStgByte(r, u"Uploading"_s, u"UploadLocal"_s, 0);
    for (const auto &[tag, value] : {std::pair{u"IMG"_s, u"SRC,True"_s}, {u"APPLET"_s, u"CODE,True"_s},
                                     {u"A"_s, u"HREF,False"_s}, {u"EMBED"_s, u"SRC,True"_s},
                                     {u"BGSOUND"_s, u"SRC,True"_s}})
        WriteStgString(r, u"UploadTags"_s, tag, value);
    const QStringList extensions{u"htm"_s, u"html"_s, u"shtm"_s, u"shtml"_s};
    for (int i = 0; i < extensions.size(); ++i)
        WriteStgString(r, u"Extensions"_s, QString::number(i), extensions[i]);
    return root;
}

// Every file below the folder (links followed where they lead), relative to it, sorted.
inline QStringList filesBelow(const QString &folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace kvtest
