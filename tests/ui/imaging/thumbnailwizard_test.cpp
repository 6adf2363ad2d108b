#include "common/testsupport.h"
#include "ui/common/wizard.h"
#include "ui/imaging/thumbnails.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using kv::imaging::TfrmThumbnailToHTML;

namespace {

// The wizard picture stands at the left of each page as the thumbnail wizard goes on, beside the
// page's controls.
TEST(ThumbnailWizard, carriesItsPictureFromPageToPage)
{
    kvtest::ScopedKorvexHome home;
    TfrmThumbnailToHTML wizard(nullptr, nullptr);
    wizard.show();
    ASSERT_NE(wizard.imgWizard, nullptr);
    EXPECT_FALSE(wizard.imgWizard->pixmap().isNull());
    EXPECT_EQ(wizard.imgWizard->parentWidget(), wizard.Wizard()->Pages(0));
    EXPECT_TRUE(wizard.imgWizard->isVisible()) << "shown with the first page";
    wizard.Wizard()->GoNext();
    EXPECT_EQ(wizard.imgWizard->parentWidget(), wizard.Wizard()->Pages(1));
    EXPECT_TRUE(wizard.imgWizard->isVisible());
    EXPECT_GE(wizard.txtDirectory->mapTo(wizard.Wizard()->Pages(1), QPoint()).x(), wizard.imgWizard->geometry().right());
}

} // namespace

#include "core/documenttype.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"

#include <QDir>
#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

// Esc and the title bar's close button while the thumbnails are made are "&Stop processing": the
// run ends after the picture at hand and no table reaches the document.
TEST(ThumbnailWizard, escapeAndCloseStopTheRun)
{
    kvtest::ScopedKorvexHome home;
    const QString images = home.path() + u"/images/"_s, thumbs = home.path() + u"/thumbs/"_s;
    QDir().mkpath(images);
    QDir().mkpath(thumbs);
    QImage photo(300, 200, QImage::Format_RGB888);
    photo.fill(Qt::darkCyan);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(photo.save(images + u"p%1.png"_s.arg(i), "PNG"));
    QMainWindow window;
    QTabBar tabs;
    TGenericTextEditor editor;
    TMDI mdi(&tabs, &editor);
    TfrmDoc doc(&mdi, &window);
    doc.AddEditorPane(&editor);
    TKVDocument *page = mdi.NewDocument(dtHTML, u"<p>x</p>"_s);
    ASSERT_NE(page, nullptr);
    page->FileName = home.path() + u"/index.html"_s;
    for (const bool escape : {true, false}) {
        QDir(thumbs).removeRecursively();
        QDir().mkpath(thumbs);
        TfrmThumbnailToHTML wizard(&mdi, &doc);
        wizard.txtDirectory->setText(images);
        wizard.txtDestDir->setText(thumbs);
        wizard.show();
        // Once the first thumbnail is written (asked again at each turn of the event loop).
        std::function<void()> stopOnceOneIsMade = [&] {
            if (QDir(thumbs).isEmpty()) {
                QTimer::singleShot(0, &wizard, stopOnceOneIsMade);
                return;
            }
            if (escape)
                QTest::keyClick(&wizard, Qt::Key_Escape);
            else
                wizard.close();
        };
        QTimer::singleShot(0, &wizard, stopOnceOneIsMade);
        wizard.FinishClick();
        EXPECT_LT(QDir(thumbs).entryList(QDir::Files).size(), 8) << (escape ? "Esc" : "close");
        EXPECT_EQ(page->GetText(), u"<p>x</p>"_s) << (escape ? "Esc" : "close");
    }
}

} // namespace
