/*
 * Fills in WIDTH and HEIGHT of image tags from the pixel size of the files they name.
 * CalculateImageSizes walks the tags and passes a copy of each image tag to CalculateImageSize,
 * which gets the size from GetImageSize and edits the copy. A changed copy goes back into the
 * document inside one undo group. The codes 6, 7 and 2 travel back up the same path.
 */
#include "editing/imagesizes.h"

#include "core/fileutils.h"
#include "core/taghelpers.h"
#include "documents/textbuffersearch.h"

#include <QFileInfo>
#include <QImageReader>

using namespace Qt::Literals::StringLiterals;

namespace kv::editing {

int GetImageSize(const QString &documentFile, const QString &src, bool ask, const ImageLocationQuery &query,
                 int &width, int &height)
{
    QString path = MakeAbsolutePath(documentFile, src);
    int result = 6;
    if (!QFileInfo(path).isFile() && ask && query)
        result = query(path);
    // Tested again because the query may have put another file into path.
    if (QFileInfo(path).isFile()) {
        const QSize size = QImageReader(path).size();
        if (size.isValid()) {
            width = size.width();
            height = size.height();
            return 6;
        }
    }
    // A 6 that gets this far comes without a size, so it is turned into 7; the query's 7 or 2
    // passes through, and width and height stay untouched.
    return result == 6 ? 7 : result;
}

int CalculateImageSize(const QString &documentFile, QString &tag, const ImageLocationQuery &query)
{
    QString src = GetTagAttribute(tag, u"SRC"_s);
    if (GetTagAttribute(tag, u"WIDTH"_s).trimmed() == u"1"_s && GetTagAttribute(tag, u"HEIGHT"_s).trimmed() == u"1"_s)
        return 7;
    if (src.contains(u"file://"_s))
        src = FileURLToPath(src);
    int width = 0, height = 0;
    const int result = GetImageSize(documentFile, src, true, query, width, height);
    if (result == 6) {
        SetTagAttribute(tag, u"WIDTH"_s, QString::number(width));
        SetTagAttribute(tag, u"HEIGHT"_s, QString::number(height));
    }
    return result;
}

void CalculateImageSizes(TKVDocument &document, const ImageLocationQuery &query)
{
    document.BeginUndoGroup(u"Image Dimensions"_s);
    try {
        TTagSearch tags;
        tags.SetTextBuffer(document.GetTextBuffer());
        TSearchObj record;
        while (tags.FindNextTag(record)) {
            QString tag = record.Text.isEmpty() ? tags.GetTextRange(record.Start, record.End - record.Start) : record.Text;
            int result = 0;
            if (tag.toLower().contains(u"<img"_s))
                result = CalculateImageSize(document.FileName, tag, query);
            // Writing back only a tag that differs keeps unchanged tags out of the undo step.
            if (tag != tags.GetTextRange(record.Start, record.End - record.Start))
                tags.ReplaceTag(record, tag);
            if (result == 2)
                break;
        }
    } catch (...) {
        document.EndUndoGroup();
        throw;
    }
    document.EndUndoGroup();
}

} // namespace kv::editing
