#pragma once
// The small notice windows of the shell: the notice before publishing a document in place, the
// notice about an old Java library, the borderless pop-up list shown near the caret, and the proxy
// dialog of the link checker.

#include "ui/common/kvdialog.h"

#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

// Shown before a document is published in place; OK lets the publishing go on. Closing stores
// "don't show again" in `ShowPublishMsg`.
class TfrmPublishMsg : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmPublishMsg(QWidget *parent = nullptr);
    QCheckBox *chkNoShow;

protected:
    void done(int result) override;
};

// The number a Java library version is compared as: the text up to and including its first "."
// followed by the whole text without its dots ("5.0.2829.0" gives 5.5028290).
double JavaVersionNumber(const QString &versionText);
// Whether a library of the version needs the notice (its number is below 5.002829).
bool JavaNeedsNotice(const QString &versionText);

// Tells that the system's Java library is too old, with a link to a newer one. Closing with
// "don't show again" checked stores it in `ShowJavaWarning`.
class TfrmMSJava : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmMSJava(QWidget *parent = nullptr);
    QLabel *lblLink;
    QCheckBox *chkShow;

public Q_SLOTS:
    // Opens the address of the link in the browser.
    void lblLinkClick();

protected:
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// A borderless list shown near the caret. The caller fills it, shows it, and reads the choice in
// its close handler; the form frees itself when it loses the activation.
class TfrmGenericList : public QWidget {
    Q_OBJECT
public:
    using TCloseHandler = std::function<void(TfrmGenericList *)>;
    explicit TfrmGenericList(QWidget *parent = nullptr);

    void SetItems(const QStringList &items);
    // Selects the index when the list has it.
    void SetItemIndex(int index);
    int GetItemIndex() const;
    // The selected text into `item`; `item` stays as it was when nothing is selected.
    void GetSelectedItem(QString &item) const;
    void SetCloseHandler(TCloseHandler handler) { m_onClose = std::move(handler); }

    QListWidget *lstItems;

public Q_SLOTS:
    void lstItemsClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TCloseHandler m_onClose;
    bool m_closed = false;
};

// The proxy settings of the link checker.
class TfrmProxy : public TKvDialog {
    Q_OBJECT
public:
    explicit TfrmProxy(QWidget *parent = nullptr);
    QLineEdit *editAddress;
    QLineEdit *editPort;
    QCheckBox *chkProxy;

protected:
    void LoadValues() override;
    bool ValidateValues() override;
    void SaveValues() override;
};
