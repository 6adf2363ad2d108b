#include "ui/filepanels/copyprogress.h"

#include "platform/dialogs.h"
#include "ui/net/ftpprogress.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace kv::filepanels {

namespace {

// The progress window of one copy and the disabled main window, released on every way out.
class TCopyWindow {
public:
    explicit TCopyWindow(QWidget *owner) : m_main(owner ? owner->window() : nullptr)
    {
        m_form = new TfrmFTPProgress(m_main);
        m_form->OnCancel = [this] { m_cancelled = true; };
        m_form->show(); // disables the main window, keeps itself usable
        m_form->setWindowTitle(u"Copying Files..."_s);
        if (m_main)
            m_main->setEnabled(false);
        m_form->setEnabled(true);
    }
    ~TCopyWindow()
    {
        delete m_form.data();
        if (m_main)
            m_main->setEnabled(true);
    }
    TCopyWindow(const TCopyWindow &) = delete;
    TCopyWindow &operator=(const TCopyWindow &) = delete;

    // Asked before each file and folder: Cancel and repaints get their turn between files.
    bool Cancelled()
    {
        QCoreApplication::processEvents();
        return m_cancelled;
    }
    void SetCaption(const QString &text)
    {
        if (m_form)
            m_form->setWindowTitle(text);
    }
    void SetItem(const QString &name)
    {
        if (m_form)
            m_form->SetCurrentItem(name);
    }
    // A question box made while the main window is disabled would be disabled with it.
    int Ask(const std::function<int(const QString &)> &question, const QString &text)
    {
        if (!question)
            return faNo;
        if (m_main)
            m_main->setEnabled(true);
        const int answer = question(text);
        if (m_main)
            m_main->setEnabled(false);
        if (m_form)
            m_form->setEnabled(true);
        return answer;
    }

private:
    QPointer<QWidget> m_main;
    QPointer<TfrmFTPProgress> m_form;
    bool m_cancelled = false;
};

} // namespace

int CopyFolderTreeWithProgress(QWidget *owner, const QString &sourceFolder, const QString &targetParent,
                               TFolderCopyHooks hooks, const QString &writeInside)
{
    int answer = faNone;
    QStringList leftOut;
    {
        TCopyWindow window(owner);
        TFolderCopyHooks wired;
        wired.AskFolder = [&](const QString &text) { return window.Ask(hooks.AskFolder, text); };
        wired.AskFile = [&](const QString &text) { return window.Ask(hooks.AskFile, text); };
        wired.ShowCaption = [&](const QString &text) {
            window.SetCaption(text);
            if (hooks.ShowCaption)
                hooks.ShowCaption(text);
        };
        wired.ShowItem = [&](const QString &name) {
            window.SetItem(name);
            if (hooks.ShowItem)
                hooks.ShowItem(name);
        };
        wired.Cancelled = [&] { return window.Cancelled() || (hooks.Cancelled && hooks.Cancelled()); };
        TFolderCopy copier(wired);
        copier.WriteInside = writeInside;
        answer = copier.CopyFolderTree(sourceFolder, targetParent, faNone);
        leftOut = copier.LeftOut();
    }
    // Once the progress window has gone: what the copy left out.
    if (!leftOut.isEmpty())
        MessageDlg(FolderCopyLeftOutText(leftOut), mtWarning, mbOK);
    return answer;
}

} // namespace kv::filepanels
