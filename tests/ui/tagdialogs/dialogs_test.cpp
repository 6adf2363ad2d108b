// The tag dialogs driven through their fields as a user would: what each builds from a new or a
// selected tag, what Cancel leaves, the accessibility indicators and the history lists.

#include "common/testsupport.h"
#include "core/helpservice.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "editing/tagdialogs.h"
#include "platform/registry.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/formdialogs.h"
#include "ui/tagdialogs/formwizard.h"
#include "ui/tagdialogs/framewizard.h"
#include "ui/tagdialogs/imagedialogs.h"
#include "ui/tagdialogs/linkdialogs.h"
#include "ui/tagdialogs/metadialog.h"
#include "ui/tagdialogs/smalldialogs.h"
#include "ui/tagdialogs/tabledialogs.h"
#include "ui/tagdialogs/tagdialogsarea.h"
#include "ui/widgets/historycombo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace kv::tagdialogs;

namespace {

// Answers every dialog shown while it lives with the given steps (OK unless the steps say).
class Answer {
public:
    template <class Dialog>
    static Answer With(std::function<void(Dialog &)> steps, bool ok = true)
    {
        return Answer([steps, ok](TTagDialog &dialog) {
            auto *d = dynamic_cast<Dialog *>(&dialog);
            ASSERT_NE(d, nullptr) << dialog.objectName().toStdString();
            steps(*d);
            if (ok)
                d->accept();
            else
                d->reject();
        });
    }
    explicit Answer(TTagDialog::TModalHook hook) { TTagDialog::SetModalHook(std::move(hook)); }
    ~Answer() { TTagDialog::SetModalHook(nullptr); }
};

// Runs a dialog of the class on the text and answers the result ("" after Cancel).
template <class Dialog>
QString run(const QString &tagText, std::function<void(Dialog &)> steps, bool ok = true)
{
    Answer answer = Answer::With<Dialog>(steps, ok);
    Dialog dialog;
    dialog.sTagText = tagText;
    const bool accepted = dialog.ShowModal();
    EXPECT_EQ(accepted, ok);
    return dialog.sResult;
}

QString runLink(const QString &tag, const QString &description, int kind, std::function<void(TfrmLink &)> steps,
                const QString &documentText = QString())
{
    Answer answer = Answer::With<TfrmLink>(steps);
    TfrmLink dialog;
    dialog.ParseForInternalLinks(documentText);
    dialog.sTagText = tag;
    dialog.sDescription = description;
    dialog.iLinkKind = kind;
    EXPECT_TRUE(dialog.ShowModal());
    return dialog.sResult;
}

class TagDialogs : public ::testing::Test {
protected:
    void SetUp() override { KorvexOptions = new TKorvexOptions(nullptr); }
    void TearDown() override
    {
        delete KorvexOptions;
        KorvexOptions = nullptr;
    }
    kvtest::ScopedKorvexHome home;
};

} // namespace

