// Every tag dialog and every page of the wizards as a keyboard user and a screen reader meet them:
// each label's letter leads to its field and no two controls share one, every control has a name,
// Return in any single-line field presses the default button (OK, or Next or Finish in a wizard) and
// Esc cancels.

#include "common/dialogaudit.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/tagdialogs/animation.h"
#include "ui/tagdialogs/docproperties.h"
#include "ui/tagdialogs/formdialogs.h"
#include "ui/tagdialogs/formwizard.h"
#include "ui/tagdialogs/framewizard.h"
#include "ui/tagdialogs/imagedialogs.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/metadialog.h"
#include "ui/tagdialogs/smalldialogs.h"
#include "ui/tagdialogs/tabledialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// One dialog, or one page of a dialog: how it is made and how the user reaches the page.
struct Page {
    std::string Name;
    std::function<TTagDialog *()> Make;
    std::function<void(TTagDialog &)> Go;
};

template <class Dialog>
Page dialog(const std::string &name, std::function<void(Dialog &)> go = {}, QString selection = QString())
{
    return {name, [selection] {
                auto *d = new Dialog;
                d->sTagText = selection;
                return static_cast<TTagDialog *>(d);
            },
            [go](TTagDialog &d) {
                if (go)
                    go(static_cast<Dialog &>(d));
            }};
}

template <class Wizard>
std::function<void(Wizard &)> nextTimes(int count, std::function<void(Wizard &)> first = {})
{
    return [count, first](Wizard &w) {
        if (first)
            first(w);
        for (int i = 0; i < count; ++i)
            w.NextButtClick();
    };
}

