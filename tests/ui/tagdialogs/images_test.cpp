// The image dialogs: the thumbnail's placement, the IMG tag of the dialog and of the wizard (the
// notice for an untitled document, links, kept attributes), and the low-resolution JPEG copy,
// which never overwrites the picture itself and asks before overwriting another file.

#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/tagdialogs/formdialogs.h"
#include "ui/tagdialogs/imagedialogs.h"
#include "ui/widgets/historycombo.h"
#include "ui/widgets/multiimage.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// Routes tag dialogs shown with ShowModal to the given callback for as long as the object lives.
// The destructor clears the hook rather than restoring an earlier one, so two of these must not
// overlap: the end of the inner one would also switch off the outer.
struct Hook {
    explicit Hook(TTagDialog::TModalHook hook) { TTagDialog::SetModalHook(std::move(hook)); }
    ~Hook() { TTagDialog::SetModalHook(nullptr); }
};

// Answers each message box with one fixed value and records its text, so a test can check both the
// outcome and how often the user was asked. Unlike Hook, it puts the earlier hook back at the end.
struct Boxes {
    explicit Boxes(int answer)
    {
        // The callback captures this, so the object has to stay where it was built until the
        // destructor has replaced the hook.
        previous = kv::setMessageBoxHook([this, answer](const MessageBoxRequest &r) {
            asked.append(r.Text);
            return answer;
        });
    }
    ~Boxes() { kv::setMessageBoxHook(previous); }
    QStringList asked;
    MessageBoxHook previous;
};

// Gives each test its own options object and a site folder with two pictures. The home member is
// built before SetUp and destroyed after TearDown, so the options live entirely inside it.
class Images : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        folder = home.path() + u"/site"_s;
        QDir().mkpath(folder);
        // Width and height differ, so a test that reads 40 and 30 back would notice if they were
        // swapped.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(folder + u"/logo.png"_s));
        ASSERT_TRUE(picture.save(folder + u"/photo.jpg"_s));
        // Only the path is set; no page file is written. The dialogs use it as the base for
        // relative references.
        page = folder + u"/page.html"_s;
    }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
    QString folder;
    QString page;
};

// A file that can not be opened gives an empty array, the same as an empty file.
QByteArray bytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(Images, ThumbnailPlacement)
{
    // Scaled by 204/300, the picture becomes 204 x 68 and covers rows 54 to 121. The samples at
    // rows 50 and 125 fall just outside it, those at 60 and 115 inside.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const QColor face(Qt::lightGray);
    QImage thumb = ComposeThumbnail(wide, face);
    ASSERT_EQ(thumb.size(), QSize(204, 175));
    // 204 wide, 68 high, centred vertically from row 54.
    EXPECT_EQ(thumb.pixelColor(100, 50), face);
    EXPECT_EQ(thumb.pixelColor(0, 60), QColor(Qt::red));
    EXPECT_EQ(thumb.pixelColor(203, 115), QColor(Qt::red));
    EXPECT_EQ(thumb.pixelColor(100, 125), face);

    // A picture that fits is not enlarged: (204 - 100) / 2 gives column 52 and (175 - 50) / 2 =
    // 62.5 gives row 62. Its last pixel is therefore (151, 111), and the columns on either side
    // show the background.
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::red);
    thumb = ComposeThumbnail(small, face);
    EXPECT_EQ(thumb.pixelColor(52, 62), QColor(Qt::red)) << "drawn at its own size, top-left at (52, 62)";
    EXPECT_EQ(thumb.pixelColor(151, 111), QColor(Qt::red));
    EXPECT_EQ(thumb.pixelColor(51, 62), face);
    EXPECT_EQ(thumb.pixelColor(152, 111), face);
}