TEST_F(TagDialogs, LinkDialogBuildsAndEditsLinks)
{
    // A new link: the attributes in their order after HREF, the description, the end tag.
    EXPECT_EQ(runLink(QString(), QString(), 1, [](TfrmLink &d) {
                  EXPECT_EQ(d.txtURL->currentText(), u"http://"_s);
                  d.txtURL->setEditText(u"http://example.com/"_s);
                  d.txtDesc->setText(u"Example"_s);
                  d.cmbAccessKey->setCurrentText(u"E"_s);
                  d.spnTabIndex->setValue(3);
                  d.cmbTarget->setEditText(u"_blank"_s);
              }),
              u"<A HREF=\"http://example.com/\" ACCESSKEY=\"E\" TABINDEX=\"3\" TARGET=\"_blank\">Example</A>"_s);
    // An edited link keeps its spelling and unknown attributes; the emptied fields go.
    EXPECT_EQ(runLink(u"<a href=old.htm onclick=\"go()\" accesskey=\"q\" tabindex=2>Old</a>"_s, u"Old"_s, 1,
                      [](TfrmLink &d) {
                          EXPECT_EQ(d.txtURL->currentText(), u"old.htm"_s);
                          EXPECT_EQ(d.cmbAccessKey->currentText(), u"Q"_s);
                          EXPECT_EQ(d.spnTabIndex->value(), 2);
                          d.txtURL->setEditText(u"new.htm"_s);
                          d.txtDesc->setText(u"New"_s);
                          d.spnTabIndex->setValue(0);
                      }),
              u"<a href=\"new.htm\" onclick=\"go()\" accesskey=\"Q\">New</A>"_s);
    // The empty 37th entry of the access keys removes ACCESSKEY.
    EXPECT_EQ(runLink(u"<A HREF=\"a.htm\" ACCESSKEY=\"K\">"_s, QString(), 1,
                      [](TfrmLink &d) {
                          EXPECT_EQ(d.cmbAccessKey->currentText(), u"K"_s);
                          d.cmbAccessKey->setCurrentIndex(36);
                      }),
              u"<A HREF=\"a.htm\">"_s);
    // A named target with the URL left at "http://" is a jump in the page; its "#" is not doubled.
    const QString page = u"<a name=\"top\"></a><A NAME=intro>x</A><a name=\"  \">"_s;
    EXPECT_EQ(runLink(QString(), u"Up"_s, 1,
                      [](TfrmLink &d) {
                          ASSERT_EQ(d.cmbJump->count(), 2);
                          EXPECT_EQ(d.cmbJump->itemText(1), u"intro"_s);
                          d.cmbJump->setEditText(u"#top"_s);
                      }, page),
              u"<A HREF=\"#top\">Up</A>"_s);
    // The kind gives the first address when there is none.
    runLink(QString(), QString(), 2, [](TfrmLink &d) { EXPECT_EQ(d.txtURL->currentText(), u"mailto:"_s); });
}

TEST_F(TagDialogs, AccessIndicatorsFollowTheFields)
{
    runLink(u"<A HREF=\"a.htm\" ACCESSKEY=\"K\">"_s, QString(), 1, [](TfrmLink &d) {
        EXPECT_EQ(d.img1->property("kvPicture").toString(), u"ACCESSOK"_s);
        EXPECT_EQ(d.img2->property("kvPicture").toString(), u"ACCESSBAD"_s);
        d.spnTabIndex->setValue(4);
        EXPECT_EQ(d.img2->property("kvPicture").toString(), u"ACCESSOK"_s);
        d.cmbAccessKey->setCurrentIndex(36);
        EXPECT_EQ(d.img1->property("kvPicture").toString(), u"ACCESSBAD"_s);
    });
    // The pane follows the option and the toggle.
    KorvexOptions->SetShowAccessibility(false);
    TfrmLink hidden;
    EXPECT_TRUE(hidden.pnlAccess->isHidden());
    hidden.btnAccess->click();
    EXPECT_FALSE(hidden.pnlAccess->isHidden());
    EXPECT_EQ(hidden.height(), 377);
    KorvexOptions->SetShowAccessibility(true);
}

// After OK in a dialog whose result goes in as a tag the main window is told (it refreshes the
// preview); not after Cancel, nor for the wizards that write their text themselves.
TEST_F(TagDialogs, AnInsertingDialogTellsTheWindowAfterOKOnly)
{
    QWidget owner;
    TTagDialogRunner runner(&owner);
    int told = 0;
    runner.AfterTagDialog = [&] { ++told; };
    runner.RegisterDialog<TfrmInsRule>(u"TfrmInsRule"_s);
    runner.Register(u"TfrmTableWizard"_s, [](TTagDialogRun &run, QWidget *) { run.Ok = true; });
    TTagDialogRun run;
    run.DialogClass = u"TfrmInsRule"_s;
    TTagDialog::SetModalHook([](TTagDialog &d) { d.accept(); });
    runner.Run(run);
    EXPECT_TRUE(run.Ok);
    EXPECT_EQ(told, 1);
    TTagDialog::SetModalHook([](TTagDialog &d) { d.reject(); });
    runner.Run(run);
    EXPECT_EQ(told, 1) << "cancelled";
    run.DialogClass = u"TfrmTableWizard"_s;
    runner.Run(run);
    EXPECT_EQ(told, 1) << "the wizard wrote its table itself";
    TTagDialog::SetModalHook(nullptr);
}

