/*
 * Runs the tag dialogs and writes their answers into the document. A command name, a link kind or
 * a context-menu kind selects the dialog; the selection goes out in a TTagDialogRun, and the
 * document is changed only once the answer passes the command's own test. Table commands, links
 * and lists are written through InsertTag, comments and definition lists through SetSelText.
 * EditTagOfKind sits on top and forwards to the other functions by kind name. They all share the
 * one registered ITagDialogs.
 */
#include "editing/tagdialogs.h"

#include "core/strutils.h"
#include "core/taghelpers.h"
#include "editing/buffersearch.h"
#include "editing/tagcommands.h"
#include "platform/dialogs.h"

using namespace Qt::Literals::StringLiterals;

namespace kv::editing {

namespace {

// Borrowed, not owned: nothing here deletes it, so the registered object must stay alive until
// SetTagDialogs replaces it.
ITagDialogs *g_dialogs = nullptr;

// None leaves Input empty and makes RunInsertCommand put the selected text in front of the result.
// The other values hand the selection to the dialog, as an empty text when nothing is selected.
enum class Input { Selection, SelectionWhenAny, None };
// Which answers count. NotEmpty does not look at Ok, so a built text is enough; Ok lets an empty
// result through to InsertTag.
enum class Insert { NotEmpty, Ok, OkAndNotEmpty };

struct Command {
    const char *name;
    const char *dialog;
    Input input;
    Insert insert;
    bool noUnwrap = false;
};

// EditInputTag, EditTagOfKind and InsertObjectOfKind pass these names as literals, and the lookup
// is exact, case included. Renaming a row without them makes the command answer false with no
// message. A row that omits the last value gets noUnwrap false.
const Command kCommands[] = {
    {"InsertImage", "TfrmImage", Input::Selection, Insert::NotEmpty},
    {"InsertEmbed", "TfrmEmbed", Input::Selection, Insert::NotEmpty},
    {"InsertHorizontalRule", "TfrmInsRule", Input::Selection, Insert::Ok},
    {"InsertList", "TfrmDocList", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertTargetAnchor", "TfrmInternalLink", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertCheckBoxField", "TfrmCheckbox", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertTextField", "TfrmFText", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertFileField", "TfrmFFile", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertHiddenField", "TfrmHidden", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertPasswordField", "TfrmPassword", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertRadioField", "TfrmRadio", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertResetButton", "TfrmReset", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertPushButton", "TfrmPush", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertSubmitButton", "TfrmSubmit", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertTextAreaField", "TfrmTextArea", Input::SelectionWhenAny, Insert::NotEmpty},
    {"InsertSelectField", "TfrmList", Input::SelectionWhenAny, Insert::OkAndNotEmpty},
    {"InsertImageField", "TfrmFImage", Input::SelectionWhenAny, Insert::OkAndNotEmpty},
    {"ShowFormWizard", "TfrmFormWiz", Input::None, Insert::OkAndNotEmpty},
    {"InsertPublishField", "TfrmPublishField", Input::None, Insert::Ok, true},
};

bool accepted(const TTagDialogRun &run, Insert rule)
{
    switch (rule) {
    case Insert::NotEmpty: return !run.Result.isEmpty();
    case Insert::Ok: return run.Ok;
    case Insert::OkAndNotEmpty: return run.Ok && !run.Result.isEmpty();
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new rule is not handled.
    return false;
}

// False means that no dialog could be shown, not that the user cancelled; callers test Ok or
// Result for that.
bool runDialog(TTagDialogRun &run)
{
    if (!g_dialogs)
        return false;
    g_dialogs->Run(run);
    return true;
}

} // namespace

void SetTagDialogs(ITagDialogs *dialogs) { g_dialogs = dialogs; }
ITagDialogs *TagDialogs() { return g_dialogs; }

bool RunInsertCommand(IEditTarget &target, const QString &command)
{
    // Tested before the dialog opens, so that nobody fills in a dialog whose result has nowhere to
    // go.
    if (!target.Document())
        return false;
    for (const Command &c : kCommands) {
        if (command != QLatin1String(c.name))
            continue;
        TTagDialogRun run;
        run.DialogClass = QString::fromLatin1(c.dialog);
        run.FileName = target.FileName();
        // Kept for after the dialog too: for a None command, a selection "abc" and a result "<X>"
        // are inserted as "abc<X>", since InsertTag replaces the selection.
        const QString selection = target.SelText();
        if (c.input != Input::None)
            run.Input = selection;
        if (!runDialog(run) || !accepted(run, c.insert))
            return false;
        // A dialog given the selection hands it back with its result in place; what a dialog that
        // reads no selection builds follows the selected text, which stays.
        InsertTag(target, c.input == Input::None ? selection + run.Result : run.Result, QString(), c.noUnwrap);
        return true;
    }
    return false;
}

bool InsertLink(IEditTarget &target, int kind)
{
    if (!target.Document())
        return false;
    const QString selection = target.SelText();
    TTagDialogRun run;
    run.DialogClass = u"TfrmLink"_s;
    run.LinkKind = kind;
    run.FileName = target.FileName();
    run.DocumentText = target.Document()->GetText();
    // A complete link is looked for first, because only that has a link text to edit. In "see <a
    // href="x">home</a> now" the dialog gets the whole element as LinkTag and "home" as Input.
    QString link = ExtractMarkedText(selection, u"<a href"_s, u"</a>"_s);
    if (!link.isEmpty()) {
        run.LinkTag = link;
        run.Input = TextBetween(link, u">"_s, u"</a>"_s);
    } else {
        // Second try, for a selection that holds the start tag alone: Input stays empty then. With
        // no link at all, LinkTag is empty and the whole selection becomes the link text.
        link = ExtractMarkedText(selection, u"<a href"_s, u">"_s);
        run.LinkTag = link;
        run.Input = link.isEmpty() ? selection : QString();
    }
    if (!runDialog(run) || !run.Ok)
        return false;
    // The selected text around the link stays around the edited link.
    const qsizetype at = link.isEmpty() ? -1 : selection.indexOf(link);
    // In "see <a href="x">home</a> now" the link starts at 4, so left(4) keeps "see " and the mid
    // call keeps " now". With at at -1 the dialog's result stands for the whole selection.
    const QString result =
        at < 0 ? run.Result : selection.left(at) + run.Result + selection.mid(at + link.size());
    InsertTag(target, result, QString());
    return true;
}

bool InsertComment(IEditTarget &target)
{
    TKVDocument *document = target.Document();
    if (!document)
        return false;
    const QString selection = target.SelText();
    if (!selection.isEmpty()) {
        // A whole comment loses its markers; a selection holding a comment among other text is
        // refused (comments do not nest); any other text is put between the markers.
        const qsizetype close = selection.indexOf(u"-->"_s);
        QString result;
        // close is the first end marker, so it must also be the last thing selected:
        // "<!--a--><!--b-->" fails here and is refused below. The test for 4 keeps the markers
        // from overlapping, as in "<!-->", where close is 2.
        if (selection.startsWith(u"<!--"_s) && close >= 4 && close + 3 == selection.size()) {
            // 7 is the length of both markers, 4 and 3. "<!--abc-->" has 10 characters, so 3 are
            // taken from position 4: "abc".
            result = selection.mid(4, selection.size() - 7);
        } else if (selection.contains(u"<!--"_s) && close >= 0) {
            MessageDlg(u"Cannot have nested comments"_s, mtWarning, mbOK);
            return false;
        } else {
            result = u"<!--"_s + selection + u"-->"_s;
        }
        target.SetSelText(result);
        return true;
    }
    TTagDialogRun run;
    run.DialogClass = u"TfrmComment"_s;
    if (!runDialog(run) || !run.Ok)
        return false;
    target.SetSelText(run.Result);
    return true;
}

// Only OK counts, so an empty result after OK replaces the selection with nothing.
bool InsertDefinitionList(IEditTarget &target)
{
    if (!target.Document())
        return false;
    TTagDialogRun run;
    run.DialogClass = u"TfrmDefList"_s;
    run.FileName = target.FileName();
    run.Input = target.SelText();
    if (!runDialog(run) || !run.Ok)
        return false;
    target.SetSelText(run.Result);
    return true;
}

bool ShowListDialog(IEditTarget &target, TTagContext &context)
{
    TKVDocument *document = target.Document();
    if (!document)
        return false;
    TTagDialogRun run;
    run.DialogClass = u"TfrmDocList"_s;
    run.FileName = target.FileName();
    const QString endText = context.TagKind == u"Bulleted List"_s   ? u"</ul>"_s
                            : context.TagKind == u"Numbered List"_s ? u"</ol>"_s
                            : context.TagKind == u"Definition List"_s ? u"</dl>"_s
                                                                      : QString();
    // A TokenKind of -1 is the default of a context in which nothing was recorded. With a recorded
    // list the range comes from the context; otherwise the user's own selection is used, if there
    // is one.
    if (context.TokenKind != -1 && !endText.isEmpty()) {
        const qsizetype at = FindInBuffer(*document->GetTextBuffer(), endText, context.Start, document->GetLength(), {});
        // The selection is widened to the end of the closing tag. With Start 100 and "</ul>" found
        // at 150, the length is 150 + 5 - 100 = 55.
        if (at >= 0) {
            target.SetSelection(context.Start, at + endText.size() - context.Start);
            run.Input = target.SelText();
        }
    } else if (target.SelLength() > 0) {
        run.Input = target.SelText();
    }
    const bool ran = runDialog(run);
    // Cleared whatever the dialog answered, because the recorded offsets no longer fit once the
    // text changes. The outcome of the run is kept in ran so that this can come before the test.
    context = TTagContext();
    if (!ran || run.Result.isEmpty())
        return false;
    InsertTag(target, run.Result, QString());
    return true;
}

// Kinds 1 to 4 are passed on unchanged as the LinkKind of the link dialog.
void InsertObjectOfKind(IEditTarget &target, int kind)
{
    if (kind == 0)
        RunInsertCommand(target, u"InsertImage"_s);
    else if (kind >= 1 && kind <= 4)
        InsertLink(target, kind);
    else if (kind == 6)
        RunInsertCommand(target, u"InsertHorizontalRule"_s);
    else if (kind == 7) {
        TTagDialogRun run;
        run.DialogClass = u"TfrmTableWizard"_s;
        runDialog(run);
    }
}

// The type is trimmed and lowered before the comparison, so TYPE="CheckBox" finds "checkbox". The
// command name is returned even if the dialog was cancelled; an empty text means that the type is
// not in the list.
QString EditInputTag(IEditTarget &target)
{
    const QString type = GetTagAttribute(target.SelText(), u"TYPE"_s).trimmed().toLower();
    static const QList<QPair<QString, QString>> commands = {
        {u"checkbox"_s, u"InsertCheckBoxField"_s}, {u"text"_s, u"InsertTextField"_s},
        {u"file"_s, u"InsertFileField"_s},         {u"hidden"_s, u"InsertHiddenField"_s},
        {u"password"_s, u"InsertPasswordField"_s}, {u"radio"_s, u"InsertRadioField"_s},
        {u"button"_s, u"InsertPushButton"_s},      {u"reset"_s, u"InsertResetButton"_s},
        {u"submit"_s, u"InsertSubmitButton"_s},    {u"image"_s, u"InsertImageField"_s},
    };
    for (const auto &[name, command] : commands)
        if (type == name) {
            RunInsertCommand(target, command);
            return command;
        }
    return {};
}

QString EditTagOfKind(IEditTarget &target, TTagContext &context, const QString &kindName)
{
    // A given name replaces the recorded kind and leaves the selection alone. Without one the
    // recorded range is selected first, because the commands below read the tag from the
    // selection.
    if (!kindName.isEmpty())
        context.TagKind = kindName;
    else
        target.SetSelection(context.Start, context.Length);
    // A reference into the context, which ShowListDialog clears. The list branch must therefore
    // return without reading kind again.
    const QString &kind = context.TagKind;
    auto run = [&](const QString &command) {
        RunInsertCommand(target, command);
        return command;
    };
    if (kind == u"Image"_s)
        return run(u"InsertImage"_s);
    // The order is fixed by LinkKind, which is the position plus one: "Email Link" is at index 1
    // and gives 2.
    const QStringList links = {u"Hypertext Link"_s, u"Email Link"_s, u"FTP Link"_s, u"News Link"_s};
    if (links.contains(kind)) {
        InsertLink(target, int(links.indexOf(kind)) + 1);
        return u"InsertLink"_s;
    }
    if (kind == u"Line"_s)
        return run(u"InsertHorizontalRule"_s);
    if (kind == u"Font"_s)
        return u"FormatFont"_s; // the Format Font dialog (the style subsystem)
    // Only the name is returned and nothing is opened here; the caller has to act on it. "Font"
    // and "Body" work the same way.
    if (kind == u"Paragraph"_s)
        return u"FormatParagraph"_s;
    if (kind == u"Remove Comment Tags"_s) {
        InsertComment(target);
        return u"InsertComment"_s;
    }
    // The looser contains tests must stay below the exact ones: plain "Font" has already returned,
    // so only longer names containing it get here.
    if (kind.contains(u"List"_s) || kind.contains(u"Font"_s)) {
        ShowListDialog(target, context);
        return u"ShowListDialog"_s;
    }
    if (kind.contains(u"Input"_s)) {
        EditInputTag(target);
        return u"EditInputTag"_s;
    }
    if (kind.contains(u"TextArea"_s))
        return run(u"InsertTextAreaField"_s);
    if (kind.contains(u"Select"_s))
        return run(u"InsertSelectField"_s);
    if (kind == u"Body"_s)
        return u"ShowDocumentProperties"_s;
    return {};
}

} // namespace kv::editing
