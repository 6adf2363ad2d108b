// The image tools in the real main window: View > Image Lab opens the lab empty, "Preview Image" on an
// image tag opens it on that picture, and the thumbnail table wizard puts its table into a real
// document.

#include "app/commandrouter.h"
#include "app/initialise.h"
#include "app/mainwindow.h"
#include "common/testsupport.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/recentfiles.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"
#include "imaging/gifimage.h"
#include "ui/common/wizard.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/editingcommands.h"
#include "ui/docwindow/mdi.h"
#include "ui/editing/editormenu.h"
#include "ui/imaging/imagelab.h"
#include "ui/imaging/imagingarea.h"
#include "ui/imaging/mediamanager.h"
#include "ui/imaging/thumbnails.h"
#include "ui/widgets/multiimage.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace kv::imaging;

namespace {

// Each test gets its own home folder and a shown main window, built in SetUp and taken down in the
// opposite order. open() puts the page in the home's site folder, so relative paths such as
// images/logo.png lead to files a test writes there, and text() reads back whichever document is
// active.
class ImagingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecentFiles().Clear();
        InitialiseApplication({});
        window = std::make_unique<TfrmMain>();
        window->show();
        window->timConfigTimer();
    }
    void TearDown() override
    {
        // The hook goes first: the tests' lambdas capture locals by reference, and those are gone
        // once the test body has returned, so a dialog opened during the teardown must not reach
        // them.
        SetModalHook(nullptr);
        window.reset();
        RecentFiles().Clear();
        FinaliseApplication();
        kv::FreeGateway();
    }
    TGenericTextEditor *editor() { return window->findChild<TGenericTextEditor *>(u"txtDocument"_s); }
    QString text() { return window->MDI()->ActiveDocument()->GetText(); }
    // The ASSERTs here leave only this helper: after a failure the calling test is marked failed
    // but still runs on.
    void open(const QString &content)
    {
        const QString file = home.path() + u"/site/page.htm"_s;
        QDir().mkpath(home.path() + u"/site"_s);
        ASSERT_TRUE(kvtest::writeFile(file, content.toUtf8()));
        ASSERT_TRUE(window->DocWindow()->OpenLocalFile(file));
        kvtest::drainEvents();
    }

    // Declared before window, so it is constructed first and destroyed last; the folder exists
    // before SetUp starts the application.
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_F(ImagingWindow, ImageLabCommandOpensTheLabEmpty)
{
    int shown = 0;
    SetModalHook([&](QDialog &d) {
        auto *lab = dynamic_cast<TfrmImageLab *>(&d);
        // EXPECT and a plain if, because ASSERT returns without a value and this lambda must
        // return a bool.
        EXPECT_NE(lab, nullptr);
        if (lab) {
            EXPECT_FALSE(lab->PreviewOnly());
            EXPECT_TRUE(lab->SourceImage().isNull());
        }
        ++shown;
        return true;
    });
    ASSERT_TRUE(window->Router()->Run(u"mnuViewImageLab"_s));
    // Read straight after Run, so the dialog must have come up within the command, and exactly
    // once.
    EXPECT_EQ(shown, 1);
}