TEST_F(TagDialogs, LinkFieldsCarryTheirHelpContexts)
{
    TfrmLink d;
    const QList<QPair<QWidget *, int>> fields = {{d.txtURL, 284},      {d.txtDesc, 285},       {d.cmbTarget, 286},
                                                 {d.cmbJump, 287},     {d.cmbAccessKey, 18},   {d.spnTabIndex, 19}};
    for (const auto &[field, context] : fields)
        EXPECT_EQ(d.HelpContextOf(field), context) << field->objectName().toStdString();
    // The editor inside a field counts as the field; a button without a number has none.
    EXPECT_EQ(d.HelpContextOf(d.txtURL->lineEdit()), 284);
    EXPECT_EQ(d.HelpContextOf(d.spdFiles), 0);
}

TEST_F(TagDialogs, FormAndDocumentInformationFieldsCarryTheirHelpContexts)
{
    TfrmTextArea area;
    for (const auto &[field, context] : {std::pair<QWidget *, int>{area.txtAlt, 17}, {area.cmbAccessKey, 18},
                                         {area.spnTabIndex, 19}})
        EXPECT_EQ(area.HelpContextOf(field), context) << field->objectName().toStdString();
    TfrmMeta meta;
    EXPECT_EQ(meta.HelpContextOf(meta.findChild<QWidget *>(u"cmbTitle"_s)), 301);
}

TEST_F(TagDialogs, TheLinkHistoryIsKeptOnCloseAndSharedByName)
{
    runLink(QString(), u"x"_s, 1, [](TfrmLink &d) {
        d.txtURL->setEditText(u"http://kept.example/"_s);
        d.txtURL->AddHistoryItem(d.txtURL->currentText()); // what leaving the field does
    });
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Tolvane\\Korvex6\\Config\\Recent"_s, false));
    EXPECT_EQ(DecodeCommaText(reg.ReadString(u"Href"_s)), QStringList{u"http://kept.example/"_s});
    TfrmLink next;
    EXPECT_EQ(next.txtURL->findText(u"http://kept.example/"_s), 0);
    // The image wizard's link field offers the same history.
    TfrmImageWiz wizard;
    EXPECT_EQ(wizard.cmbHref->findText(u"http://kept.example/"_s), 0);
}

TEST_F(TagDialogs, HistoryFieldsKeepTheirListsAsEachFieldWants)
{
    TfrmLink link;
    TfrmImage image;
    TfrmImageWiz wizard;
    TfrmEmbed embed;
    struct Row {
        TTolvCombo *field;
        int maxItems; // 0: no limit
        bool preventDuplicates, moveSelectedToTop;
    };
    const Row rows[] = {
        {link.txtURL, 0, false, true},          {image.scmbImgFileName, 10, false, true},
        {wizard.txtImgFileName, 0, true, true}, {wizard.cmbLowSrc, 0, true, true},
        {wizard.cmbHref, 0, true, true},        {embed.cmbEmbed, 0, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field->objectName().toStdString());
        EXPECT_EQ(row.field->MaxItems(), row.maxItems);
        EXPECT_EQ(row.field->PreventDuplicates(), row.preventDuplicates);
        EXPECT_EQ(row.field->MoveSelectedToTop(), row.moveSelectedToTop);
    }
}

TEST_F(TagDialogs, WizardMakesTheAddressOfEachKind)
{
    struct Row {
        int kind;
        QString a, b, c, port, target, url;
    };
    const Row rows[] = {
        {0, u"www.example.com"_s, QString(), QString(), u"8080"_s, QString(), u"http://www.example.com:8080/"_s},
        {0, u"www.example.com"_s, u"/docs\\"_s, u"/a.htm"_s, QString(), QString(), u"http://www.example.com/docs/a.htm"_s},
        {0, QString(), QString(), QString(), QString(), QString(), QString()},
        {2, u"ftp.example.com"_s, u"pub"_s, u"f.zip"_s, u"21"_s, QString(), u"ftp://ftp.example.com:21/pub/f.zip"_s},
        {3, u"me@example.com"_s, QString(), QString(), QString(), QString(), u"mailto:me@example.com"_s},
        {4, u"comp.lang.c"_s, QString(), QString(), QString(), QString(), u"news:comp.lang.c"_s},
        {5, u"host"_s, u"user"_s, u"secret"_s, u"23"_s, QString(), u"telnet://user:secret@host:23"_s},
        {6, u"gopher.example"_s, u"dir/"_s, u"?q"_s, u"70"_s, u"part"_s, u"gopher://gopher.example:70/dir/?q#part"_s},
    };
    for (const Row &row : rows) {
        TfrmLinkWiz wizard;
        wizard.iLinkKind = row.kind;
        wizard.txtA->setText(row.a);
        wizard.txtB->setText(row.b);
        wizard.txtC->setText(row.c);
        wizard.txtPort->setText(row.port);
        wizard.cmbTarget->setEditText(row.target);
        EXPECT_EQ(wizard.MakeURL(), row.url) << row.kind;
    }
}