TEST_F(Images, InsertImageDialogAndItsNotice)
{
    const QString logo = folder + u"/logo.png"_s;
    // Runs the dialog once on the given tag and document name and returns its sResult. The steps
    // play the user's part while the dialog is modal, and accept() then writes the tag.
    auto runImage = [&](const QString &tag, const QString &document, std::function<void(TfrmImage &)> steps,
                        int noticeAnswer = TfrmImageMsg::kOk) {
        Hook hook([&](TTagDialog &d) {
            // The hook also receives the notice, which has to be recognised first: the static_cast
            // below is valid only for a TfrmImage.
            if (auto *notice = dynamic_cast<TfrmImageMsg *>(&d)) {
                notice->done(noticeAnswer);
                return;
            }
            steps(static_cast<TfrmImage &>(d));
            d.accept();
        });
        TfrmImage dialog;
        dialog.sTagText = tag;
        dialog.sFileName = document;
        // Stands in for saving an untitled document. The returned path gives the Save answer a
        // folder to make the reference relative to.
        dialog.SaveDocument = [this] { return page; };
        dialog.ShowModal();
        return dialog.sResult;
    };
    // A chosen file: its size and a description; BORDER always.
    EXPECT_EQ(runImage(QString(), page, [&](TfrmImage &d) {
                  d.ChooseImage(logo);
                  EXPECT_EQ(d.scmbImgFileName->currentText(), u"logo.png"_s) << "shown relative to the page";
                  EXPECT_EQ(d.txtImgWidth->text(), u"40"_s);
                  EXPECT_EQ(d.txtImgHeight->text(), u"30"_s);
                  EXPECT_TRUE(d.txtImgDesc->text().startsWith(u"logo.png - "_s));
                  // Replaces the suggested text, so that the expected ALT does not depend on what
                  // follows "logo.png - ".
                  d.txtImgDesc->setText(u"Logo"_s);
              }),
              u"<IMG SRC=\"logo.png\" WIDTH=\"40\" HEIGHT=\"30\" BORDER=\"0\" ALT=\"Logo\">"_s);
    // An edited tag keeps what the dialog has no field for.
    const QString edited = runImage(u"<img src=\"logo.png\" class=\"x\" onclick=\"z()\" width=40>"_s, page,
                                    [&](TfrmImage &d) {
                                        // The relative SRC is resolved against the page's folder
                                        // and shown as a full path, yet it is written back as
                                        // "logo.png".
                                        EXPECT_EQ(d.scmbImgFileName->currentText(), logo);
                                        EXPECT_EQ(d.txtImgWidth->text(), u"40"_s);
                                    });
    EXPECT_TRUE(edited.startsWith(u"<img src=\"logo.png\" class=\"x\" onclick=\"z()\" width=\"40\""_s))
        << edited.toStdString();
    EXPECT_TRUE(edited.contains(u"BORDER=\"0\""_s));

    // Selected text with no IMG in it stays as it is without a file and is followed by the tag with
    // one; an IMG among text is edited in its place.
    EXPECT_EQ(runImage(u"a <b>word</b>"_s, page, [](TfrmImage &) {}), u"a <b>word</b>"_s);
    // A typed name still brings the picture's size into the tag, but no ALT, unlike ChooseImage,
    // which suggests a description.
    EXPECT_EQ(runImage(u"a <b>word</b>"_s, page, [&](TfrmImage &d) { d.scmbImgFileName->setEditText(u"logo.png"_s); }),
              u"a <b>word</b><IMG SRC=\"logo.png\" WIDTH=\"40\" HEIGHT=\"30\" BORDER=\"0\">"_s);
    // An existing tag without a size does not gain WIDTH and HEIGHT; only BORDER is added.
    EXPECT_EQ(runImage(u"<p class=c>See <img src=\"logo.png\" alt=\"Logo\"> here</p>"_s, page,
                       [&](TfrmImage &d) { EXPECT_EQ(d.txtImgDesc->text(), u"Logo"_s); }),
              u"<p class=c>See <img src=\"logo.png\" alt=\"Logo\" BORDER=\"0\"> here</p>"_s);

    // An untitled document: the notice. Cancel inserts nothing, Ok an absolute reference, Save a
    // relative one after the save.
    auto pick = [&](TfrmImage &d) { d.scmbImgFileName->setEditText(logo); };
    EXPECT_EQ(runImage(QString(), QString(), pick, TfrmImageMsg::kCancel), QString());
    EXPECT_TRUE(runImage(QString(), QString(), pick, TfrmImageMsg::kOk).startsWith(u"<IMG SRC=\"file:///"_s));
    EXPECT_TRUE(runImage(QString(), QString(), pick, TfrmImageMsg::kSave).startsWith(u"<IMG SRC=\"logo.png\""_s));
    KorvexOptions->SetShowImageMsg(false);
    // Cancel would give an empty result if the notice appeared, so a complete tag proves that it
    // was skipped.
    EXPECT_TRUE(runImage(QString(), QString(), pick, TfrmImageMsg::kCancel).startsWith(u"<IMG SRC=\"file:///"_s))
        << "with the notice switched off";
}

