// The HTML Property Sheet panel in the resource docks beside a document window: the rows of the
// element at the caret, values written back into the tag as one undo step, the colour and file
// requests, the merged context menu, the help pane following the rows (read on a worker thread while
// the interface keeps answering), the state handed from element to element and the layout kept
// between runs, and the keys of the document window.

#include "common/testsupport.h"
#include "components/syntaxmanagers.h"
#include "core/documenttype.h"
#include "core/options.h"
#include "documents/kvdocument.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "ui/common/areas.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/panels/resourcedocks.h"
#include "ui/preview/webviewer.h"
#include "ui/propertysheet/propertysheetarea.h"
#include "ui/propertysheet/propertysheetform.h"
#include "ui/widgets/colourpicker.h"
#include "ui/widgets/toolpanel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::Literals::StringLiterals;
using namespace kv::propertysheet;

namespace {

class Routes : public kv::ui::ICommandRoutes {
public:
    bool Route(const QString &name, std::function<void()> handler, bool) override
    {
        return m_routes.emplace(name, std::move(handler)).second;
    }
    bool IsHandled(const QString &name) const override { return m_routes.count(name) > 0; }
    bool Run(const QString &name) override
    {
        const auto it = m_routes.find(name);
        if (it == m_routes.end())
            return false;
        it->second();
        return true;
    }

private:
    std::map<QString, std::function<void()>> m_routes;
};

// One menu item as the user sees it when the menu opens.
struct Item {
    QString Text;
    bool Enabled = false, Checked = false;
    bool operator==(const Item &) const = default;
};
void PrintTo(const Item &i, std::ostream *os)
{
    *os << i.Text.toStdString() << (i.Enabled ? "" : " (greyed)") << (i.Checked ? " (checked)" : "");
}

class PropertySheet : public ::testing::Test {
protected:
    kvtest::ScopedKorvexHome home;
    std::unique_ptr<QMainWindow> window;
    QTabBar *tabs = nullptr;
    TGenericTextEditor *editor = nullptr;
    TMDI *mdi = nullptr;
    TfrmDoc *docWindow = nullptr;
    Routes routes;
    TPropertySheetArea area;