TEST_F(TagDialogs, WizardPagesAndItsResultGoBackToTheLinkDialog)
{
    int shown = 0;
    Answer answer([&shown](TTagDialog &dialog) {
        ++shown;
        if (auto *wizard = dynamic_cast<TfrmLinkWiz *>(&dialog)) {
            // An e-mail link comes back without its protocol in the address field.
            EXPECT_EQ(wizard->cmbType->currentIndex(), 3);
            EXPECT_EQ(wizard->txtDescription->text(), u"Write"_s);
            wizard->cmbType->setCurrentIndex(3);
            wizard->butNextClick();
            EXPECT_EQ(wizard->pageLink->currentWidget(), wizard->tab2);
            EXPECT_EQ(wizard->txtA->text(), u"old@example.com"_s);
            EXPECT_FALSE(wizard->butAdvanced->isEnabled());
            wizard->txtA->setText(u"new@example.com"_s);
            wizard->butNextClick();
            wizard->txtDescription->setText(u"Mail me"_s);
            wizard->butNextClick();
            EXPECT_TRUE(wizard->butFinish->isVisibleTo(wizard));
            wizard->cmbAccessKey->setCurrentText(u"M"_s);
            wizard->butBackClick();
            EXPECT_FALSE(wizard->butFinish->isVisibleTo(wizard));
            wizard->butNextClick();
            wizard->accept();
            return;
        }
        auto &link = dynamic_cast<TfrmLink &>(dialog);
        link.spdWizardClick();
        EXPECT_EQ(link.txtURL->currentText(), u"mailto:new@example.com"_s);
        EXPECT_EQ(link.txtDesc->text(), u"Mail me"_s);
        EXPECT_EQ(link.cmbAccessKey->currentText(), u"M"_s);
        link.accept();
    });
    TfrmLink dialog;
    dialog.sTagText = u"<A HREF=\"mailto:old@example.com\">Write</A>"_s;
    dialog.sDescription = u"Write"_s;
    dialog.iLinkKind = 2;
    ASSERT_TRUE(dialog.ShowModal());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(dialog.sResult, u"<A HREF=\"mailto:new@example.com\" ACCESSKEY=\"M\">Mail me</A>"_s);
}

TEST_F(TagDialogs, ListDialogReadsAndWritesLists)
{
    EXPECT_EQ(run<TfrmDocList>(u"one\r\ntwo\nthree"_s,
                               [](TfrmDocList &d) {
                                   d.radgrpType.SetItemIndex(2);
                                   d.radgrpNum.SetItemIndex(1);
                               }),
              u"<OL TYPE=\"A\">\r<LI>one</LI>\r<LI>two</LI>\r<LI>three</LI>\r</OL>"_s);
    // A lower-case OL with TYPE "A" keeps its style and does not take its start number.
    run<TfrmDocList>(u"<ol type=\"A\" start=\"3\">Head<li>x</li><li>y\r\n</ol>"_s, [](TfrmDocList &d) {
        EXPECT_EQ(d.radgrpType.ItemIndex(), 2);
        EXPECT_EQ(d.radgrpNum.ItemIndex(), 1);
        EXPECT_EQ(d.spinNum->value(), 0);
        EXPECT_FALSE(d.spinNum->isEnabled());
        EXPECT_EQ(d.txtHeading->text(), u"Head"_s);
        EXPECT_EQ(d.memList->toPlainText(), u"x\ny\n"_s);
    }, false);
    EXPECT_EQ(run<TfrmDocList>(u"<UL TYPE=square><LI>a</LI></UL>"_s,
                               [](TfrmDocList &d) {
                                   EXPECT_EQ(d.radgrpType.ItemIndex(), 1);
                                   EXPECT_EQ(d.radgrpBull.ItemIndex(), 2);
                                   d.txtHeading->setText(u"Fruit"_s);
                               }),
              u"<UL TYPE=\"SQUARE\">\rFruit\r<LI>a</LI>\r</UL>"_s);
    EXPECT_EQ(run<TfrmDocList>(QString(), [](TfrmDocList &) {}, false), QString());
    // A list among other selected text is edited in its place; the text around it stays.
    EXPECT_EQ(run<TfrmDocList>(u"Fruit: <ul><li>apple</li></ul> and more"_s,
                               [](TfrmDocList &d) { EXPECT_EQ(d.memList->toPlainText(), u"apple"_s); }),
              u"Fruit: <UL>\r<LI>apple</LI>\r</UL> and more"_s);
}

