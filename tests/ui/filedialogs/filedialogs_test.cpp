/*
 * Drives the Open and Save dialogs without a user: a hook receives the form, types or clicks in it
 * and returns its result, and Execute turns that into the accepted flag and the list of files. The
 * fixture builds a small tree on disk, records message box texts in place of showing them, and
 * clears the hooks afterwards because they are static. Besides the dialogs, the tests check the
 * conversion of filter lists and the combining of typed paths. The chosen filter travels between
 * dialogs through the global options, so those must exist before a dialog runs.
 */
#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/filedialogs/previewdialog.h"
#include "ui/shell/shelllist.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Each test gets a new tree and new options. The tree has one page in its root and a folder d with
// several file types, an empty subfolder and one file that can't be written.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvexOptions = new TKorvexOptions(nullptr);
        root = tmp.path();
        for (const char *file : {"x.htm", "d/index.html", "d/notes.txt", "d/page.htm", "d/ro.htm", "d/style.css"})
            ASSERT_TRUE(kvtest::writeFile(root + u'/' + QString::fromLatin1(file), "<p>x</p>"));
        ASSERT_TRUE(QDir(root).mkpath(u"d/sub"_s));
        // Without the owner's write bit this file serves the row that tries to save over a
        // read-only file.
        QFile::setPermissions(root + u"/d/ro.htm"_s, QFile::ReadOwner | QFile::ReadGroup);
        // The recorded texts let a test compare exactly which messages came up, and the immediate
        // OK keeps a run from waiting for a user.
        previousBox = kv::setMessageBoxHook([this](const MessageBoxRequest &r) {
            boxes << r.Text;
            return mrOk;
        });
    }
    void TearDown() override
    {
        kv::setMessageBoxHook(previousBox);
        TMyFileDlg::SetFormHook({});
        TFileDialog::SetDialogHook({});
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }

    kvtest::ScopedKorvexHome home;
    QTemporaryDir tmp;
    QString root;
    QStringList boxes;
    MessageBoxHook previousBox;
};

TEST_F(FileDialogs, FilterListsConvert)
{
    const QList<kv::TFilterEntry> entries = kv::ParseFilter(kv::GraphicsFileFilter());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Masks, u"*.jpg;*.gif;*.png"_s); // the blank before "*.png" goes
    EXPECT_EQ(kv::QtNameFilters(kv::GraphicsFileFilter()),
              QStringList({u"Graphics Files [*.jpg, *.gif, *.png] (*.jpg *.gif *.png)"_s, u"All Files [*.*] (*)"_s}));
    // An empty filter still yields one entry, so the desktop's dialog has something to show.
    EXPECT_EQ(kv::QtNameFilters(QString()), QStringList{u"All Files (*)"_s});
    // A description with nothing after the bar has an empty mask. value(0) gives a default entry
    // for an empty list, so the check doesn't index out of range.
    EXPECT_EQ(kv::ParseFilter(u"Odd|"_s).value(0).Masks, QString());
    EXPECT_EQ(kv::ParseFilter(kv::DocumentFileFilter()).size(), 9);
}

// Paths are combined as text: in the row "/" with "../../z" the steps above the root are dropped
// and "/z" remains, and an empty name stays empty instead of becoming the base folder.
TEST_F(FileDialogs, PathCombination)
{
    struct Row {
        QString base, name, expected;
    } const rows[] = {
        {u"/a/b"_s, u"../x.htm"_s, u"/a/x.htm"_s},
        {u"/a/b"_s, u"/x.htm"_s, u"/x.htm"_s},
        {u"/a/b"_s, u"./c/../y"_s, u"/a/b/y"_s},
        {u"/"_s, u"../../z"_s, u"/z"_s},
        {u"/a/b"_s, u"..."_s, u"/a/b/..."_s}, // a legal file name here, not two levels up
        {u"/a/b"_s, u""_s, u""_s},
    };
    for (const Row &row : rows)
        EXPECT_EQ(TMyFrmOpenDlg::CombinePath(row.base, row.name), row.expected) << row.name;
    // Quotes separate several names and may enclose blanks. Without quotes the whole text is one
    // name, inner blank included, and blanks or tabs at the end are cut.
    EXPECT_EQ(TMyFrmOpenDlg::SplitNames(u"\"a b.htm\" \"c.htm\"  "_s), QStringList({u"a b.htm"_s, u"c.htm"_s}));
    EXPECT_EQ(TMyFrmOpenDlg::SplitNames(u"plain name.htm \t"_s), QStringList{u"plain name.htm"_s});
}

