/*
 * Drives a three-page wizard through its public calls and checks where it lands. GoNext asks the
 * active page's handlers, then follows the page link or the handler's redirect; GoBack returns
 * through the history that those moves built. Button states and captions follow from the active
 * page, so the tests read them after a move.
 */
#include "ui/common/wizard.h"

#include <QFrame>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Three pages linked in order, with p1 active after Start. p3 gets no next page, which is what
// makes it the last page for the Finish checks.
struct Chain {
    TWizard wizard;
    TWizardPage *p1, *p2, *p3;
    Chain()
    {
        p1 = new TWizardPage(&wizard, u"one"_s);
        p2 = new TWizardPage(&wizard, u"two"_s);
        p3 = new TWizardPage(&wizard, u"three"_s);
        p1->SetNextPage(p2);
        p2->SetNextPage(p3);
        wizard.resize(400, 300);
        wizard.Start();
    }
};

} // namespace

TEST(Wizard, nextAndBackFollowTheChainAndTheHistory)
{
    Chain c;
    EXPECT_EQ(c.wizard.ActivePage(), c.p1);
    EXPECT_FALSE(c.wizard.BackButton()->isEnabled());
    EXPECT_FALSE(c.wizard.FinishButton()->isEnabled());
    c.wizard.GoNext();
    EXPECT_EQ(c.wizard.ActivePage(), c.p2);
    EXPECT_TRUE(c.wizard.BackButton()->isEnabled());
    c.wizard.GoNext();
    EXPECT_EQ(c.wizard.ActivePage(), c.p3);
    EXPECT_TRUE(c.wizard.FinishButton()->isEnabled());
    // Next on a last page with Finish visible does not move.
    c.wizard.GoNext();
    EXPECT_EQ(c.wizard.ActivePage(), c.p3);
    // Two moves make two entries; the Next that stayed on p3 added none, so two GoBack calls are
    // enough to reach p1.
    EXPECT_EQ(c.wizard.History().size(), 2);
    c.wizard.GoBack();
    c.wizard.GoBack();
    EXPECT_EQ(c.wizard.ActivePage(), c.p1);
    c.wizard.GoBack(); // empty history
    EXPECT_EQ(c.wizard.ActivePage(), c.p1);
}

// The page shown is visible, the start page too when the wizard first shows; the picture goes along.
TEST(Wizard, theShownPageIsVisibleWithThePicture)
{
    Chain c;
    auto *picture = new QFrame(c.p1);
    c.wizard.SetImage(picture);
    c.wizard.Start();
    c.wizard.show();
    EXPECT_TRUE(c.p1->isVisible());
    EXPECT_TRUE(picture->isVisible());
    c.wizard.GoNext();
    EXPECT_TRUE(c.p2->isVisible());
    EXPECT_FALSE(c.p1->isVisible());
    // The picture is a single widget handed from page to page: created on p1, it is now a child of
    // p2, as otherwise it would vanish with p1.
    EXPECT_EQ(picture->parentWidget(), c.p2);
    c.wizard.GoBack();
    EXPECT_TRUE(c.p1->isVisible());
    EXPECT_FALSE(c.p2->isVisible());
}

TEST(Wizard, nextAutoFinishTurnsNextIntoFinish)
{
    Chain c;
    int finished = 0;
    c.wizard.OnFinish = [&](TWizardPage *page) {
        EXPECT_EQ(page, c.p3);
        ++finished;
    };
    c.wizard.SetNextAutoFinish(true);
    // The wizard is not shown in this test, so isVisible would be false for every button; isHidden
    // tells whether this one was hidden explicitly.
    EXPECT_TRUE(c.wizard.FinishButton()->isHidden());
    c.wizard.GoNext();
    c.wizard.GoNext();
    EXPECT_EQ(c.wizard.NextButton()->text(), u"&Finish"_s);
    c.wizard.NextButton()->click();
    EXPECT_EQ(finished, 1);
    // p2 has a next page, so the button gets its ordinary caption back.
    c.wizard.GoBack();
    EXPECT_EQ(c.wizard.NextButton()->text(), u"&Next  >"_s);
}

TEST(Wizard, pagesValidateAndRedirect)
{
    Chain c;
    bool valid = false;
    c.p1->OnPageValidate = [&](TWizardPage *, bool &ok) { ok = valid; };
    // The validation handler is set after Start, so the buttons have to be refreshed before Next
    // reflects its answer.
    c.wizard.RefreshButtons();
    EXPECT_FALSE(c.wizard.NextButton()->isEnabled());
    c.wizard.GoNext();
    EXPECT_EQ(c.wizard.ActivePage(), c.p1);
    valid = true;
    // The redirect wins over the link: p1 still points to p2, but the handler replaces the
    // destination with p3.
    c.p1->OnPageNext = [&](TWizardPage *, TWizardPage *&dest, bool &) { dest = c.p3; };
    c.wizard.GoNext();
    EXPECT_EQ(c.wizard.ActivePage(), c.p3);
    // A handler can also veto the move by clearing its last argument; the history holds p1 here,
    // so only the veto keeps p3 active.
    c.p3->OnPageBack = [](TWizardPage *, TWizardPage *&, bool &allow) { allow = false; };
    c.wizard.GoBack();
    EXPECT_EQ(c.wizard.ActivePage(), c.p3);
}

TEST(Wizard, removingAPageRelinksTheChain)
{
    Chain c;
    c.wizard.RemovePage(c.p2);
    EXPECT_EQ(c.p1->NextPage(), c.p3);
    EXPECT_EQ(c.wizard.PageCount(), 2);
    // RemovePage unlinks the page without deleting it, so the test deletes it itself.
    delete c.p2;
}

TEST(Wizard, buttonsAreLaidOutFromTheRight)
{
    Chain c;
    c.wizard.show();
    // QRect::right() is x + width - 1, hence the + 1 for the true edge. In a panel 400 wide Cancel
    // would end at 392. Gaps are 8, except that Back and Next touch.
    const int right = c.wizard.ButtonPanel()->width();
    EXPECT_EQ(c.wizard.CancelButton()->geometry().right() + 1, right - 8);
    EXPECT_EQ(c.wizard.FinishButton()->geometry().right() + 1, c.wizard.CancelButton()->x() - 8);
    EXPECT_EQ(c.wizard.NextButton()->geometry().right() + 1, c.wizard.FinishButton()->x() - 8);
    EXPECT_EQ(c.wizard.BackButton()->geometry().right() + 1, c.wizard.NextButton()->x());
    EXPECT_EQ(c.wizard.HelpButton()->x(), 8);
}
