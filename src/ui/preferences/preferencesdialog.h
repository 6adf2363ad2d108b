#pragma once
// The Preferences dialog: a tree of 23 pages on the left, the page of the selected node on the right.
// The dialog fills a transfer object from the stores when it is made; pages edit only the transfer
// object and exist only while their node is selected. OK writes the records back, in a fixed order,
// each writer guarded on its own; a record is written only when it differs from what was read (the
// colour files of other areas' pages decide that themselves). Cancel writes nothing.

#include "ui/preferences/preferences.h"

#include <QDialog>

#include <memory>

class QKeyEvent;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmChild;

namespace kv::ui {
class IOptionPageSite;
}

class TfrmPreferences : public QDialog {
    Q_OBJECT
public:
    // pages: where other areas' pages come from (nullptr: none).
    explicit TfrmPreferences(const kv::ui::IOptionPageSite *pages = nullptr, QWidget *parent = nullptr);
    ~TfrmPreferences() override;

    // The node captions, by absolute index (depth-first), and their parents (-1 at the top).
    static int PageCount();
    static QString PageCaption(int index);
    static int PageParent(int index);
    static QString PageHelpTopic(int index);

    // Selects the first node whose caption is the text (case-sensitive); nothing when none is.
    void SelectPage(const QString &caption);
    int CurrentIndex() const { return m_currentIndex; }
    TfrmChild *CurrentPage() const { return m_page; }
    TKVPreferences &Preferences() { return *m_prefs; }

    // What the dialog ran: the loaders when it opened and the writers on OK, by name, in order.
    QStringList LoaderLog() const { return m_loaderLog; }
    QStringList WriterLog() const { return m_writerLog; }

    void done(int result) override;

    QTreeWidget *tvOptions;
    QWidget *panFormHolder;
    QPushButton *btnHelp, *butOK, *butCancel;

protected:
    // F1 shows the help of the control in focus, or of the page.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void PageChanged();
    TfrmChild *MakePage(int index);
    void ShowHelp();
    void WriteAll();

    std::unique_ptr<TKVPreferences> m_prefs;
    std::unique_ptr<TKVPreferences> m_read; // the records as the loaders left them
    const kv::ui::IOptionPageSite *m_pages;
    QList<QTreeWidgetItem *> m_nodes;
    TfrmChild *m_page = nullptr;
    int m_currentIndex = -1;
    bool m_dictionariesShown = false;
    QStringList m_loaderLog, m_writerLog;
};
