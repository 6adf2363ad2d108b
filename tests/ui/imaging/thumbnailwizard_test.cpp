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
