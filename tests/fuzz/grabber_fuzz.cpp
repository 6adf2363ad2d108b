// The page grabber naming local files from a page from someone else. The input's first line is the
// page's address, the rest the page. The page's address and every resource the grabber would fetch
// from the page's links get a local file as the grabber names them; each must lie inside the
// chosen folder (or be refused), and a resource's folder inside it or the folder itself.

// Links: korvex_net
#include "net/grabber.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

void CheckNames(const QString &root, const QString &url)
{
    const QString file = GrabLocalFile(root, url);
    kvfuzz::Check(file.isEmpty() || kvfuzz::IsInside(root, file));
    kvfuzz::Check(kvfuzz::IsInside(root, GrabLocalFolder(root, url), true));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString input = QString::fromUtf8(kvfuzz::Bytes(data, size));
    const qsizetype end = input.indexOf(u'\n');
    const QString address = end < 0 ? input : input.left(end);
    const QString html = end < 0 ? QString() : input.mid(end + 1);
    const QString root = kvfuzz::Scratch() + u"/grab"_s;
    CheckNames(root, address);
    QStringList links;
    ExtractLinkTags(html, links);
    ResolveLinkList(address, links);
    for (const QString &url : std::as_const(links)) {
        CheckNames(root, url);
        // The chosen folder given with a trailing "/", as the user may give it.
        const QString named = GrabLocalFile(root + u'/', url);
        kvfuzz::Check(named.isEmpty() || kvfuzz::IsInside(root, named));
    }
    return 0;
}