// View > Multimedia Manager opens the manager at the last media folder, its folder list on that
// folder; Insert > Image Thumbnail Table opens the wizard with both folders empty.
TEST_F(ImagingWindow, MediaManagerAndThumbnailCommandsOpenTheirDialogs)
{
    const QString media = home.path() + u"/media/clips"_s;
    ASSERT_TRUE(QDir().mkpath(media));
    KorvexOptions->SetLastMMDir(media);
    QStringList seen;
    SetModalHook([&](QDialog &d) {
        if (auto *manager = dynamic_cast<TfrmMultimedia *>(&d)) {
            auto *list = manager->findChild<QTreeView *>(u"dirList"_s);
            auto *model = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
            EXPECT_NE(model, nullptr);
            // The model reads the folders on a thread of its own: a busy machine may take long.
            QElapsedTimer wait;
            wait.start();
            // Events are drained in each round because the model's results arrive through this
            // thread's event loop. After 30 seconds the loop just gives up, and the wrong folder
            // then shows in the comparison of seen.
            while (model && model->filePath(list->currentIndex()) != media && wait.elapsed() < 30000) {
                QThread::msleep(10);
                kvtest::drainEvents();
            }
            seen << u"manager "_s + manager->CurrentFolder() + u" list "_s +
                        (model ? model->filePath(list->currentIndex()) : QString());
        } else if (auto *wizard = dynamic_cast<TfrmThumbnailToHTML *>(&d)) {
            seen << u"wizard ["_s + wizard->txtDirectory->text() + u"] ["_s + wizard->txtDestDir->text() + u']';
        }
        return false;
    });
    ASSERT_TRUE(window->Router()->Run(u"mnuMultiM"_s));
    ASSERT_TRUE(window->Router()->Run(u"mnuThumbnailTable"_s));
    // One comparison covers the order of the two dialogs and that each came once. CurrentFolder
    // ends in a slash, while the model's path has none.
    EXPECT_EQ(seen, (QStringList{u"manager "_s + media + u"/ list "_s + media, u"wizard [] []"_s}));
}

TEST_F(ImagingWindow, PreviewImageOpensTheLabOnTheTagsPicture)
{
    QDir().mkpath(home.path() + u"/site/images"_s);
    // The width of 30 is what the hook appends to the file name, so the last check proves that the
    // picture itself was loaded and not just its name passed on.
    QImage logo(30, 20, QImage::Format_RGB888);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(home.path() + u"/site/images/logo.png"_s));
    open(u"<p><img src=\"images/logo.png\" alt=x></p>\n"_s);
    auto *commands = window->findChild<TEditingCommands *>(u"EditingCommands"_s);
    ASSERT_NE(commands, nullptr);
    QString loaded;
    SetModalHook([&](QDialog &d) {
        if (auto *lab = dynamic_cast<TfrmImageLab *>(&d))
            loaded = lab->CurrentFile() + u' ' + QString::number(lab->SourceImage().width());
        return true;
    });
    // A right click on the tag, then "Preview Image".
    int x = 0, y = 0, cx = 0, cy = 0;
    // The first "img" is at offset 4, just after "<p><", so the click lands in the tag's name. The
    // offset becomes a document position first and then a pixel position in the view.
    editor()->OffsetToDocPoint(text().indexOf(u"img"_s), x, y);
    editor()->DocPointToClient(x, y, cx, cy);
    // Two pixels in and half a line down keeps the point inside the character, off its edges.
    const QPoint p(cx + 2, cy + editor()->LineHeight() / 2);
    editor()->setFocus();
    QTest::mouseClick(editor()->viewport(), Qt::RightButton, {}, p);
    kvtest::drainEvents();
    QAction *preview = commands->ContextMenu()->Item(u"popMainPreview"_s);
    ASSERT_TRUE(preview->isVisible());
    ASSERT_TRUE(preview->isEnabled());
    preview->trigger();
    // trigger() runs the action without closing the popup, so the menu is hidden by hand.
    commands->ContextMenu()->hide();
    EXPECT_EQ(loaded, home.path() + u"/site/images/logo.png 30"_s);
}