// Types each answer into the name box of the Open or Save dialog and presses the button.
TEST_F(FileDialogs, NameBoxAnswers)
{
    // One row is one typed answer and what it leads to. With the default extension "html", "index"
    // becomes index.html, while "notes.zz9" keeps its unknown ending and becomes notes.zz9.html. A
    // folder name or a mask moves or filters the list and chooses no file.
    struct Row {
        const char *typed;
        bool save;
        bool accepted;
        QString file;       // the chosen file, relative to the tree
        QString folder;     // the folder the list shows afterwards
        QString listFilter; // the list's mask afterwards
        QString box;        // the message shown, if any
    } const rows[] = {
        {"../x.htm", false, true, u"x.htm"_s, u"."_s, {}, {}},
        {"sub", false, false, {}, u"d/sub"_s, {}, {}},
        {"*.txt", false, false, {}, u"d"_s, u"*.txt"_s, {}},
        {"index", true, true, u"d/index.html"_s, u"d"_s, {}, {}},
        {"notes.zz9", true, true, u"d/notes.zz9.html"_s, u"d"_s, {}, {}},
        {"missing.htm", false, false, {}, u"d"_s, {}, u"%1/d/missing.htm\rThis file cannot be found.\rMake sure the correct path and filename are given."_s},
        {"ro.htm", true, false, {}, u"d"_s, {}, u"%1/d/ro.htm\rThis file exists and is read-only.\rTo save your changes, use a different name."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        boxes.clear();
        QString folder, filter;
        // The folder and the mask are copied out while the form is at hand, since the checks run
        // after Execute has returned.
        TMyFileDlg::SetFormHook([&](TMyFrmOpenDlg *form) {
            form->FileNameEdt->clear();
            QTest::keyClicks(form->FileNameEdt, QString::fromLatin1(row.typed));
            QTest::mouseClick(form->OpenBtn, Qt::LeftButton);
            folder = form->PTShellList1->Folder();
            filter = form->PTShellList1->FileFilter();
            return form->result();
        });
        // The two classes are siblings, so one branch is cast to the base to give the conditional
        // expression a common type.
        std::unique_ptr<TMyFileDlg> dialog(row.save ? static_cast<TMyFileDlg *>(new TMySaveDlg(nullptr)) : new TMyOpenDlg(nullptr));
        dialog->Filter = kv::DocumentFileFilter();
        dialog->DefaultExt = u"html"_s;
        dialog->InitialDir = root + u"/d"_s;
        // Saving refuses a read-only target and opening demands an existing file, which is what
        // the last two rows run into.
        dialog->Options = ptofHideReadOnly | (row.save ? ptofNoReadOnlyReturn : ptofFileMustExist);
        EXPECT_EQ(dialog->Execute(), row.accepted);
        EXPECT_EQ(dialog->Files, row.accepted ? QStringList{root + u'/' + row.file} : QStringList());
        // cleanPath turns the "." of the first row into the root itself, because the list reports
        // a path without dots.
        EXPECT_EQ(folder, QDir::cleanPath(root + u'/' + row.folder));
        // The mask is compared just where the row names one. In the other rows the list keeps the
        // mask it started with.
        if (!row.listFilter.isEmpty()) {
            EXPECT_EQ(filter, row.listFilter);
        }
        EXPECT_EQ(boxes, row.box.isEmpty() ? QStringList() : QStringList{row.box.arg(root)});
    }
}

TEST_F(FileDialogs, ChosenFilterCarriesToTheNextDialog)
{
    // The program's dialog: choosing CSS and cancelling still keeps the choice.
    KorvexOptions->SetUseCustomFileDialog(true);
    // Holds the index the latest dialog opened with, so after two runs it tells where the second
    // one started.
    int startIndex = -1;
    TMyFileDlg::SetFormHook([&](TMyFrmOpenDlg *form) {
        startIndex = form->FileTypesCbx->currentIndex();
        form->FileTypesCbx->setCurrentIndex(2);
        // setCurrentIndex doesn't emit activated, which Qt sends for a user's choice, so the
        // signal is emitted by hand.
        Q_EMIT form->FileTypesCbx->activated(2);
        form->CancelBtn->click();
        return form->result();
    });
    // The first run makes the choice and cancels, and the second shows whether it was kept.
    for (int run = 0; run < 2; ++run) {
        TFileDialog dialog(nullptr);
        dialog.OpenFile = true;
        dialog.Filter = kv::DocumentFileFilter();
        dialog.InitialDir = root + u"/d"_s;
        EXPECT_FALSE(dialog.Execute());
    }
    EXPECT_EQ(startIndex, 2);
    // The combo box counts from 0 and the option from 1, so row 2 is stored as 3. Further down,
    // name filter 7 is stored as 8 in the same way.
    EXPECT_EQ(KorvexOptions->FileFilterIndex(), 3);

    // The desktop's dialog starts on CSS too, and its choice is kept when confirmed.
    KorvexOptions->SetUseCustomFileDialog(false);
    QString startFilter;
    TFileDialog::SetDialogHook([&](QFileDialog *dialog) {
        startFilter = dialog->selectedNameFilter();
        dialog->selectNameFilter(dialog->nameFilters().value(7));
        // An existing file is selected so that accept has something to confirm.
        dialog->selectFile(root + u"/d/notes.txt"_s);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, through the public base
        return dialog->result();
    });
    TFileDialog dialog(nullptr);
    dialog.Filter = kv::DocumentFileFilter();
    dialog.InitialDir = root + u"/d"_s;
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(startFilter.startsWith(u"CSS Files"_s)) << startFilter;
    EXPECT_EQ(dialog.Files, QStringList{root + u"/d/notes.txt"_s});
    EXPECT_EQ(KorvexOptions->FileFilterIndex(), 8);
}

TEST_F(FileDialogs, TypedOpenDialogReportsTypeAfterCancel)
{
    TFileDialog::SetDialogHook([](QFileDialog *dialog) {
        auto *typed = qobject_cast<TTypeOpenDialog *>(dialog);
        // EXPECT is used because an ASSERT returns without a value, which this lambda can't do.
        EXPECT_NE(typed, nullptr);
        EXPECT_EQ(typed->TypeList()->count(), 7);
        // The list's rows follow the order of the document type values, so the enum value serves
        // as the row index.
        typed->TypeList()->setCurrentIndex(int(dtCSS));
        static_cast<QDialog *>(dialog)->reject();
        return dialog->result();
    });
    TFileDialog dialog(nullptr);
    dialog.OpenFile = false; // the type check wins over Save
    dialog.FileTypeCheck = true;
    dialog.Filename = u"kept.htm"_s;
    EXPECT_FALSE(dialog.Execute());
    // The type is still reported after a cancel, while the file name given beforehand stays and no
    // file is listed.
    EXPECT_EQ(dialog.FileType(), dtCSS);
    EXPECT_EQ(dialog.Filename, u"kept.htm"_s);
    EXPECT_TRUE(dialog.Files.isEmpty());
}

} // namespace
