#pragma once
// The preview panes of the format dialog: each shows the preview page the pages write, in the
// renderer the user chose in the dialog's list. A pane fills the dialog's preview panel; the dialog
// makes a new pane and frees the old one when the choice changes.

#include <QString>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QTimer;
class TBrowserControl;
class TWebPexor;

namespace kv::styles {

class TfrmBrowserHolder : public QWidget {
    Q_OBJECT
public:
    // Makes the pane inside the host panel, filling it.
    TfrmBrowserHolder(const QString &formName, QWidget *hostPanel);

    QString StartFileName;
    bool Embedded = true;
    QWidget *HostPanel = nullptr;

    // Prepares the renderer and shows StartFileName.
    virtual void SetUpViewer() = 0;
    // Shows the (rewritten) preview file.
    virtual void ShowFile(const QString &fileName) = 0;
};

// "[No Preview]": the dialog's work text as plain text.
class TfrmBrowser_None : public TfrmBrowserHolder {
    Q_OBJECT
public:
    TfrmBrowser_None(QWidget *hostPanel, std::function<QString()> workText);
    void SetUpViewer() override;
    void ShowFile(const QString &fileName) override;
    QPlainTextEdit *memoPreview = nullptr;

private:
    std::function<QString()> m_workText;
};

// "HTML 3.2 Browser": the program's own viewer, without images, history or network.
class TfrmBrowser_Other : public TfrmBrowserHolder {
    Q_OBJECT
public:
    explicit TfrmBrowser_Other(QWidget *hostPanel);
    void SetUpViewer() override;
    void ShowFile(const QString &fileName) override;
    TWebPexor *webPreview = nullptr;
};

// "Internet Explorer": the system browser (the web-engine plug-in), made once the pane is on the
// screen and the plug-in has been loaded (on a thread of its own). The first page it shows is the
// start file, 50 ms after the browser, its page and its view are made; requests before that only
// stop it.
class TfrmBrowser_IE : public TfrmBrowserHolder {
    Q_OBJECT
public:
    explicit TfrmBrowser_IE(QWidget *hostPanel);
    ~TfrmBrowser_IE() override;
    void SetUpViewer() override;
    void ShowFile(const QString &fileName) override;
    bool Ready = false;
    QTimer *Timer1 = nullptr;
    TBrowserControl *Browser = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void queueBrowser();
    void makeBrowser();
    bool m_browserWanted = false; // SetUpViewer has run
    bool m_prepared = false;      // the plug-in is loaded
    bool m_painted = false;
    bool m_browserQueued = false; // makeBrowser is in the event queue
};

// "Gecko": never offered; shows nothing.
class TfrmBrowser_Gecko : public TfrmBrowserHolder {
    Q_OBJECT
public:
    explicit TfrmBrowser_Gecko(QWidget *hostPanel);
    void SetUpViewer() override {}
    void ShowFile(const QString &) override {}
};

} // namespace kv::styles
