#pragma once
// The shell's small notice windows: the notice before publishing a document in place, the notice
// about an old Java library, the borderless pop-up list shown near the caret, the proxy set-up of the
// link checker, and the status bar that holds other controls. Also the road to the user's web
// browser that links in these windows (and in the Help menu) take.

#include "ui/common/kvdialog.h"

#include <QPointer>
#include <QStatusBar>
#include <QStringList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;


namespace kv::ui {
// Opens the address in the user's web browser (through the desktop's handler, xdg-open); a test
// replaces how. False when the desktop has nothing to open it with. The handler answers only once
// it has tried the browser: when it reports within a few seconds that the browser could not be
// started, failed runs (from the event loop), so that the user is told instead of seeing nothing.
bool OpenInBrowser(const QString &address, std::function<void()> failed = {});
void SetBrowserLauncher(std::function<void(const QString &address)> launcher);
} // namespace kv::ui

// The status bar of the main window; other controls (the caret display) sit on it.
class TFriendlyStatusBar : public QStatusBar {
    Q_OBJECT
public:
    using QStatusBar::QStatusBar;
};

// Shown before a document is published in place. Closing, however it ends, stores the check box:
// `ShowPublishMsg` := not "Don't show this message again".
class TfrmPublishMsg : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmPublishMsg(QWidget *parent = nullptr);
    QCheckBox *chkNoShow;

protected:
    void done(int result) override;
};

// Shown when the Java library is older than the pages need. The link label opens its address;
// closing with the check box set turns the notice off (`ShowJavaWarning`).
class TfrmMSJava : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmMSJava(QWidget *parent = nullptr);
    QLabel *lblLink;
    QCheckBox *chkShow;

public Q_SLOTS:
    void lblLinkClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;
};

// A borderless list that other windows show near the caret. A click on an item closes it and calls
// the close handler, which reads the choice; losing the activation otherwise gives the focus back
// to where it was and frees the list without a choice.
class TfrmGenericList : public QWidget {
    Q_OBJECT
public:
    explicit TfrmGenericList(QWidget *parent = nullptr);

    // Copies the lines and selects the first one, when there is one.
    void SetItems(const QStringList &items);
    // Selects the index only when it lies within the list.
    void SetItemIndex(int index);
    void SetCloseHandler(std::function<void(TfrmGenericList *list)> handler) { m_closeHandler = std::move(handler); }
    // The selected index, -1 for none.
    int GetItemIndex() const;
    // The selected text; `item` is left as it was when nothing is selected.
    void GetSelectedItem(QString &item) const;

    QListWidget *lstItems;

public Q_SLOTS:
    void lstItemsClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void(TfrmGenericList *)> m_closeHandler;
    QPointer<QWidget> m_focusBefore;
    bool m_chosen = false;
};

// The proxy of the link checker: whether to use one, its address and its port.
class TfrmProxy : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmProxy(QWidget *parent = nullptr);
    QLineEdit *editAddress;
    QLineEdit *editPort;
    QCheckBox *chkProxy;

protected:
    void LoadValues() override;
    // With the proxy on, address and port must be given; a port is a number from 1 to 65535.
    bool ValidateValues() override;
    void SaveValues() override;
};