TEST_F(TagDialogs, DefinitionListReadsAndWritesTerms)
{
    const QString list = u"<DL>Words\r\n<DT>cat</DT><DD>a pet</DD><DD>a tool</DD><dt>dog<dd>loyal</dl>"_s;
    EXPECT_EQ(run<TfrmDefList>(list,
                               [](TfrmDefList &d) {
                                   EXPECT_EQ(d.txtHeading->text(), u"Words"_s);
                                   ASSERT_EQ(d.strDefTerm->rowCount(), 2);
                                   EXPECT_EQ(d.lblDefinitions->text(), u"Definitions For cat"_s);
                                   EXPECT_EQ(d.memDefList->toPlainText(), u"a pet\na tool"_s);
                                   d.strDefTerm->setCurrentCell(1, 0);
                                   EXPECT_EQ(d.memDefList->toPlainText(), u"loyal"_s);
                                   d.memDefList->setPlainText(u"loyal\n\nbarks"_s);
                                   d.AddTerm();
                                   d.strDefTerm->setCurrentCell(0, 0);
                                   d.RemoveTerm();
                                   EXPECT_EQ(d.strDefTerm->rowCount(), 2);
                               }),
              u"<DL>\r\n\tWords\r\n\t<DT>dog</DT>\r\n\t\t<DD>loyal</DD>\r\n\t\t<DD>barks</DD>\r\n</DL>"_s);
    // A single row is emptied by Remove Term.
    run<TfrmDefList>(u"<dl><dt>x<dd>y</dl>"_s, [](TfrmDefList &d) {
        d.RemoveTerm();
        EXPECT_EQ(d.strDefTerm->rowCount(), 1);
        EXPECT_EQ(d.lblDefinitions->text(), u"Definitions"_s);
        EXPECT_TRUE(d.Terms().first().Definitions.isEmpty());
    }, false);
}

TEST_F(TagDialogs, RuleDialogWritesWidthsAndShading)
{
    struct Row {
        QString tag;
        int width;
        int scale;
        bool shade;
        QString result;
    };
    const Row rows[] = {
        {QString(), 100, 1, true, u"<HR SIZE=\"1\">"_s},
        {QString(), 50, 1, true, u"<HR WIDTH=\"50%\" SIZE=\"1\">"_s},
        {QString(), 0, 0, true, u"<HR SIZE=\"1\">"_s},
        {u"<hr noshade width=640 class=\"x\">"_s, -1, -1, false, u"<hr noshade width=\"640\" class=\"x\" SIZE=\"1\">"_s},
        {u"<HR NOSHADE>"_s, 200, 0, true, u"<HR WIDTH=\"200\" SIZE=\"1\">"_s},
        // Selected text is kept: the new rule follows text with none, and a rule among text is
        // edited in its place. Other text is never given attributes.
        {u"50% noshade text"_s, 150, 0, true, u"50% noshade text<HR WIDTH=\"150\" SIZE=\"1\">"_s},
        {u"<p>x <hr size=2> y</p>"_s, 50, 1, true, u"<p>x <hr size=\"2\" WIDTH=\"50%\"> y</p>"_s},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(run<TfrmInsRule>(row.tag,
                                   [&row](TfrmInsRule &d) {
                                       if (row.width >= 0)
                                           d.txtWidth->setValue(row.width);
                                       if (row.scale >= 0)
                                           d.cmbScale->setCurrentIndex(row.scale);
                                       d.chkShade->setChecked(row.shade);
                                   }),
                  row.result)
            << row.tag;
    }
    // A new rule is 0 to 200 wide; a wider rule read from a tag keeps its width.
    run<TfrmInsRule>(QString(), [](TfrmInsRule &d) { EXPECT_EQ(d.txtWidth->maximum(), 200); }, false);
    run<TfrmInsRule>(u"<HR WIDTH=\"50%\" ALIGN=\"Center\" SIZE=4>"_s, [](TfrmInsRule &d) {
        EXPECT_EQ(d.txtWidth->value(), 50);
        EXPECT_EQ(d.cmbScale->currentText(), u"%"_s);
        EXPECT_EQ(d.cmbAlignment->currentText(), u"Center"_s);
        EXPECT_EQ(d.txtThickness->value(), 4);
        EXPECT_TRUE(d.chkShade->isChecked());
    }, false);
}

