#pragma once
// Path, URL and file helpers: the links the program writes between documents (relative and absolute
// paths, URLs relative to a page), taking paths and URLs apart and joining them, local paths and
// file URLs, temporary files, whole files as text, and folder trees.
//
// Conventions:
// - Local paths are POSIX paths with "/" separators; there are no drive letters. A "\" in a link or
//   in a path that is being made relative is taken as "/", so that the links written into documents
//   never hold a backslash. Folder and file names compare exactly (case-sensitive).
// - URLs and links use "/". A file URL is "file:///abs/path"; FileURLToPath still accepts the old
//   drive forms "file:///C|/..." and "file:///C:/..." (the drive is dropped).
// - Positions are 1-based where a helper speaks of them, as in the text helpers.
// - Temporary files live in the program's private temporary folder (kv::privateTempFolder()).
// - Whole-file writing is atomic (kv::writeFileAtomically) and reports failure to the caller;
//   reading reports failure to the caller too. No helper here shows a message.

#include <QString>
#include <QStringList>

class QIODevice;

// --- URLs -----------------------------------------------------------------------------------------

// True when the text, with every "\" taken as "/", holds "://", or when it holds "mailto:" (ASCII
// case ignored).
bool IsAbsoluteURL(const QString &url);

// The parts of an absolute URL.
struct URLParts {
    QString Protocol; // up to and including "://", or "mailto:"
    QString Rest;     // the text after the protocol
    QString Host;
    QString Folder;   // starts and ends with "/"
    QString File;
};

// Splits an absolute URL. Host, folder and file: one trailing "/" of the rest is dropped; the host is
// the text before the first "/"; when the path after it holds a "." anywhere, the file is its last
// segment and the folder the path up to its last "/", otherwise the whole path is the folder. A
// "mailto:" URL (one whose "mailto:" comes before any "://") gives only protocol and rest. Answers
// false, leaving parts as they were, when the URL is not absolute.
bool SplitURL(const QString &url, URLParts &parts);

// The absolute URL of a non-empty link against a base URL, or an empty text:
// - a link starting with "/" or "~" is taken from the site root (protocol and host of the base; a
//   "~" gets "/" in front); when it holds "../", only the text from the "/" of its last "../" on is
//   kept;
// - an absolute link is returned as it is;
// - any other link against a base that is not absolute gives an empty text;
// - leading "../" steps climb the base's folder; a link that climbs above the site gives an empty
//   text. Other steps ("./", "a/../b") stay in the link unchanged.
QString ResolveRelativeURL(const QString &link, const QString &baseURL);

// --- relative and absolute paths --------------------------------------------------------------------

// The target relative to the base file's folder: the shared leading folders (compared exactly) are
// dropped and one "../" is put in front for every folder of the base that is left. Only when both
// lie below the same root: both absolute local paths ("/"), both URLs with the same protocol and
// host and a path, or both relative paths. Otherwise the target comes back unchanged; an empty
// target gives an empty text. The last part of the base is a file name and never counts as a folder.
QString MakeRelativePath(const QString &baseFile, const QString &target);

// As MakeRelativePath for a base that may be a file, a folder or a URL: an empty base gives the
// target; a base that names no file (it ends in "/" or "\") is taken as the file "dummy.dum" in
// that folder.
QString MakeRelativeLink(const QString &base, const QString &target);

// A local path for a link found in the base file: "\" in the link taken as "/", quotes removed
// (StripQuotes); a link that starts with "/" comes back with only those changes. Otherwise the link
// is joined to the base's folder, each leading "../" of it climbing one folder (never above "/"),
// and every "//" of the result turned into "/".
QString MakeAbsolutePath(const QString &baseFile, const QString &link);

// A path or address as one argument of another program: one that begins with "-" gets "./" in
// front, so that no program reads it as an option. Any other text comes back as it is.
QString NotAnOption(const QString &pathOrAddress);

// --- joining and splitting ------------------------------------------------------------------------

// The folder and the name with exactly one "/" between them; one leading "/" of the name is dropped;
// an empty folder gives the name.
QString JoinPath(const QString &folder, const QString &name);
// The parts joined with exactly one "/": one trailing "/" of the first and one leading "/" of the
// second are dropped; an empty first part gives the second.
QString JoinPathOrURL(const QString &first, const QString &second);
// The base and the part with exactly one "/" between them; one leading "/" of the part is dropped;
// an empty base gives the part, an empty part gives the base.
QString JoinURL(const QString &base, const QString &part);

// The text up to and including its last "/", "\" or ":"; empty when it holds neither "/" nor "\".
QString ExtractURLPath(const QString &pathOrURL);
QString ExtractLinkFolder(const QString &pathOrURL);
// The text after its last "/", "\" or ":" (the whole text when it has none), at most 255 characters.
QString ExtractURLName(const QString &pathOrURL);