TEST_F(Images, WizardLinkAndLowResolutionCopy)
{
    const QString logo = folder + u"/logo.png"_s;
    // Each run starts from a tag with an empty SRC and an id that has to survive. The optional ok
    // receives ShowModal's result, which is false when accept() did not close the wizard.
    auto runWizard = [&](std::function<void(TfrmImageWiz &)> steps, bool *ok = nullptr) {
        Hook hook([&](TTagDialog &d) {
            steps(static_cast<TfrmImageWiz &>(d));
            d.accept();
        });
        TfrmImageWiz wizard;
        wizard.sFileName = page;
        wizard.sTagText = u"<IMG SRC=\"\" id=\"keep\">"_s;
        const bool accepted = wizard.ShowModal();
        if (ok)
            *ok = accepted;
        return wizard.sResult;
    };
    const QString result = runWizard([&](TfrmImageWiz &w) {
        w.txtImgFileName->setEditText(logo);
        w.cmbHref->setEditText(folder + u"/other.htm"_s);
        for (int i = 0; i < 5; ++i)
            w.butNextClick();
        EXPECT_EQ(w.cmbLowSrc->currentText(), folder + u"/logo_sm.jpg"_s);
        // The field is emptied before the box is ticked, and the result must still name
        // logo_sm.jpg.
        w.cmbLowSrc->setEditText(QString());
        w.chkLowSrc->setChecked(true);
    });
    EXPECT_EQ(result, u"<A HREF=\"other.htm\"><IMG SRC=\"logo.png\" id=\"keep\" ALT=\"logo.png 40 x 30\" BORDER=\"0\" "
                      "LOWSRC=\"logo_sm.jpg\"></A>"_s);
    const QString copy = folder + u"/logo_sm.jpg"_s;
    QImageReader reader(copy);
    EXPECT_EQ(reader.format(), "jpeg");
    // The copy keeps the full 40 x 30 pixels; what is reduced is the JPEG quality, checked below.
    EXPECT_EQ(reader.size(), QSize(40, 30));
    // The quality check needs ImageMagick's identify and is left out where that is not installed.
    // The output has four parts, such as "JPEG 40 30 10", the last being the estimated quality.
    if (!QStandardPaths::findExecutable(u"identify"_s).isEmpty()) {
        QProcess identify;
        identify.start(u"identify"_s, {u"-format"_s, u"%m %w %h %Q"_s, copy});
        ASSERT_TRUE(identify.waitForFinished(30000));
        const QStringList parts = QString::fromUtf8(identify.readAllStandardOutput()).split(u' ');
        ASSERT_EQ(parts.size(), 4);
        EXPECT_EQ(parts.mid(0, 3), (QStringList{u"JPEG"_s, u"40"_s, u"30"_s}));
        EXPECT_LE(parts[3].toInt(), 15) << "a low quality";
    }

    // The copy never goes over the picture itself.
    const QString photo = folder + u"/photo.jpg"_s;
    // Read before the wizard runs, because encoding the JPEG again would change its bytes even if
    // the picture looked the same.
    const QByteArray original = bytes(photo);
    {
        // Even with Yes as the answer the picture must stay untouched. ok starts as true, so a
        // false can only come from the wizard.
        Boxes boxes(mrYes);
        bool ok = true;
        runWizard([&](TfrmImageWiz &w) {
            w.txtImgFileName->setEditText(photo);
            w.chkLowSrc->setChecked(true);
            w.cmbLowSrc->setEditText(photo);
        }, &ok);
        EXPECT_FALSE(ok) << "the wizard stays open";
        EXPECT_EQ(boxes.asked.size(), 1);
        EXPECT_EQ(bytes(photo), original);
    }
    // Another existing file is replaced only when the user says so; a name without a JPEG
    // extension gets ".jpg".
    {
        // The file to be replaced is the logo_sm.jpg made by the first run above, so this block
        // depends on that order.
        Boxes boxes(mrNo);
        bool ok = true;
        runWizard([&](TfrmImageWiz &w) {
            w.txtImgFileName->setEditText(photo);
            w.chkLowSrc->setChecked(true);
            w.cmbLowSrc->setEditText(copy);
        }, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(boxes.asked.size(), 1);
    }
    {
        Boxes boxes(mrYes);
        const QString made = runWizard([&](TfrmImageWiz &w) {
            w.txtImgFileName->setEditText(photo);
            w.chkLowSrc->setChecked(true);
            // A bare name lands in the page's folder. The extension is appended, not exchanged,
            // giving small.gif.jpg; no such file exists yet, so no question is asked.
            w.cmbLowSrc->setEditText(u"small.gif"_s);
        });
        EXPECT_TRUE(boxes.asked.isEmpty());
        EXPECT_TRUE(made.contains(u"LOWSRC=\"small.gif.jpg\""_s)) << made.toStdString();
        EXPECT_EQ(QImageReader(folder + u"/small.gif.jpg"_s).format(), "jpeg");
    }
}

TEST_F(Images, ImageControlReferenceKeepsTheFileNameCase)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(folder + u"/Go Button.PNG"_s));
    TfrmFImage dialog;
    dialog.sFileName = page;
    dialog.ChooseImage(folder + u"/Go Button.PNG"_s);
    // Only the two ends of the name are compared, which leaves open how the space in the middle is
    // written.
    EXPECT_TRUE(dialog.editImageName->text().startsWith(u"Go"_s)) << dialog.editImageName->text().toStdString();
    EXPECT_TRUE(dialog.editImageName->text().endsWith(u".PNG"_s));
    EXPECT_TRUE(dialog.pmiPreview->HasGraphic());
    // A file the preview can not load leaves the field as it was.
    ASSERT_TRUE(kvtest::writeFile(folder + u"/broken.gif"_s, QByteArray("not a picture")));
    dialog.ChooseImage(folder + u"/broken.gif"_s);
    // Had the failed load changed the field, the name would now end in ".gif".
    EXPECT_TRUE(dialog.editImageName->text().endsWith(u".PNG"_s));
}
