#pragma once
// The help window: the contents of the program's help on the left (from the help folder's
// "toc.htm"), the topic on the right, with Back, Forward and Contents. It is the help service's
// viewer (core/helpservice.h): InstallHelpWindow registers it, and every help string or help-context
// number of the program then shows its topic here.

#include "core/helpservice.h"

#include <QWidget>

class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class QUrl;

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget *parent = nullptr);

    // Shows the topic (a file name of the help folder); a topic the help does not have shows a page
    // that says so.
    void ShowTopic(const QString &topic);
    // Shows the start page "index.htm".
    void ShowContents();
    // The topic shown (its file name), empty for a page that is not a help file.
    QString CurrentTopic() const { return m_topic; }
    QTreeWidget *Contents() const { return m_contents; }
    QTextBrowser *Topic() const { return m_browser; }

private:
    void LoadContents();
    void SourceChanged(const QUrl &url);
    void SelectContentsItem(const QString &topic);

    QTreeWidget *m_contents = nullptr;
    QTextBrowser *m_browser = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QString m_folder;
    QString m_topic;
};

namespace kv::ui {
// Makes the help window the help service's viewer; the window itself is made on first use.
void InstallHelpWindow();
// The window when one has been made (tests).
THelpWindow *helpWindow();
} // namespace kv::ui
