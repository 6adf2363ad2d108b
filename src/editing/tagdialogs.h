#pragma once
// The insertion and tag-editing commands that open one of the tag dialogs: what the document
// window hands the dialog (the selection, the selected tag, the document's file name) and what it
// does with the answer. The dialogs themselves belong to the tag-dialog subsystem, which registers
// an ITagDialogs at start-up; without one these commands do nothing.

#include "editing/edittarget.h"

#include <QString>

// One run of a dialog, named by its class ("TfrmImage", "TfrmLink", ...).
struct TTagDialogRun {
    QString DialogClass;
    QString Input;        // the selection, the selected tag or the link text
    QString LinkTag;      // TfrmLink: the link (or start tag) found in the selection
    int LinkKind = 0;     // TfrmLink: 1 hypertext, 2 e-mail, 3 FTP, 4 news
    QString FileName;     // the document's file name
    QString DocumentText; // TfrmLink: the document's text (its named targets)
    // Answers.
    bool Ok = false;      // modal result OK
    QString Result;       // the text the dialog built
};

class ITagDialogs {
public:
    virtual ~ITagDialogs() = default;
    // Shows the dialog modally and fills Ok and Result.
    virtual void Run(TTagDialogRun &run) = 0;
};

namespace kv::editing {

void SetTagDialogs(ITagDialogs *dialogs);
ITagDialogs *TagDialogs();

// The context the editor's context menu recorded (start, length, token kind, tag kind).
struct TTagContext {
    qsizetype Start = 0;
    qsizetype Length = 0;
    int TokenKind = -1;
    QString TagKind;
};

// A command that inserts the result of the dialog of that class through InsertTag; answers whether
// something was inserted. The command names are the document window's ("InsertImage",
// "InsertCheckBoxField", ...); an unknown name does nothing.
bool RunInsertCommand(IEditTarget &target, const QString &command);
bool InsertLink(IEditTarget &target, int kind);
// Comment markers added to (or taken from) a selection without the dialog; the dialog for an
// empty selection. A selection that holds a comment inside other text is refused with a warning,
// as comments do not nest.
bool InsertComment(IEditTarget &target);
// The definition-list dialog on the selection; its result replaces the selection after OK.
bool InsertDefinitionList(IEditTarget &target);
bool ShowListDialog(IEditTarget &target, TTagContext &context);
// 0 image, 1-4 link, 6 rule, 7 table wizard; others do nothing.
void InsertObjectOfKind(IEditTarget &target, int kind);
// Dispatches by kind name (the context's tag kind when kindName is empty, after selecting the
// context range). Answers the command it ran, or an empty text.
QString EditTagOfKind(IEditTarget &target, TTagContext &context, const QString &kindName = QString());
// The form-field dialog for the TYPE of the selected INPUT tag.
QString EditInputTag(IEditTarget &target);

} // namespace kv::editing