TEST_F(TagDialogs, CommentTargetAndEmbedDialogs)
{
    EXPECT_EQ(run<TfrmComment>(QString(), [](TfrmComment &d) { d.memComment->setPlainText(u" note "_s); }),
              u"<!-- note -->"_s);
    EXPECT_EQ(run<TfrmInternalLink>(u"word"_s, [](TfrmInternalLink &d) { d.editLink->setText(u"here"_s); }),
              u"<A NAME=\"here\">word</A>"_s);
    EXPECT_EQ(run<TfrmInternalLink>(QString(), [](TfrmInternalLink &d) { d.editLink->setText(u"top"_s); }),
              u"<A NAME=\"top\"></A>"_s);
    EXPECT_EQ(run<TfrmInternalLink>(u"<a name=\"old\"\r\n class=c>x</a>"_s,
                                    [](TfrmInternalLink &d) {
                                        EXPECT_EQ(d.editLink->text(), u"old"_s);
                                        d.editLink->setText(u"new"_s);
                                    }),
              u"<a name=\"new\" class=c>x</a>"_s);
    EXPECT_EQ(run<TfrmEmbed>(QString(),
                             [](TfrmEmbed &d) {
                                 d.cmbEmbed->setEditText(u"media/clip.mid"_s);
                                 d.editWidth->setText(u"20"_s);
                             }),
              u"<EMBED SRC=\"media/clip.mid\" WIDTH=\"20\">"_s);
    EXPECT_EQ(run<TfrmEmbed>(u"<EMBED SRC=\"a.mid\" HEIGHT=\"9\" AUTOSTART=\"true\">"_s,
                             [](TfrmEmbed &d) {
                                 EXPECT_EQ(d.editHeight->text(), u"9"_s);
                                 d.editHeight->clear();
                             }),
              u"<EMBED SRC=\"a.mid\" AUTOSTART=\"true\">"_s);
    // Selected text without an EMBED: left alone with no item, followed by the tag with one; an
    // EMBED among text is edited in its place.
    EXPECT_EQ(run<TfrmEmbed>(u"some text"_s, [](TfrmEmbed &) {}), u"some text"_s);
    EXPECT_EQ(run<TfrmEmbed>(u"some text"_s, [](TfrmEmbed &d) { d.cmbEmbed->setEditText(u"a.mid"_s); }),
              u"some text<EMBED SRC=\"a.mid\">"_s);
    EXPECT_EQ(run<TfrmEmbed>(u"Hear <embed src=a.mid> this"_s, [](TfrmEmbed &d) { d.editWidth->setText(u"9"_s); }),
              u"Hear <embed src=\"a.mid\" WIDTH=\"9\"> this"_s);
}