// The name without its extension: the part from its last "." on, where a final "." is not taken as
// the extension dot, nor a dot that begins the last path segment (".htaccess") or lies in a folder
// name. The name unchanged when it has no such dot.
QString RemoveExtension(const QString &fileName);
// The text before its first "."; the whole text when there is none.
QString TextBeforeFirstDot(const QString &fileName);

// The folder of the program file, ending in "/".
QString GetExeFolder();

// The URL folder as a local folder: one trailing "/" dropped; an empty text stays empty.
QString URLFolderToLocal(const QString &urlFolder);
// URLFolderToLocal(root) followed by URLFolderToLocal of the URL's folder (SplitURL; none when the
// URL is not absolute). The host is not part of it.
QString URLToLocalFolder(const QString &rootFolder, const QString &url);

// Every "\" turned into "/".
QString BackslashesToSlashes(const QString &text);

// The local path of a file URL: quotes removed (StripQuotes); the text after "///" taken as an
// absolute path, a leading drive ("C|" or "C:") dropped; without "///" the whole text. Every "\"
// turned into "/".
QString FileURLToPath(const QString &fileURL);
// "file://" + the path for an absolute path that names an existing file (not a folder); any other
// path as it is. Every "\" turned into "/".
QString PathToFileURL(const QString &path);

// --- temporary and system folders -----------------------------------------------------------------

// The private temporary folder, ending in "/"; empty when it can not be made.
QString GetTempFolder();
QString GetTempDir();
QString GetTempPathText();
// There is no system folder: always empty.
QString GetSystemDir();
// GetTempDir() + "~dareve.htm".
QString GetPreviewTempFile();
// Creates a new empty file with a unique name in the temporary folder and returns its full name:
// the first three characters of the prefix ("tmp" when it is empty) and a unique tail. Empty when
// no file could be made.
QString MakeTempFileName(const QString &prefix = QString());
// Creates a new empty file with a unique name beginning with "~kv" in the folder and returns its
// full name; empty when no file could be made. The name never existed before: nothing is
// overwritten and no link is followed.
QString CreateTempFileIn(const QString &folder);

// --- whole files ----------------------------------------------------------------------------------
// Files are decoded as kv::DecodeFileText reads them (core/filetext.h: by their byte-order mark,
// UTF-16 without one, the page's declared character set, UTF-8, else Windows-1252; a reading never
// drops a byte). Texts are written as UTF-8; kv::WriteFileText writes one back in its own encoding.

// The whole content of the file, every character as it stands (line ends untouched). False, with
// text untouched, when the file can not be read; *error then gives the message to show: the file
// name + " not found." for a missing file, else the system's message + " : " + the file name.
bool LoadFileToString(const QString &fileName, QString &text, QString *error = nullptr);
// When the file exists and can be read, text receives its lines (ended by CR LF, LF or CR), each
// followed by CR LF, and the answer is true. Otherwise text is left untouched and the answer is
// false (*error as for LoadFileToString).
bool LoadTextFile(const QString &fileName, QString &text, QString *error = nullptr);
// The text's lines (ended by CR LF, LF or CR), each followed by CR LF, as LoadTextFile gives them.
QString LinesEndedWithCrLf(const QString &content);
// Writes the text as the file's whole content, atomically: on failure the old file stays as it was,
// the answer is false and *error says why.
bool SaveTextFile(const QString &fileName, const QString &text, QString *error = nullptr);
// Writes the text to an open device in one buffered write. True when all of it was written.
bool WriteTextToHandle(QIODevice &device, const QString &text);
// Writes the program's resource of that name and type (the Qt resource ":/<type>/<name>") to the
// file, creating the file's folder with all missing parents first. False on any error, with *error
// "An error occurred while trying to extract <name> to <file>." + two line breaks + the reason.
bool ExtractResourceToFile(const QString &fileName, const QString &resourceName,
                           const QString &resourceType, QString *error = nullptr);

// --- folder trees ---------------------------------------------------------------------------------
// Entries are taken as they are: a symbolic link is an entry of its own, never a folder to walk
// into. Names come in a stable order (sorted, exact compare). Hidden entries are those whose names
// begin with ".".

// Deletes the folder's subfolders (each with DeleteFolderTree), then its files that are not hidden,
// then the folder itself. Failures are not reported; a folder that still holds hidden files stays.
// An empty folder text does nothing.
void DeleteFolderTree(const QString &folder);
// Appends the names (not paths) of the folder's subfolders and of its other entries to the two
// lists, "." and ".." left out; errors end the listing and keep what was listed. Answers 0.
int ListFolder(const QString &folder, QStringList &subfolders, QStringList &files);
// Appends the full path of every subfolder, depth first, each folder before its own subfolders.
void ListSubfoldersRecursive(const QString &folder, QStringList &list);
// Appends, for every subfolder (as ListSubfoldersRecursive lists them) and then the folder itself,
// the full path of every entry: files, subfolders and the entries "." and ".." themselves.
void ListFilesRecursive(QStringList &list, const QString &folder);