QList<Page> allPages()
{
    QList<Page> pages;
    // The link dialog and its wizard, page by page (the kind's page for a web, a file and a telnet
    // link; the advanced page with and without its named target).
    pages << dialog<TfrmLink>("Insert Hyperlink");
    auto link = [](int next, int kind, bool advanced) {
        return [=](TfrmLinkWiz &w) {
            w.cmbType->setCurrentIndex(kind);
            for (int i = 0; i < next; ++i)
                w.butNextClick();
            if (advanced)
                w.butAdvancedClick();
        };
    };
    pages << dialog<TfrmLinkWiz>("Link wizard: kind", link(0, 0, false))
          << dialog<TfrmLinkWiz>("Link wizard: web link", link(1, 0, false))
          << dialog<TfrmLinkWiz>("Link wizard: file link", link(1, 1, false))
          << dialog<TfrmLinkWiz>("Link wizard: description", link(2, 0, false))
          << dialog<TfrmLinkWiz>("Link wizard: accessibility", link(3, 0, false))
          << dialog<TfrmLinkWiz>("Link wizard: advanced", link(3, 0, true))
          << dialog<TfrmLinkWiz>("Link wizard: advanced telnet", link(3, 5, true));

    // The Tables Wizard, with each layout's size fields.
    const char *const tablePages[] = {"intro", "layout", "size", "borders and colours", "spacing", "cell texts"};
    for (int i = 0; i < 6; ++i)
        pages << dialog<TfrmTableWizard>(std::string("Tables Wizard: ") + tablePages[i], nextTimes<TfrmTableWizard>(i));
    auto layout = [](int next, QRadioButton *TfrmTableWizard::*option) {
        return nextTimes<TfrmTableWizard>(next, [option](TfrmTableWizard &w) { (w.*option)->setChecked(true); });
    };
    pages << dialog<TfrmTableWizard>("Tables Wizard: toolbar size", layout(2, &TfrmTableWizard::optToolBarT))
          << dialog<TfrmTableWizard>("Tables Wizard: calendar size", layout(2, &TfrmTableWizard::optCalendarT))
          << dialog<TfrmTableWizard>("Tables Wizard: margin spacing, the last page",
                                     layout(4, &TfrmTableWizard::optMarginT));

    // The image dialog's tabs, its wizard's pages and its notice.
    for (int tab = 0; tab < 3; ++tab)
        pages << dialog<TfrmImage>("Insert Image: tab " + std::to_string(tab),
                                   [tab](TfrmImage &d) { d.pageImages->setCurrentIndex(tab); });
    pages << dialog<TfrmImageWiz>("Image Wizard: intro")
          << dialog<TfrmImageWiz>("Image Wizard: file and link", [](TfrmImageWiz &w) { w.butNextClick(); });
    for (int page = 3; page <= 6; ++page)
        pages << dialog<TfrmImageWiz>("Image Wizard: page " + std::to_string(page), [page](TfrmImageWiz &w) {
            w.butNextClick();
            w.butAdvancedClick();
            for (int i = 3; i < page; ++i)
                w.butNextClick();
        });
    pages << dialog<TfrmImageWiz>("Image Wizard: back on the file page", [](TfrmImageWiz &w) {
        w.butNextClick();
        w.butAdvancedClick();
        w.butBackClick();
    });
    pages << dialog<TfrmImageMsg>("Absolute File Reference");

    // The Frames Wizard.
    for (int i = 0; i < 3; ++i)
        pages << dialog<TfrmFrameWizard>("Frames Wizard: page " + std::to_string(i + 1), nextTimes<TfrmFrameWizard>(i));

    // The small dialogs and the animation.
    pages << dialog<TfrmDocList>("Insert List") << dialog<TfrmDefList>("Insert Definition List")
          << dialog<TfrmInsRule>("Insert Horizontal Rule") << dialog<TfrmComment>("Insert Comment")
          << dialog<TfrmInternalLink>("Insert Target ID") << dialog<TfrmEmbed>("Embed Item")
          << dialog<TfrmAnimation>("Dynamic HTML Animation", {}, u"word"_s);

    // The twelve form element dialogs and the Form Wizard's panels and element pages.
    pages << dialog<TfrmCheckbox>("CheckBox element") << dialog<TfrmFText>("Text element")
          << dialog<TfrmFFile>("File element") << dialog<TfrmHidden>("Hidden element")
          << dialog<TfrmPassword>("Password element") << dialog<TfrmRadio>("Radio element")
          << dialog<TfrmPush>("Push button element") << dialog<TfrmReset>("Reset button element")
          << dialog<TfrmSubmit>("Submit button element") << dialog<TfrmTextArea>("Text area element")
          << dialog<TfrmList>("Select list element") << dialog<TfrmFImage>("Image element");
    pages << dialog<TfrmFormWiz>("Form Wizard: intro")
          << dialog<TfrmFormWiz>("Form Wizard: no element yet", nextTimes<TfrmFormWiz>(1));
    const QList<QPair<TFormKind, const char *>> kinds = {
        {TFormKind::Text, "text box"},   {TFormKind::File, "file"},          {TFormKind::List, "list box"},
        {TFormKind::Radio, "radio"},     {TFormKind::CheckBox, "check box"}, {TFormKind::TextArea, "text area"},
        {TFormKind::Reset, "reset"},     {TFormKind::Push, "push button"},   {TFormKind::Submit, "submit"},
        {TFormKind::Password, "password"}, {TFormKind::Hidden, "hidden"},    {TFormKind::Image, "image"}};
    for (const auto &[kind, name] : kinds)
        pages << dialog<TfrmFormWiz>(std::string("Form Wizard: ") + name, [kind](TfrmFormWiz &w) {
            w.NextButtClick();
            w.AddElement(kind);
        });
    pages << dialog<TfrmFormWiz>("Form Wizard: target", nextTimes<TfrmFormWiz>(2))
          << dialog<TfrmFormWiz>("Form Wizard: e-mail address", nextTimes<TfrmFormWiz>(3))
          << dialog<TfrmFormWiz>("Form Wizard: URL", nextTimes<TfrmFormWiz>(3, [](TfrmFormWiz &w) {
                 w.opt_SendElseWhere->setChecked(true);
             }));

    // The page dialogs, tab by tab.
    for (int tab = 0; tab < 5; ++tab)
        pages << dialog<TfrmMeta>("Document Information: tab " + std::to_string(tab),
                                  [tab](TfrmMeta &d) { d.pageDoc->setCurrentIndex(tab); });
    for (int tab = 0; tab < 2; ++tab)
        pages << dialog<TfrmDocProperties>("Document Properties: tab " + std::to_string(tab),
                                           [tab](TfrmDocProperties &d) { d.pages->setCurrentIndex(tab); });
    return pages;
}

// The default button a user sees: the one visible default push button (null when there is not
// exactly one).
QPushButton *defaultButton(const QWidget &window)
{
    QPushButton *found = nullptr;
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (!button->isDefault() || !button->isVisibleTo(&window))
            continue;
        if (found)
            return nullptr;
        found = button;
    }
    return found;
}