TEST_F(TagDialogs, TheRunnerHandsBackNothingAfterCancel)
{
    QWidget owner;
    TTagDialogRunner runner(&owner);
    runner.RegisterDialog<TfrmEmbed>(u"TfrmEmbed"_s);
    Answer answer = Answer::With<TfrmEmbed>([](TfrmEmbed &d) { d.cmbEmbed->setEditText(u"x.mid"_s); }, false);
    TTagDialogRun run;
    run.DialogClass = u"TfrmEmbed"_s;
    run.Input = u"<EMBED SRC=\"a.mid\">"_s;
    runner.Run(run);
    EXPECT_FALSE(run.Ok);
    EXPECT_TRUE(run.Result.isEmpty());
    run.DialogClass = u"TfrmUnknown"_s;
    runner.Run(run);
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(GetDocumentSize(nullptr), 0);
}

// The link dialog steps aside while its wizard runs and comes back for its own modal run to go on.
TEST_F(TagDialogs, LinkDialogIsHiddenWhileItsWizardRuns)
{
    TfrmLink link;
    bool hiddenUnderWizard = false, shownAfter = false;
    Answer answer([&](TTagDialog &wizard) {
        hiddenUnderWizard = !link.isVisible();
        wizard.reject();
    });
    QTimer::singleShot(0, &link, [&] {
        link.spdWizardClick();
        QTimer::singleShot(0, &link, [&] {
            shownAfter = link.isVisible();
            link.accept();
        });
    });
    EXPECT_EQ(link.exec(), QDialog::Accepted) << "the dialog's run went on after the wizard";
    EXPECT_TRUE(hiddenUnderWizard);
    EXPECT_TRUE(shownAfter);
}

