#pragma once
// TfrmPropertySheet: the form inside the HTML Property Sheet panel. It joins the property sheet to
// the property source of the active document, keeps each kind of source's layout between
// documents and runs, merges the context menus of sheet and source, answers the sheet's requests for
// a colour or a file, and shows the element's reference page in the help pane below the sheet.
//
// Help pages are read by a worker thread (TPexorHelpThread) that loads one page and ends: it reads,
// parses and lays the page out, and the finished page takes the place of the one the help pane's
// viewer shows on the user-interface thread, so a large page never holds the interface up.

#include "ui/preview/webviewer.h"
#include "ui/propertysheet/propertysource.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QSplitter;
class QTimer;

// Reads one help page, parses it and lays it out as the help pane would, and hands the page to the
// viewer's thread; frees itself when done.
class TPexorHelpThread : public QThread {
    Q_OBJECT
public:
    TPexorHelpThread(const QString &file, const TPageSettings &settings);

Q_SIGNALS:
    void PageRead(const QString &file, const std::shared_ptr<TPreparedPage> &page);

protected:
    void run() override;

private:
    QString m_file;
    TPageSettings m_settings;
};

class TfrmPropertySheet : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPropertySheet(QWidget *parent = nullptr);
    ~TfrmPropertySheet() override;

    // Attaches a document's property source (none: detaches the attached one); `css` tells the
    // kind of the active document, whose layout file and kept state are used.
    void SetSource(std::unique_ptr<kv::propertysheet::IPropertySource> source, bool css);
    // Detaches the source and empties the sheet.
    void ClearSource();
    kv::propertysheet::IPropertySource *Source() const { return m_source.get(); }
    // Shows the tag's reference page (scrolled to the attribute) at once, help pane shown or not.
    void ShowTagHelp(const QString &tag, const QString &attribute);
    // Returns once the help pane is not loading, letting events run meanwhile.
    void WaitForHelpLoad();
    bool HelpLoading() const;
    // Delayed painting of the help pane while the main window is being resized.
    void SetHelpSplitting(bool on);
    // Clears the source and lets the main window attach the active document again.
    void RefreshForActiveDocument();
    // Restores the splitter position of the help pane once the form has its size.
    void RestoreSplitterPosition();

    // The layout files and the help page of a tag.
    static QString LayoutFile(bool css);
    static QString HelpPageFile(const QString &tag);
    // The anchor a help request scrolls to: event attributes share "scripting_events".
    static QString HelpAnchor(const QString &attribute);
    // The page the help pane loaded last (empty: none).
    QString LoadedHelpPage() const { return m_help.LastFile; }

    // What the form needs of the main window.
    std::function<void()> AttachActiveDocument;
    std::function<void(qsizetype start, qsizetype length)> SelectInDocument;
    // The active document's file name (empty for an untitled one).
    std::function<QString()> ActiveDocumentFile;
    // Ways to ask the user, replaced by tests: the colour picker and the "Choose File" window.
    static std::function<bool(QWidget *owner, qint32 *colour)> RunPicker;
    static std::function<QString(QWidget *owner, const QString &filter, const QString &current, QString &folder)>
        RunChooseFile;

    QSplitter *splitProperty;
    TGenericPropertySheet *propSheet;
    TWebPexor *PexorHelp;
    QTimer *timHelp;
    QMenu *popHelp;

Q_SIGNALS:
    // A help page reached the help pane (its file).
    void HelpPageShown(const QString &file);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SheetSelectionChanged(const QString &row);
    void QueueHelpRequest(const QString &attribute);
    void HelpTimer();
    void PageRead(const QString &file, const std::shared_ptr<TPreparedPage> &page);
    void SheetContextMenu(QPoint global);
    void HelpStateChanged(bool on);
    void RequestMoreColour();
    void RequestMoreURL();
    void ShowHelpMenu(QPoint global);

    std::unique_ptr<kv::propertysheet::IPropertySource> m_source;
    bool m_htmlLayoutLoaded = false, m_cssLayoutLoaded = false;
    QByteArray m_htmlState, m_cssState;
    bool m_sourceCss = false;
    kv::propertysheet::TCommandRange m_sheetRange, m_sourceRange;
    struct THelpProperty {
        QString Tag;
        QString Attribute;
        QString LastFile;
        QString PendingAnchor; // scrolled to once the page being read is shown
    } m_help;
    void StartHelpThread(const QString &file);
    int m_threadsRunning = 0;
    QList<QPointer<TPexorHelpThread>> m_threads; // started by this form; finished ones delete themselves
    bool m_helpOn = true;
};
