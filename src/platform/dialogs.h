#pragma once
// The message-box service, the hourglass and the "already executing" guard of modal dialogs.
//
// Every message box of the program goes through MessageDlg (or ShowMessage). Tests, and any code
// that must not wait for a person, install a hook that answers the boxes instead of showing them.
// The window that shows a box comes from the window kit, which registers it at start-up
// (ui/common/messagebox.h); without one (tools, tests) a box is logged and answered as if closed.

#include <QString>
#include <Qt>

#include <functional>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };

// The answers, numbered as the program's callers compare them.
inline constexpr int idOK = 1;
inline constexpr int idCancel = 2;
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;
inline constexpr int mrOk = idOK;
inline constexpr int mrCancel = idCancel;
inline constexpr int mrYes = idYes;
inline constexpr int mrNo = idNo;

struct MessageBoxRequest {
    QString Text;
    QString Caption;
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons = mbOK;
    int HelpContext = 0;
    // The answer of the button Return presses (one of the answers below); 0: the first button's.
    int DefaultAnswer = 0;
};

// Answers a box in place of the user: returns one of the answers above.
using MessageBoxHook = std::function<int(const MessageBoxRequest &)>;

// Shows a box on screen, modally, and returns the answer.
using MessageBoxWindow = int (*)(const MessageBoxRequest &);

namespace kv {
// Installs the hook (an empty function removes it) and returns the one it replaces.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook);
// Registers the window that shows boxes when no hook answers them (nullptr: none) and returns the
// one it replaces.
MessageBoxWindow setMessageBoxWindow(MessageBoxWindow window);
// The caption a box of the type gets: "Warning", "Error", "Information" or "Confirm".
QString messageBoxCaption(TMsgDlgType type);
// The answer of a box closed without choosing: Cancel where there is a Cancel button, else No where
// there is a No button, else OK.
int messageBoxCloseAnswer(TMsgDlgButtons buttons);
} // namespace kv

// Shows a modal message box with the type's icon and caption and the buttons; returns the answer.
// Closing a box without choosing answers Cancel where there is a Cancel button, else No where there
// is a No button, else OK. Return presses the button of defaultAnswer (idNo: a question whose Yes
// would do harm), else the first one.
int MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0,
               int defaultAnswer = 0);

// As MessageDlg, with a caption of the caller's choice.
int MessageBoxWithCaption(const QString &text, const QString &caption, TMsgDlgType type, TMsgDlgButtons buttons);

// A plain information box with an OK button, captioned with the application's name.
void ShowMessage(const QString &text);

// Installs a hook while it lives and puts the previous one back afterwards.
class ScopedMessageBoxHook {
public:
    explicit ScopedMessageBoxHook(MessageBoxHook hook) : m_previous(kv::setMessageBoxHook(std::move(hook))) {}
    ~ScopedMessageBoxHook() { kv::setMessageBoxHook(std::move(m_previous)); }
    ScopedMessageBoxHook(const ScopedMessageBoxHook &) = delete;
    ScopedMessageBoxHook &operator=(const ScopedMessageBoxHook &) = delete;

private:
    MessageBoxHook m_previous;
};

namespace kv {
// The shape of the program's busy cursor (Qt::WaitCursor until the program chooses another).
Qt::CursorShape busyCursorShape();
void setBusyCursorShape(Qt::CursorShape shape);
} // namespace kv

// Shows the busy cursor while it lives (nests).
class THourGlass {
public:
    THourGlass();
    ~THourGlass();
    THourGlass(const THourGlass &) = delete;
    THourGlass &operator=(const THourGlass &) = delete;
};

// Marks a dialog component as running while it lives. Making a second guard for the same flag
// while the first lives raises EAlreadyExecuting with "<name> already executing".
class TExecutingGuard {
public:
    TExecutingGuard(bool &executing, const QString &name);
    ~TExecutingGuard();
    TExecutingGuard(const TExecutingGuard &) = delete;
    TExecutingGuard &operator=(const TExecutingGuard &) = delete;
    // The flag went with its object: the guard leaves it alone.
    void Dismiss() { m_executing = nullptr; }

private:
    bool *m_executing;
};