// Without an icon theme that has both pictures, the indicators and the pane's toggle show our own
// drawings: a green tick when filled, a red cross when not.
TEST_F(TagDialogs, AccessibilityPicturesAreDrawnWithoutATheme)
{
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    QIcon::setThemeName(u"kv-no-such-theme"_s);
    QIcon::setFallbackThemeName(u"kv-no-such-theme"_s);
    const QImage ok = TTagDialog::DrawnAccessPicture(true).toImage();
    const QImage bad = TTagDialog::DrawnAccessPicture(false).toImage();
    EXPECT_TRUE(QColor(ok.pixel(6, 12)).green() > 100 && QColor(ok.pixel(6, 12)).red() < 80) << "green tick";
    EXPECT_TRUE(QColor(bad.pixel(8, 8)).red() > 150 && QColor(bad.pixel(8, 8)).green() < 80) << "red cross";
    EXPECT_EQ(qAlpha(ok.pixel(14, 14)), 0) << "transparent ground";

    TfrmLink link;
    EXPECT_EQ(link.img1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              bad.convertToFormat(QImage::Format_ARGB32));
    link.cmbAccessKey->setCurrentText(u"K"_s);
    EXPECT_EQ(link.img1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              ok.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(link.btnAccess->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
              ok.convertToFormat(QImage::Format_ARGB32));
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

// Finish takes Next's place where a wizard may end: only one of the two shows, and it is the button
// Return presses. The Frames Wizard has its Help button.
TEST_F(TagDialogs, WizardsShowFinishInNextsPlace)
{
    auto showing = [](QPushButton *next, QPushButton *finish) -> QString {
        const bool n = next->isVisibleTo(next->window()), f = finish->isVisibleTo(finish->window());
        if (n == f)
            return u"both or neither"_s;
        QPushButton *shown = n ? next : finish;
        return (n ? u"Next"_s : u"Finish"_s) + (shown->isDefault() ? QString() : u" (not the default)"_s);
    };
    TfrmLinkWiz link;
    EXPECT_EQ(showing(link.butNext, link.butFinish), u"Next"_s);
    link.butNextClick();
    link.butNextClick();
    link.butNextClick();
    EXPECT_EQ(showing(link.butNext, link.butFinish), u"Finish"_s) << "the last page";
    link.butAdvancedClick();
    EXPECT_EQ(showing(link.butNext, link.butFinish), u"Finish"_s) << "the advanced page";
    link.butBackClick();
    link.butBackClick();
    EXPECT_EQ(showing(link.butNext, link.butFinish), u"Next"_s) << "back before the last page";

    TfrmImageWiz image;
    image.butNextClick();
    EXPECT_EQ(showing(image.butNext, image.butFinish), u"Finish"_s) << "the file page";
    image.butAdvancedClick();
    EXPECT_EQ(showing(image.butNext, image.butFinish), u"Next"_s);
    image.butBackClick();
    EXPECT_EQ(showing(image.butNext, image.butFinish), u"Finish"_s) << "back on the file page";

    TfrmTableWizard tables;
    for (int i = 0; i < 5; ++i)
        tables.NextButtClick();
    EXPECT_EQ(showing(tables.NextButt, tables.FinishButt), u"Finish"_s);
    tables.BackButtClick();
    EXPECT_EQ(showing(tables.NextButt, tables.FinishButt), u"Next"_s);

    TfrmFormWiz form;
    for (int i = 0; i < 3; ++i)
        form.NextButtClick();
    EXPECT_EQ(showing(form.NextButt, form.btnOk), u"Finish"_s);

    struct Viewer : IHelpViewer {
        QStringList topics;
        void ShowContents() override {}
        void ShowTopic(const QString &topic) override { topics << topic; }
    } viewer;
    SetHelpViewer(&viewer);
    TfrmFrameWizard frames;
    frames.NextButtClick();
    frames.NextButtClick();
    EXPECT_EQ(showing(frames.NextButt, frames.FinishButt), u"Finish"_s);
    auto *help = frames.findChild<QPushButton *>(u"btnHelp"_s);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisibleTo(&frames));
    help->click();
    SetHelpViewer(nullptr);
    EXPECT_EQ(viewer.topics, QStringList{u"dlg_Frame_Wizard.htm"_s});
}

// Inserting a new tag on a selected word keeps the word: the tag follows it. The real dialogs, run
// by the document window's commands.
TEST_F(TagDialogs, InsertsOnASelectedWordKeepTheWord)
{
    QWidget owner;
    TTagDialogRunner runner(&owner);
    runner.RegisterDialog<TfrmInsRule>(u"TfrmInsRule"_s);
    runner.RegisterDialog<TfrmEmbed>(u"TfrmEmbed"_s);
    runner.RegisterDialog<TfrmImage>(u"TfrmImage"_s);
    runner.RegisterDialog<TfrmDefList>(u"TfrmDefList"_s);
    runner.RegisterDialog<TfrmFText>(u"TfrmFText"_s);
    runner.RegisterDialog<TfrmTextArea>(u"TfrmTextArea"_s);
    runner.RegisterDialog<TfrmFormWiz>(u"TfrmFormWiz"_s);
    KorvexOptions->SetShowImageMsg(false);
    struct Case {
        const char *command;
        std::function<void(TTagDialog &)> steps;
        QString inserted;
    };
    const Case cases[] = {
        {"InsertHorizontalRule", {}, u"<HR WIDTH=\"100\" SIZE=\"1\">"_s},
        {"InsertEmbed", [](TTagDialog &d) { static_cast<TfrmEmbed &>(d).cmbEmbed->setEditText(u"/m/a.mid"_s); },
         u"<EMBED SRC=\"/m/a.mid\">"_s},
        {"InsertImage", [](TTagDialog &d) { static_cast<TfrmImage &>(d).scmbImgFileName->setEditText(u"/p/a.gif"_s); },
         u"<IMG SRC=\"/p/a.gif\" BORDER=\"0\">"_s},
        {"InsertDefinitionList", {}, u"<DL>\r\n\t\r\n</DL>"_s},
        {"InsertTextField", {}, u"<INPUT TYPE=\"text\" NAME=\"\">"_s},
        {"InsertTextAreaField", {}, u"<TEXTAREA  NAME=\"\"></TEXTAREA>"_s},
        {"ShowFormWizard", {}, u"<FORM  METHOD=\"GET\">\r\n</FORM>"_s},
    };
    for (const Case &c : cases) {
        TKVDocument document;
        document.SetText(u"<P>one word here</P>"_s);
        TDocumentTarget target(&document);
        target.SetSelection(7, 4);
        Answer answer([&c](TTagDialog &d) {
            if (c.steps)
                c.steps(d);
            d.accept();
        });
        const QString command = QString::fromLatin1(c.command);
        if (command == u"InsertDefinitionList"_s)
            kv::editing::InsertDefinitionList(target);
        else
            kv::editing::RunInsertCommand(target, command);
        EXPECT_EQ(document.GetText(), u"<P>one word"_s + c.inserted + u" here</P>"_s) << c.command;
    }
}
