// "Edit Files" of the WebSite check: the document opens with the listed tag selected, where the check
// found it or, when the document has changed since, where the tag stands now.

#include "ui/docwindow/docwindow.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "platform/registry.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class OpenAtTagTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitialiseApplication({});
        KorvexOptions->SetStartWithNewDoc(false);
        window = std::make_unique<TfrmMain>();
    }
    void TearDown() override
    {
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
};

TEST_F(OpenAtTagTest, TheListedTagIsSelectedWhereItStands)
{
    const QString page = home.path() + u"/page.htm"_s;
    const QByteArray text = "<p><img src=\"a.png\"></p>\n<p><img src=\"b.png\"></p>\n";
    ASSERT_TRUE(kvtest::writeFile(page, text));
    const QString tag = u"<img src=\"b.png\">"_s;
    const qsizetype at = QString::fromLatin1(text).indexOf(tag);
    struct Row {
        const char *what;
        qint32 offset;
        QString tag;
        qsizetype start, length;
    };
    const Row rows[] = {
        {"at the offset the check found", qint32(at), tag, at, tag.size()},
        {"moved since the check", 2, tag, at, tag.size()},
        {"an offset past the end", 10000, tag, at, tag.size()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        window->OpenDocumentAtTag(page, row.offset, row.tag);
        TfrmDoc *doc = window->DocWindow();
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetSelStart(), row.start);
        EXPECT_EQ(doc->GetSelLength(), row.length);
    }
    // A tag that is gone: the document is open and nothing is selected.
    window->DocWindow()->SetSelection(0, 0);
    window->OpenDocumentAtTag(page, 3, u"<img src=\"gone.png\">"_s);
    EXPECT_EQ(window->DocWindow()->GetSelLength(), 0);
    EXPECT_EQ(QFileInfo(window->DocWindow()->FileName()).fileName(), u"page.htm"_s);
}

} // namespace
