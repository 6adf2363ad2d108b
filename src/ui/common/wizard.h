#pragma once
// TWizard and TWizardPage: a step-by-step dialog. The pages sit in a page control with their tabs
// hidden; each page names the page that follows it; a button bar at the bottom offers Help, Back,
// Next, Finish and Cancel. The wizard keeps the pages passed so that Back retraces the user's way,
// lets each page validate itself and veto a step, and can turn Next into Finish on a last page. A
// picture given as the wizard's Image travels along to whichever page is shown.

#include <QList>
#include <QWidget>

#include <functional>

class QFrame;
class QPushButton;
class QTabWidget;
class TWizard;

enum TWizardButtonID { wbCancel = 1, wbHelp = 2, wbFinish = 4, wbNext = 8, wbBack = 16 };
using TWizardButtons = int;
enum TWizardBevel { bvNone, bvLowered, bvRaised, bvSpace };

class TWizardPage : public QWidget {
    Q_OBJECT
public:
    using TValidateEvent = std::function<void(TWizardPage *page, bool &validated)>;
    using TPageEvent = std::function<void(TWizardPage *page)>;
    using TChangingEvent = std::function<void(TWizardPage *current, TWizardPage *&dest, bool &allowChange)>;

    // Joins the wizard's page control as its last page.
    explicit TWizardPage(TWizard *wizard, const QString &caption = QString());

    TWizard *Wizard() const { return m_wizard; }
    TWizardPage *NextPage() const { return m_nextPage; }
    void SetNextPage(TWizardPage *page);

    TValidateEvent OnPageValidate;
    TPageEvent OnPageShow;
    TChangingEvent OnPageBack;
    TChangingEvent OnPageNext;

private:
    friend class TWizard;
    TWizard *m_wizard;
    TWizardPage *m_nextPage = nullptr;
};

class TWizard : public QWidget {
    Q_OBJECT
public:
    using TPageEvent = std::function<void(TWizardPage *page)>;

    explicit TWizard(QWidget *parent = nullptr);
    ~TWizard() override;

    int PageCount() const { return int(m_pages.size()); }
    TWizardPage *Pages(int index) const { return m_pages.value(index); }
    QString Version() const { return QStringLiteral("1.3"); }
    TWizardPage *ActivePage() const { return m_active; }
    void SetActivePage(TWizardPage *page);
    // Takes the page out of the wizard; the pages that led to it lead to its next page instead.
    void RemovePage(TWizardPage *page);

    QWidget *Image() const { return m_image; }
    void SetImage(QWidget *image) { m_image = image; }
    TWizardPage *StartPage() const { return m_startPage; }
    void SetStartPage(TWizardPage *page) { m_startPage = page; }

    QString FinishCaption() const { return m_finishCaption; }
    void SetFinishCaption(const QString &caption);
    QString CancelCaption() const { return m_cancelCaption; }
    void SetCancelCaption(const QString &caption);
    QString HelpCaption() const { return m_helpCaption; }
    void SetHelpCaption(const QString &caption);
    QString BackCaption() const { return m_backCaption; }
    void SetBackCaption(const QString &caption);
    QString NextCaption() const { return m_nextCaption; }
    void SetNextCaption(const QString &caption);

    bool TabsVisible() const { return m_tabsVisible; }
    void SetTabsVisible(bool visible);
    bool NextAutoFinish() const { return m_nextAutoFinish; }
    void SetNextAutoFinish(bool on);
    bool NextAutoDisable() const { return m_nextAutoDisable; }
    void SetNextAutoDisable(bool on) { m_nextAutoDisable = on; }
    bool FinishAutoEnable() const { return m_finishAutoEnable; }
    void SetFinishAutoEnable(bool on) { m_finishAutoEnable = on; }
    TWizardButtons ButtonsVisible() const { return m_visible; }
    void SetButtonsVisible(TWizardButtons buttons);
    TWizardButtons ButtonsEnabled() const { return m_enabled; }
    void SetButtonsEnabled(TWizardButtons buttons);
    TWizardBevel ButtonPanelStyle() const { return m_bevel; }
    void SetButtonPanelStyle(TWizardBevel bevel);

    // Shows the start page (or the first page).
    void Start();
    void GoNext();
    void GoBack();
    // Brings the buttons up to date; whether the active page is valid.
    bool RefreshButtons();
    // The history of pages passed (the top is the last).
    const QList<TWizardPage *> &History() const { return m_history; }

    QPushButton *HelpButton() const { return m_help; }
    QPushButton *BackButton() const { return m_back; }
    QPushButton *NextButton() const { return m_next; }
    QPushButton *FinishButton() const { return m_finish; }
    QPushButton *CancelButton() const { return m_cancel; }
    QFrame *ButtonPanel() const { return m_panel; }

    TPageEvent OnCancel, OnHelp, OnFinish;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TWizardPage;
    void addPage(TWizardPage *page, const QString &caption);
    void showPage(TWizardPage *to);
    void layoutButtons();
    void applyButtons();

    QTabWidget *m_control;
    QFrame *m_panel;
    QPushButton *m_help, *m_back, *m_next, *m_finish, *m_cancel;
    QList<TWizardPage *> m_pages;
    QList<TWizardPage *> m_history;
    TWizardPage *m_active = nullptr;
    TWizardPage *m_startPage = nullptr;
    QWidget *m_image = nullptr;
    QString m_finishCaption, m_cancelCaption, m_helpCaption, m_backCaption, m_nextCaption;
    bool m_tabsVisible = true;
    bool m_nextAutoFinish = false, m_nextAutoDisable = true, m_finishAutoEnable = true;
    TWizardButtons m_visible = wbCancel | wbHelp | wbFinish | wbNext | wbBack;
    TWizardButtons m_enabled = wbCancel | wbHelp | wbNext;
    TWizardBevel m_bevel = bvNone;
};
