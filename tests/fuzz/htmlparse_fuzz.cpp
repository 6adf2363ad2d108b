// The HTML parser on arbitrary page bytes: the page read into a section list and laid out, the same
// bytes read as plain text, and the frame-set test and reader. Nothing may crash, leak or hang.
// Seed it with real pages as well as its own and the shared HTML seeds, e.g. the pages of the test
// corpus packages:
//   mkdir seeds && dpkg -L dos2unix giflib-tools libjs-bootstrap4 | grep -E '\.html?$' | xargs cp -t seeds
//   htmlparse_fuzz -max_total_time=60 -max_len=8192 new-corpus seeds tests/fuzz/corpus/htmlparse tests/fuzz/corpus/html
// Links: korvex_preview

#include "preview/htmlcontainer.h"
#include "preview/htmlparser.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

class NullFrameSet : public TFrameSetBuilder {
public:
    void ApplyAttributes(const TAttributeList &) override {}
    TFrameSetBuilder *AddChildSet() override
    {
        m_children.push_back(std::make_unique<NullFrameSet>());
        return m_children.back().get();
    }
    void AddFrame(const TAttributeList &, const QString &) override {}
    void FinishSizes() override {}

private:
    std::vector<std::unique_ptr<NullFrameSet>> m_children;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    THtmlParser parser;
    {
        TFixedContainer canvas;
        TSectionList doc(&canvas);
        doc.ShowImages = false;
        doc.OnProcessError = [](const QString &) {};
        TAnchorNameList anchors;
        try {
            parser.ReadHTMLBuffer(doc, anchors, bytes);
        } catch (const EParseError &) {
        }
        int curs = 0, maxWidth = 0;
        doc.Arrange(canvas, 0, curs, maxWidth, 600);
        (void)doc.Dump();
    }
    {
        TFixedContainer canvas;
        TSectionList doc(&canvas);
        TAnchorNameList anchors;
        try {
            parser.ReadTextLines(doc, anchors, QString::fromUtf8(bytes).split(u'\n'));
        } catch (const EParseError &) {
        }
    }
    (void)parser.TestFrameSetBuffer(bytes);
    NullFrameSet frames;
    (void)parser.ReadFrameSetBuffer(frames, bytes, QStringLiteral("http://host/page.htm"));
    return 0;
}