class KeyboardAudit : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }

    // Makes the page's dialog, shows it as its modal run does (fields filled), goes to the page and
    // runs the check there; the dialog is cancelled afterwards when the check left it open.
    static void onPage(const Page &page, const std::function<void(TTagDialog &)> &check)
    {
        std::unique_ptr<TTagDialog> made(page.Make());
        TTagDialog::SetModalHook([&](TTagDialog &d) {
            if (&d != made.get()) {
                d.reject(); // a dialog the key opened (none should)
                return;
            }
            d.show();
            page.Go(d);
            QApplication::processEvents();
            check(d);
            if (d.isVisible())
                d.reject();
        });
        made->ShowModal();
        TTagDialog::SetModalHook(nullptr);
    }

    kvtest::ScopedKorvexHome home;
    ScopedMessageBoxHook boxes{[](const MessageBoxRequest &) { return int(mrOk); }};
};

} // namespace

TEST_F(KeyboardAudit, EveryDialogAnswersReturnEscAndItsLetters)
{
    for (const Page &page : allPages()) {
        SCOPED_TRACE(page.Name);
        qsizetype fieldCount = 0;
        onPage(page, [&](TTagDialog &d) {
            EXPECT_EQ(kvtest::keyboardFindings(&d), QStringList());
            EXPECT_NE(defaultButton(d), nullptr) << "one default button shows";
            fieldCount = kvtest::singleLineFields(&d).size();
        });
        for (qsizetype i = 0; i < fieldCount; ++i) {
            onPage(page, [&](TTagDialog &d) {
                QWidget *field = kvtest::singleLineFields(&d).value(i);
                ASSERT_NE(field, nullptr);
                // The default button while the field has the focus (a focused button is the
                // default while it has it).
                QApplication::setActiveWindow(&d);
                field->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                QPushButton *pressed = defaultButton(d);
                ASSERT_NE(pressed, nullptr);
                int clicks = 0;
                QObject::connect(pressed, &QPushButton::clicked, &d, [&clicks] { ++clicks; });
                kvtest::pressKeyIn(&d, field, Qt::Key_Return);
                EXPECT_EQ(clicks, 1) << "Return in " << field->objectName().toStdString() << " presses "
                                     << pressed->objectName().toStdString();
            });
            onPage(page, [&](TTagDialog &d) {
                QWidget *field = kvtest::singleLineFields(&d).value(i);
                EXPECT_STREQ(kvtest::toString(kvtest::pressKeyIn(&d, field, Qt::Key_Escape)), "rejected")
                    << "Esc in " << field->objectName().toStdString();
            });
        }
        onPage(page, [&](TTagDialog &d) {
            EXPECT_STREQ(kvtest::toString(kvtest::pressKeyIn(&d, nullptr, Qt::Key_Escape)), "rejected");
        });
    }
}

// The quick-table picker has no fields: Esc ends it without a table.
TEST_F(KeyboardAudit, EscEndsTheQuickTablePicker)
{
    TfrmQuickTable picker;
    EXPECT_EQ(kvtest::keyboardFindings(&picker), QStringList());
    EXPECT_STREQ(kvtest::toString(kvtest::pressKeyIn(&picker, nullptr, Qt::Key_Escape)), "rejected");
}

// A dialog of pages opens with the first field of its first page ready for typing, not on the tab.
TEST_F(KeyboardAudit, TabbedDialogsOpenOnTheirFirstField)
{
    const QList<QPair<Page, QString>> dialogs = {{dialog<TfrmMeta>("Document Information"), u"cmbTitle"_s},
                                                 {dialog<TfrmImage>("Insert Image"), u"scmbImgFileName"_s},
                                                 {dialog<TfrmDocProperties>("Document Properties"), u"cmbScheme"_s}};
    for (const auto &[page, first] : dialogs) {
        onPage(page, [&first](TTagDialog &d) {
            QApplication::setActiveWindow(&d);
            QApplication::processEvents();
            QWidget *focus = QApplication::focusWidget();
            while (focus && focus->objectName().isEmpty())
                focus = focus->parentWidget(); // a combo box's own line edit
            EXPECT_EQ(focus ? focus->objectName() : QString(), first) << d.objectName().toStdString();
        });
    }
}
