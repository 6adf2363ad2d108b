#pragma once
// TFindReplace: Edit > Find, Edit > Replace and Find Again over the active document. A search run
// starts at the caret, goes to the end of the document, offers once to go on from the beginning and
// ends when it comes back to where it began. Replace All makes every replacement in one undo step.
//
// The two modeless dialogs are the window's (IFindReplaceDialogs); their buttons call back into
// FindDialogFind, ReplaceDialogFind and ReplaceDialogReplace.

#include "editing/buffersearch.h"
#include "editing/edittarget.h"

#include <QString>

#include <functional>

class IFindReplaceDialogs {
public:
    virtual ~IFindReplaceDialogs() = default;
    // Shows the Find dialog; a non-empty text presets its find text.
    virtual void ShowFindDialog(const QString &findText) = 0;
    virtual void ShowReplaceDialog() = 0;
    // Close the dialog when it is visible and say whether it was.
    virtual bool CloseFindDialog() = 0;
    virtual bool CloseReplaceDialog() = 0;
};

class TFindReplace {
public:
    // Makes the progress reporter of one Replace All (none: no progress is shown).
    using ProgressFactory = std::function<TSearchProgress()>;

    TFindReplace(IEditTarget *target, IFindReplaceDialogs *dialogs);

    void SetTarget(IEditTarget *target) { m_target = target; }
    void SetDialogs(IFindReplaceDialogs *dialogs) { m_dialogs = dialogs; }
    void SetProgressFactory(ProgressFactory factory) { m_progress = std::move(factory); }
    // Called with an empty text when Replace All clears the status text.
    void SetStatusText(std::function<void(const QString &)> status) { m_status = std::move(status); }

    void ShowFind();
    void ShowReplace();
    void FindAgain();
    void FindNext();
    void ReplaceOne();
    void ReplaceAll();
    bool CloseFindIfVisible();
    bool CloseReplaceIfVisible();

    // The dialogs' buttons.
    void FindDialogFind(const QString &findText, bool matchCase, bool wholeWord);
    void ReplaceDialogFind(const QString &findText, bool matchCase, bool wholeWord);
    void ReplaceDialogReplace(const QString &findText, const QString &replaceText, bool matchCase, bool wholeWord,
                              bool all);

    QString FindText() const { return m_findText; }
    QString ReplaceText() const { return m_replaceText; }
    qsizetype SearchPosition() const { return m_searchPos; }
    qsizetype ReplacementCount() const { return m_count; }
    qsizetype Origin() const { return m_origin; }
    bool Wrapped() const { return m_wrapped; }

private:
    bool finishedRun();
    void finished(bool closeReplace);

    IEditTarget *m_target;
    IFindReplaceDialogs *m_dialogs;
    ProgressFactory m_progress;
    std::function<void(const QString &)> m_status;
    QString m_findText;
    QString m_replaceText;
    qsizetype m_searchPos = 0;
    qsizetype m_count = 0;
    bool m_matchCase = false;
    bool m_wholeWord = false;
    qsizetype m_origin = 0;
    bool m_wrapped = false;
};