    void SetUp() override
    {
        window = std::make_unique<QMainWindow>();
        auto *central = new QWidget;
        auto *v = new QVBoxLayout(central);
        tabs = new QTabBar(central);
        editor = new TGenericTextEditor(central);
        editor->setObjectName(u"txtDocument"_s);
        v->addWidget(tabs);
        v->addWidget(editor, 1);
        window->setCentralWidget(TResourceDocks::Build(window.get(), central));
        mdi = new TMDI(tabs, editor);
        docWindow = new TfrmDoc(mdi, window.get());
        docWindow->AddEditorPane(editor);
        editor->OnSelectionChange = [this](qsizetype, qsizetype caret) { docWindow->DocumentSelectionChange(caret); };
        area = SetupArea({window.get(), &routes, TResourceDocks::of(window.get())}, {mdi, docWindow});
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void TearDown() override
    {
        TfrmPropertySheet::RunPicker = {};
        TfrmPropertySheet::RunChooseFile = {};
        if (TfrmPropertySheet *f = form())
            f->WaitForHelpLoad();
        // The editor tells the document window of the caret as the documents go: not once it has gone.
        editor->OnSelectionChange = nullptr;
        delete docWindow;
        delete mdi;
        window.reset();
    }
    TfrmPropertySheet *form() const { return area.Form ? area.Form() : nullptr; }
    TGenericPropertySheet *sheet() const { return form()->propSheet; }
    // The panel shown (a first run has built it already, as the main window's first showing does).
    TfrmPropertySheet *openPanel()
    {
        TResourceDocks *docks = TResourceDocks::of(window.get());
        if (!docks->IsPanelShown(u"tpnlPSheet"_s))
            docks->TogglePanel(u"tpnlPSheet"_s);
        kvtest::drainEvents();
        return form();
    }
    TKVDocument *newDocument(const QString &text, int kind = dtHTML)
    {
        TKVDocument *d = mdi->NewDocument(kind, text);
        kvtest::drainEvents();
        return d;
    }
    // The caret goes to the offset and the sheet follows it, as after the caret rested.
    void caretAt(qsizetype offset)
    {
        editor->SetRange(offset, offset);
        ASSERT_EQ(docWindow->GetSelStart(), offset);
        area.AttachPropertySheet();
    }
    QString selectedText() const { return docWindow->SelText(); }
    // A click on the row's name, as the user selects it.
    void clickRow(const QString &name)
    {
        QTreeWidget *tree = sheet()->Tree();
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        tree->scrollToItem(found.first());
        QRect r = tree->visualItemRect(found.first());
        r.setWidth(tree->columnWidth(0));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        kvtest::drainEvents();
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (const TSheetRow &r : sheet()->Rows())
            names.append(r.Name);
        return names;
    }
    // The items of the sheet's context menu as it opens, and the item chosen (none: closed).
    QList<Item> contextMenu(const QString &choose = QString())
    {
        QList<Item> items;
        sheet()->OnContextMenuRequest(sheet()->mapToGlobal(QPoint(20, 20)));
        auto *menu = form()->findChild<QMenu *>(u"popPropertySheet"_s);
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return items;
        QAction *chosen = nullptr;
        for (QAction *a : menu->actions()) {
            items.append({a->isSeparator() ? u"-"_s : a->text(), a->isEnabled(), a->isChecked()});
            if (a->text() == choose)
                chosen = a;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
        kvtest::drainEvents();
        return items;
    }
    bool waitForPage(TfrmPropertySheet *f, QSignalSpy &spy)
    {
        const bool shown = spy.count() > 0 || spy.wait(30000);
        f->WaitForHelpLoad();
        return shown;
    }
    // The pane has handled the last row chosen: its help request has left the timer that gathers
    // them, and no page is being read.
    bool helpSettled(TfrmPropertySheet *f)
    {
        const bool ran = QTest::qWaitFor([f] { return !f->timHelp->isActive(); }, 30000);
        f->WaitForHelpLoad();
        return ran;
    }
};

TEST_F(PropertySheet, RowsOfTheImageAreEditedIntoTheTagAsOneUndoStep)
{
    const QString original = u"<p>\n<IMG SRC=a.gif>\n</p>"_s;
    TKVDocument *d = newDocument(original);
    ASSERT_NE(openPanel(), nullptr);
    caretAt(original.indexOf(u"SRC"_s));
    EXPECT_EQ(sheet()->Caption(), u"<IMG>"_s);
    // The rows are the image's attributes of the syntax data.
    const TElementInfo *img = kv::LanguageHost().GetRuzodirUvarodEzi()->FindElement(u"img");
    ASSERT_NE(img, nullptr);
    QStringList expected;
    for (const TAttributeInfo *a : img->Attributes)
        expected.append(a->Name);
    EXPECT_EQ(rowNames(), expected);
    EXPECT_EQ(sheet()->Row(u"src"_s)->Value, u"a.gif"_s);

    // A row of an attribute not written selects the element; one that is written, its text.
    ASSERT_TRUE(sheet()->SelectRow(u"width"_s));
    EXPECT_EQ(selectedText(), u"<IMG SRC=a.gif>"_s);
    sheet()->SetText(u"20"_s);
    EXPECT_EQ(d->GetText(), u"<p>\n<IMG SRC=a.gif WIDTH=\"20\">\n</p>"_s);
    clickRow(u"src"_s);
    EXPECT_EQ(sheet()->FocusedRow(), u"src"_s);
    EXPECT_EQ(selectedText(), u"SRC=a.gif"_s);
    ASSERT_TRUE(sheet()->SelectRow(u"width"_s));
    EXPECT_EQ(selectedText(), u"WIDTH=\"20\""_s);
    d->Undo();
    EXPECT_EQ(d->GetText(), original);

    // Typed into the row's editor, with a quote in it.
    caretAt(original.indexOf(u"SRC"_s));
    ASSERT_TRUE(sheet()->SelectRow(u"title"_s));
    kvtest::drainEvents();
    sheet()->EditFocusedRow();
    QTreeWidget *tree = sheet()->Tree();
    auto *edit = qobject_cast<QLineEdit *>(tree->indexWidget(tree->currentIndex().siblingAtColumn(1)));
    ASSERT_NE(edit, nullptr);
    edit->setText(u"say \"hi\""_s);
    QTest::keyClick(edit, Qt::Key_Return);
    kvtest::drainEvents();
    EXPECT_EQ(d->GetText(), u"<p>\n<IMG SRC=a.gif TITLE=\"say &quot;hi&quot;\">\n</p>"_s);
    EXPECT_EQ(sheet()->Row(u"title"_s)->Value, u"say \"hi\""_s);
    // An empty value takes the attribute away again.
    sheet()->SetText(QString());
    EXPECT_EQ(d->GetText(), original);
}

TEST_F(PropertySheet, TheRowsOfAStyleRuleAreItsProperties)
{
    const QString original = u"h1 { color: red }\np { margin: 0 }"_s;
    TKVDocument *d = newDocument(original, dtCSS);
    ASSERT_NE(openPanel(), nullptr);
    caretAt(original.indexOf(u"color"_s));
    EXPECT_EQ(sheet()->Caption(), u"h1"_s);
    ASSERT_NE(sheet()->Row(u"color"_s), nullptr);
    EXPECT_EQ(sheet()->Row(u"color"_s)->Value, u"red"_s);
    EXPECT_GT(sheet()->RowCount(), 50) << "every property of the syntax data";
    ASSERT_TRUE(sheet()->SelectRow(u"margin"_s));
    sheet()->SetText(u"2px"_s);
    EXPECT_EQ(d->GetText(), u"h1 { color: red; margin: 2px; }\np { margin: 0 }"_s);
}

TEST_F(PropertySheet, ColourAndFileRequestsWriteWhatTheUserChose)
{
    const QString original = u"<BODY BGCOLOR=white><IMG SRC=a.gif></BODY>"_s;
    TKVDocument *d = newDocument(original);
    ASSERT_NE(openPanel(), nullptr);
    caretAt(2);
    ASSERT_TRUE(sheet()->SelectRow(u"bgcolor"_s));
    // Cancelled: nothing changes; OK: "#RRGGBB".
    int asked = 0;
    TfrmPropertySheet::RunPicker = [&](QWidget *, qint32 *colour) {
        ++asked;
        *colour = kv::colour::MakeColour(0x12, 0xAB, 0x05);
        return asked > 1;
    };
    sheet()->OnRequestMoreColor();
    EXPECT_EQ(d->GetText(), original);
    // Through the row editor's button, as the user asks.
    kvtest::drainEvents();
    sheet()->EditFocusedRow();
    auto *more = sheet()->Tree()->findChild<QToolButton *>(u"btnMore"_s);
    ASSERT_NE(more, nullptr);
    more->click();
    kvtest::drainEvents();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(d->GetText(), u"<BODY BGCOLOR=\"#12AB05\"><IMG SRC=a.gif></BODY>"_s);
    EXPECT_EQ(selectedText(), u"BGCOLOR=\"#12AB05\""_s) << "the row is selected again";

    QString startFolder;
    ASSERT_TRUE(QDir().mkpath(home.path() + u"/pics"_s));
    TfrmPropertySheet::RunChooseFile = [&](QWidget *, const QString &filter, const QString &current, QString &folder) {
        EXPECT_TRUE(filter.startsWith(u"HTML Files (*.htm, *.html, *.shtml)|"_s));
        EXPECT_EQ(current, u"a.gif"_s);
        startFolder = folder;
        folder = home.path() + u"/pics"_s;
        return u"pics/b.gif"_s;
    };
    caretAt(original.indexOf(u"SRC"_s) + 10);
    ASSERT_TRUE(sheet()->SelectRow(u"src"_s));
    sheet()->OnRequestMoreURL();
    EXPECT_TRUE(d->GetText().contains(u"<IMG SRC=\"pics/b.gif\">"_s)) << d->GetText();
    EXPECT_FALSE(startFolder.isEmpty());
    EXPECT_EQ(KorvexOptions ? KorvexOptions->LastHTMLDir() : TKorvexOptions().LastHTMLDir(), home.path() + u"/pics"_s);
}

TEST_F(PropertySheet, TheContextMenuMergesTheSheetsAndTheSourcesCommands)
{
    newDocument(u"<IMG SRC=a.gif>"_s);
    ASSERT_NE(openPanel(), nullptr);
    // Without a source: the sheet's commands only.
    form()->ClearSource();
    EXPECT_EQ(contextMenu(), (QList<Item>{{u"Show &Help"_s, true, true},
                                          {u"&Syntax Order"_s, true, true},
                                          {u"&Alphabetical Order"_s, true, false}}));
    caretAt(3);
    ASSERT_TRUE(sheet()->SelectRow(u"alt"_s));
    const QList<Item> items = contextMenu();
    EXPECT_EQ(items, (QList<Item>{{u"Show &Help"_s, true, true},
                                  {u"&Syntax Order"_s, true, true},
                                  {u"&Alphabetical Order"_s, true, false},
                                  {u"-"_s, true, false},
                                  {u"&Remove Attribute"_s, false, false},
                                  {u"Show &Written Only"_s, true, false}}));
    // Chosen commands run at their owner: the radio item moves, the source lists written rows only.
    contextMenu(u"&Alphabetical Order"_s);
    EXPECT_TRUE(sheet()->Alphabetical());
    EXPECT_EQ(contextMenu().mid(1, 2), (QList<Item>{{u"&Syntax Order"_s, true, false},
                                                    {u"&Alphabetical Order"_s, true, true}}));
    contextMenu(u"Show &Written Only"_s);
    EXPECT_EQ(rowNames(), QStringList{u"src"_s});
    EXPECT_EQ(contextMenu().at(4), (Item{u"&Remove Attribute"_s, true, false})) << "the focused row is written";
}

TEST_F(PropertySheet, TheHelpPaneFollowsTheRows)
{
    const QString text = u"<IMG SRC=a.gif><FOO BAR=1>"_s;
    TfrmPropertySheet *f = openPanel();
    ASSERT_NE(f, nullptr);
    f->WaitForHelpLoad();
    EXPECT_TRUE(f->LoadedHelpPage().endsWith(u"htmlhelp/index.html"_s)) << "the pane starts with the index";
    QSignalSpy pages(f, &TfrmPropertySheet::HelpPageShown);
    newDocument(text);
    caretAt(3);
    ASSERT_TRUE(waitForPage(f, pages));
    EXPECT_TRUE(f->LoadedHelpPage().endsWith(u"htmlhelp/img.html"_s)) << f->LoadedHelpPage();
    pages.clear();

    // An event attribute scrolls to the events; another attribute scrolls without a new load.
    ASSERT_TRUE(sheet()->SelectRow(u"onclick"_s));
    ASSERT_TRUE(helpSettled(f));
    const int atEvents = f->PexorHelp->VScrollBar()->value();
    EXPECT_GT(atEvents, 0);
    ASSERT_TRUE(sheet()->SelectRow(u"id"_s));
    ASSERT_TRUE(helpSettled(f));
    EXPECT_LT(f->PexorHelp->VScrollBar()->value(), atEvents);
    EXPECT_EQ(pages.count(), 0);

    // An element without a page leaves the pane as it is.
    caretAt(text.indexOf(u"BAR"_s));
    ASSERT_TRUE(helpSettled(f));
    EXPECT_EQ(sheet()->Caption(), u"<FOO>"_s);
    EXPECT_TRUE(f->LoadedHelpPage().endsWith(u"htmlhelp/img.html"_s));

    // With the help pane off, rows load no pages; the option keeps the choice.
    sheet()->SetShowHelp(false);
    EXPECT_TRUE(f->PexorHelp->isHidden());
    EXPECT_FALSE(TKorvexOptions().PropertySheetHelp());
    caretAt(3);
    ASSERT_TRUE(sheet()->SelectRow(u"alt"_s));
    ASSERT_TRUE(helpSettled(f));
    EXPECT_EQ(pages.count(), 0);
    sheet()->SetShowHelp(true);
    EXPECT_TRUE(TKorvexOptions().PropertySheetHelp());
}

TEST_F(PropertySheet, ALargePageIsReadAwayFromTheInterface)
{
    // A 2 MB page in the per-user program folder: asking for it returns at once, with the page still
    // being read, and it reaches the pane later. (How long the interface waits is measured in bench/.)
    QByteArray page = "<html><body>\n";
    while (page.size() < 2 * 1024 * 1024)
        page += "<p>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor.</p>\n";
    page += "</body></html>\n";
    ASSERT_TRUE(kvtest::writeFile(home.path() + u"/htmlhelp/large.html"_s, page));
    TfrmPropertySheet *f = openPanel();
    ASSERT_NE(f, nullptr);
    f->WaitForHelpLoad();
    QSignalSpy pages(f, &TfrmPropertySheet::HelpPageShown);
    f->ShowTagHelp(u"large"_s, QString());
    EXPECT_TRUE(f->HelpLoading());
    EXPECT_EQ(pages.count(), 0);
    ASSERT_TRUE(pages.wait(60000)); // a bound for a loaded machine, not a timing
    EXPECT_TRUE(f->LoadedHelpPage().endsWith(u"large.html"_s));
}

TEST_F(PropertySheet, TheStateGoesFromElementToElementAndTheLayoutToTheNextRun)
{
    const QString text = u"<IMG SRC=a.gif>\n<IMG SRC=b.gif>\n<B>x</B>"_s;
    newDocument(text);
    TfrmPropertySheet *f = openPanel();
    ASSERT_NE(f, nullptr);
    caretAt(3);
    ASSERT_TRUE(sheet()->SelectRow(u"width"_s));
    sheet()->SetNameColumnWidth(150);
    caretAt(text.indexOf(u"b.gif"_s));
    EXPECT_EQ(sheet()->Row(u"src"_s)->Value, u"b.gif"_s);
    EXPECT_EQ(sheet()->FocusedRow(), u"width"_s);
    EXPECT_EQ(sheet()->NameColumnWidth(), 150);
    contextMenu(u"Show &Written Only"_s);
    EXPECT_EQ(rowNames(), QStringList{u"src"_s});

    // Cleared with a source attached: the layout goes to its file.
    const QString layout = TfrmPropertySheet::LayoutFile(false);
    EXPECT_FALSE(QFile::exists(layout));
    caretAt(text.indexOf(u"x</B>"_s));
    EXPECT_EQ(sheet()->RowCount(), 0);
    ASSERT_TRUE(QFile::exists(layout));

    // The next run's first source reads it.
    TfrmPropertySheet next;
    next.SetSource(CreatePropertySource(mdi->ActiveDocument(), 3, kv::LanguageHost().GetRuzodirUvarodEzi()), false);
    QStringList names;
    for (const TSheetRow &r : next.propSheet->Rows())
        names.append(r.Name);
    EXPECT_EQ(names, QStringList{u"src"_s});
    EXPECT_EQ(next.propSheet->NameColumnWidth(), 150);
}

// Help > HTML Reference brings the sheet into sight with the reference's index: from behind another
// panel's tab, and again when it is in front already (never hiding it).
TEST_F(PropertySheet, TheHTMLReferenceComesToTheFrontFromBehindAnotherPanel)
{
    TResourceDocks *docks = TResourceDocks::of(window.get());
    docks->RegisterPanel({u"tpnlOther"_s, u"Other"_s, u"Other"_s, true, 5, QString()}, [](TToolPanel *) {});
    TfrmPropertySheet *f = openPanel();
    ASSERT_NE(f, nullptr);
    docks->TogglePanel(u"tpnlOther"_s);
    kvtest::drainEvents();
    ASSERT_TRUE(docks->IsPanelShown(u"tpnlPSheet"_s));
    ASSERT_FALSE(f->isVisible()) << "the other panel's tab is in front";
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(routes.Run(u"mnuHelpHTMLRef"_s));
        kvtest::drainEvents();
        f->WaitForHelpLoad();
        EXPECT_TRUE(f->isVisible()) << run;
        EXPECT_TRUE(docks->IsPanelShown(u"tpnlPSheet"_s)) << run;
        EXPECT_TRUE(f->LoadedHelpPage().endsWith(u"htmlhelp/index.html"_s)) << f->LoadedHelpPage();
    }
}

TEST_F(PropertySheet, TheDocumentWindowsKeysAndTheHelpMenuReachTheSheet)
{
    const QString text = u"<IMG SRC=a.gif><B ID=x>y</B>"_s;
    TKVDocument *d = newDocument(text);
    EXPECT_TRUE(routes.Run(u"mnuHelpHTMLRef"_s));
    TfrmPropertySheet *f = form();
    ASSERT_NE(f, nullptr);
    f->WaitForHelpLoad();
    kvtest::drainEvents();
    f->WaitForHelpLoad();
    EXPECT_TRUE(f->LoadedHelpPage().endsWith(u"htmlhelp/index.html"_s)) << f->LoadedHelpPage();
    EXPECT_TRUE(TResourceDocks::of(window.get())->IsPanelShown(u"tpnlPSheet"_s));
    EXPECT_EQ(sheet()->property("helpContext").toInt(), 672) << "F1 on the sheet opens the panel's topic";

    editor->setFocus();
    editor->SetRange(3, 3);
    area.AttachPropertySheet();
    EXPECT_EQ(sheet()->Caption(), u"<IMG>"_s);
    // Delete still deletes, and the sheet follows the text.
    editor->SetRange(text.indexOf(u"ID"_s), text.indexOf(u"ID"_s));
    QTest::keyClick(editor, Qt::Key_Delete);
    kvtest::drainEvents();
    EXPECT_EQ(d->GetText(), u"<IMG SRC=a.gif><B D=x>y</B>"_s);
    EXPECT_EQ(sheet()->Caption(), u"<B>"_s);
    // Ctrl+Enter gives the sheet the focus.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sheet()->isAncestorOf(QApplication::focusWidget())) << "focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"none"_s);
    EXPECT_EQ(d->GetText(), u"<IMG SRC=a.gif><B D=x>y</B>"_s);

    // A closed document leaves the sheet empty.
    d->Modified = false;
    mdi->CloseActiveDocument();
    kvtest::drainEvents();
    EXPECT_EQ(sheet()->RowCount(), 0);
    EXPECT_EQ(f->Source(), nullptr);
}

} // namespace
