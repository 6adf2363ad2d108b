#pragma once
// WIDTH and HEIGHT of IMG tags from their image files: one tag, or every IMG tag of the document in
// one undo step named "Image Dimensions".

#include "documents/kvdocument.h"

#include <QString>

#include <functional>

namespace kv::editing {

// Asked when an image file cannot be found: Yes (6) with a chosen file in path, No (7), Cancel (2).
using ImageLocationQuery = std::function<int(QString &path)>;

// The size of the image a tag's SRC names, relative to the document file. 6 with the size, 7 when
// it has none (missing, unreadable, or No), 2 for Cancel.
int GetImageSize(const QString &documentFile, const QString &src, bool ask, const ImageLocationQuery &query,
                 int &width, int &height);
// Sets WIDTH and HEIGHT of the tag; 7 for a one-pixel spacer (WIDTH and HEIGHT "1"), which keeps
// its size and is never asked about.
int CalculateImageSize(const QString &documentFile, QString &tag, const ImageLocationQuery &query);
// Every IMG tag of the document; Cancel stops the walk and keeps the sizes set so far.
void CalculateImageSizes(TKVDocument &document, const ImageLocationQuery &query);

} // namespace kv::editing
