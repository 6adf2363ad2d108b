// Check WebSite on one page from someone else: the page is the input, in a small WebSite of its own
// (a page with named anchors, an image and a script below the documents folder, an image beside
// it), checked as the Check WebSite window checks the open document. Every finding is an entry with
// at least one use, and names the page.

// Links: korvex_website
#include "website/linkchecker.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

QString folder;

template <class List>
void CheckFindings(const QList<const List *> &findings, const QString &page)
{
    for (const List *entry : findings) {
        kvfuzz::Check(entry && entry->GetCount() > 0);
        for (int i = 0; i < entry->GetCount(); ++i)
            kvfuzz::Check(entry->GetItem(i)->Document == page);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::UseScratchHome();
    folder = kvfuzz::Scratch() + u"/site/docs"_s;
    kvfuzz::WriteFile(folder + u"/sub/other.htm"_s, "<html><body><a name=\"top\">x</a><A NAME=end></A></body></html>");
    kvfuzz::WriteFile(folder + u"/img/a.gif"_s, "GIF89a");
    kvfuzz::WriteFile(folder + u"/js/s.js"_s, "var x;");
    kvfuzz::WriteFile(folder + u"/Applet.class"_s, "\xCA\xFE\xBA\xBE");
    kvfuzz::WriteFile(kvfuzz::Scratch() + u"/site/outside.gif"_s, "GIF89a");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString page = folder + u"/page.htm"_s;
    kvfuzz::WriteFile(page, kvfuzz::Bytes(data, size));
    TCheckSettings settings;
    settings.DocumentsFolder = folder;
    settings.Extensions = {u"htm"_s, u"html"_s};
    settings.UploadTags = {{u"IMG"_s, u"SRC,True"_s}, {u"APPLET"_s, u"CODE,True"_s}, {u"A"_s, u"HREF,False"_s},
                           {u"EMBED"_s, u"SRC,True"_s}, {u"BGSOUND"_s, u"SRC,True"_s}, {u"SCRIPT"_s, u"SRC,True"_s}};
    TLinkChecker checker(settings);
    TCheckResults results;
    QList<const TLinkDocList *> errors;
    QList<const TResourceDocList *> resources;
    checker.CheckDocumentFile(page, errors, resources, results);
    CheckFindings(errors, page);
    CheckFindings(resources, page);
    FreeCheckResults(results);
    return 0;
}
