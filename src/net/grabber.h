#pragma once
// Link extraction and the page grabber: copies a web page and the resources it refers to (images,
// style sheets, scripts, sounds, applets; never other pages, text files, archives or programs) into
// a local folder, each under the URL's folders below that folder (the host is not part of the
// path). Nothing is ever written outside the chosen folder: "." and ".." segments of a URL are
// resolved first, and ".." never climbs above the folder; the folder is opened once and every file
// written below it, its folders made one part at a time, so that a link in it (one planted while the
// page comes, too) is never written through. A resource that two URLs map to is written by the
// first; a file comes whole or not at all.

#include <QObject>
#include <QStringList>

#include <functional>

class TFolderBeneath;
class THttpCli;

// Appends the text of every start tag that may refer to a resource ("<a ", "<img ", "<link ", ...),
// in document order, with CR LF pairs removed.
void ExtractLinkTags(const QString &html, QStringList &list);

// The URL a tag refers to: the first of HREF, SRC, BACKGROUND, then CODE or CLASSID (with a
// non-empty CODEBASE in front), or an empty text.
QString GetTagURL(const QString &tagText);

// "\" to "/", "./" and "/./" dropped, an absolute URL rebuilt from its parts.
QString NormaliseLinkURL(const QString &url);

// True when the URL names a file that is worth fetching and is not in the list yet (compared
// ignoring case).
bool IsGrabbableResource(const QStringList &result, const QString &url);

// Replaces the list of tag texts by the absolute resource URLs they refer to, resolved against
// baseURL; a "<base" tag changes the base for the tags after it.
void ResolveLinkList(const QString &baseURL, QStringList &list);

// The local folder of a URL below root, without a trailing "/": the URL's folder segments with "."
// and empty segments dropped and ".." taking back the segment before it (never above root).
QString GrabLocalFolder(const QString &root, const QString &url);
// The local file of a URL below root: GrabLocalFolder joined with the URL's file name, "index.html"
// when the URL names none. Empty when the file name can not be a name in that folder.
QString GrabLocalFile(const QString &root, const QString &url);

// Fetches a page and its resources over the HTTP client.
class TPageGrabber : public QObject {
public:
    explicit TPageGrabber(QObject *parent = nullptr);
    ~TPageGrabber() override;

    QString LocalFolder;
    QString PageURL;
    bool PageOnly = false;

    // Before each fetch: the URL.
    std::function<void(const QString &url)> OnFile;

    // Fetches the page, then (unless PageOnly) its resources. False, with ErrorText "Korvex was
    // unable to download the page " + the address, when the page itself could not be fetched or
    // written; failures of single resources are listed in Failures().
    bool GrabPage();
    void Cancel();
    bool Cancelled() const { return m_cancelled; }

    QString PageFile() const { return m_pageFile; }
    QString ErrorText() const { return m_errorText; }
    // The local files written, page first.
    const QStringList &Written() const { return m_written; }
    const QStringList &Failures() const { return m_failures; }

private:
    bool Fetch(const TFolderBeneath &chosen, const QString &url, const QString &localFile);

    THttpCli *m_http;
    bool m_cancelled = false;
    QString m_pageFile, m_errorText;
    QStringList m_written, m_failures;
};