TEST_F(ImagingWindow, ThumbnailWizardInsertsTheTableIntoTheDocument)
{
    const QString pics = home.path() + u"/site/pics/"_s;
    QDir().mkpath(pics);
    // The last name holds characters that HTML must escape, and b.jpg covers a second format.
    // Widths run 100, 150, 200, 250, 300, so the caption 100x60 can only belong to a.png.
    const QStringList names = {u"a.png"_s, u"b.jpg"_s, u"c.png"_s, u"d.png"_s, u"e&\"f.png"_s};
    for (int i = 0; i < names.size(); ++i) {
        QImage image(100 + 50 * i, 60, QImage::Format_RGB888);
        image.fill(QColor(40 * i, 100, 200));
        ASSERT_TRUE(image.save(pics + names[i], names[i].endsWith(u"jpg"_s) ? "JPG" : "PNG"));
    }
    open(u"<body>\nHERE\n</body>\n"_s);
    const qsizetype at = text().indexOf(u"HERE"_s);
    // Selects the four characters of HERE, which the table is to replace.
    editor()->SetRange(at, at + 4);

    TfrmThumbnailToHTML wizard(window->MDI(), window->DocWindow(), window.get());
    wizard.txtDirectory->setText(pics);
    wizard.txtDestDir->setText(pics + u"thumbs"_s);
    wizard.txtColumns->setText(u"2"_s);
    // Four steps lead to the page whose button reads Finish; the fifth, below, accepts the wizard.
    for (int i = 0; i < 4; ++i)
        wizard.Wizard()->GoNext();
    EXPECT_EQ(wizard.Wizard()->NextButton()->text(), u"&Finish"_s);
    wizard.Wizard()->GoNext();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);

    const QString t = text();
    EXPECT_EQ(t.count(u"<TD>"_s), 5);
    // Five pictures in two columns make rows of 2, 2 and 1: three rows with two breaks between
    // them.
    EXPECT_EQ(t.count(u"\t</TR>\r\n\t<TR>"_s), 2);
    EXPECT_TRUE(t.contains(u"<A HREF=\"pics/a.png\"><IMG SRC=\"pics/thumbs/thumb_a_png.gif\" WIDTH=\"70\" HEIGHT=\"70\" BORDER=\"0\"></A>"_s))
        << t.toStdString();
    EXPECT_TRUE(t.contains(u"<BR>e&amp;&quot;f.png</CENTER>"_s));
    EXPECT_TRUE(t.contains(u"<BR>100x60</CENTER>"_s));
    EXPECT_FALSE(t.contains(u"HERE"_s));
    TGIFImage thumb;
    thumb.LoadFromFile(pics + u"thumbs/thumb_b_jpg.gif"_s);
    // The source is 150x60, yet the thumbnail file is a full 70x70 square.
    EXPECT_EQ(QSize(thumb.Width(), thumb.Height()), QSize(70, 70));
}

TEST_F(ImagingWindow, StoppingTheThumbnailWizardLeavesTheDocumentAlone)
{
    const QString pics = home.path() + u"/site/pics/"_s;
    QDir().mkpath(pics);
    for (const QString &name : {u"a.png"_s, u"b.png"_s, u"c.png"_s, u"d.png"_s, u"e.png"_s}) {
        QImage image(90, 60, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(pics + name, "PNG"));
    }
    open(u"<body>\nHERE\n</body>\n"_s);
    // Taken from the editor rather than from the literal above, so the later comparison does not
    // depend on how line breaks are kept.
    const QString before = text();

    TfrmThumbnailToHTML wizard(window->MDI(), window->DocWindow(), window.get());
    wizard.txtDirectory->setText(pics);
    wizard.txtDestDir->setText(pics + u"thumbs"_s);
    // "Stop processing" is pressed while the third picture is read.
    auto *image = wizard.findChild<TPMultiImage *>();
    ASSERT_NE(image, nullptr);
    int reads = 0;
    bool stopEnabled = false;
    image->OnFinishedLoadSave = [&](TPMultiImage *control) {
        // The counter moves only for c.png, so a further load of that picture does not press the
        // button again.
        if (control->ImageName().endsWith(u"c.png"_s) && ++reads == 1) {
            // Noted here and checked after the run, since what matters is the button's state while
            // pictures are being processed.
            stopEnabled = wizard.btnStop->isEnabled();
            wizard.btnStop->click();
        }
    };
    // As many steps as finish the wizard in the test before.
    for (int i = 0; i < 5; ++i)
        wizard.Wizard()->GoNext();
    EXPECT_TRUE(stopEnabled);
    EXPECT_EQ(text(), before);
    const QStringList made = QDir(pics + u"thumbs"_s).entryList(QDir::Files);
    // a.png and b.png are done by the time of the stop, and c.png's thumbnail may or may not still
    // be written, so two or three files are right; four or five would mean that processing went
    // on.
    EXPECT_GE(made.size(), 2) << made.join(u' ').toStdString();
    EXPECT_LE(made.size(), 3) << made.join(u' ').toStdString();
}
