// Image sizes written into IMG tags from the image files, one document-wide undo step.

#include "common/testsupport.h"
#include "documents/kvdocument.h"
#include "editing/imagesizes.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::editing;

// The tags are handled in text order. The first gets 12 by 7 from its file, the spacer keeps its 1
// by 1, and the third gets 3 by 4. The missing file brings the question, and Cancel ends the run
// there, so the last tag stays bare although its file exists.
TEST(ImageSizes, SpacersKeepTheirSizeAndCancelKeepsTheSizesSetSoFar)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QImage(12, 7, QImage::Format_RGB32).save(dir.filePath(u"a.png"_s)));
    ASSERT_TRUE(QImage(3, 4, QImage::Format_RGB32).save(dir.filePath(u"b.png"_s)));
    TKVDocument document;
    // The SRC values are relative, so the document needs a file name in this folder for the images
    // to be found.
    document.FileName = dir.filePath(u"page.htm"_s);
    const QString page = u"<img src=\"a.png\"> <IMG SRC=\"dot.gif\" WIDTH=\"1\" HEIGHT=\"1\"> <img src=\"b.png\">"
                         u" <img src=\"missing.png\"> <img src=\"a.png\">"_s;
    document.SetText(page);
    int asked = 0;
    CalculateImageSizes(document, [&](QString &) {
        ++asked;
        return 2; // Cancel
    });
    EXPECT_EQ(asked, 1) << "the spacer is never asked about";
    EXPECT_EQ(document.GetText(),
              u"<img src=\"a.png\" WIDTH=\"12\" HEIGHT=\"7\"> <IMG SRC=\"dot.gif\" WIDTH=\"1\" HEIGHT=\"1\">"
              u" <img src=\"b.png\" WIDTH=\"3\" HEIGHT=\"4\"> <img src=\"missing.png\"> <img src=\"a.png\">"_s);
    EXPECT_EQ(document.GetUndoDescription(0), u"Image Dimensions"_s);
    document.Undo();
    EXPECT_EQ(document.GetText(), page);
}
