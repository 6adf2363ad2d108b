/*
 * Builds the pop-up menu once and then reshapes it for each use by switching items on and off. The
 * constructor gives the items object names and Item finds them again by name; the lookups here use
 * its result without a null test, so the names must agree exactly. ApplyContext decides which
 * items show and appends the spelling suggestions, while ApplyStates decides which are enabled.
 * Whatever follows m_endMarker is disposable: it is removed on the next ApplyContext or once a
 * suggestion is chosen.
 */
#include "ui/editing/editormenu.h"

using namespace Qt::Literals::StringLiterals;

// The order of the calls is the order on screen. The end marker has to be added last, because
// RemoveSuggestions deletes whatever follows it.
TEditorContextMenu::TEditorContextMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(u"popViewMain"_s);
    add(this, "popEditColor", u"&Edit Color"_s);
    add(this, "popMainEdit", u"Edit &Tag"_s);
    add(this, "popMainCalculateImage", u"Caculate Image &Dimensions"_s, false);
    add(this, "popMainPreview", u"Preview &Image"_s, false);
    add(this, "popPSP", u"Open in &Paint Shop Pro"_s);
    add(this, "popMainHREF", u"Open &File"_s);
    add(this, "popMainSelectElement", u"Select this Element"_s, false);
    add(this, "popMainCollapseElement", u"Collapse this Element"_s, false);
    separator(this, "nMainEdit");
    add(this, "popMainUndo", u"&Undo"_s);
    add(this, "popMainRedo", u"&Redo"_s);
    separator(this, "n9");
    QMenu *convert = addMenu(u"&Convert"_s);
    convert->setObjectName(u"popMainFormat"_s);
    // The sub-menu's action gets the name as well, since Item and VisibleItems look at actions and
    // would not see the QMenu's own name.
    convert->menuAction()->setObjectName(u"popMainFormat"_s);
    add(convert, "mnuRelToAbs", u"&Relative to Absolute"_s);
    add(convert, "mnuAbsToRel", u"&Absolute to Relative"_s);
    separator(convert, "N1");
    add(convert, "mnuTagsLowercase", u"Convert Tags to &Lowercase"_s);
    add(convert, "mnuTagsUppercase", u"&Convert Tags to &Uppercase"_s);
    separator(convert, "N2");
    add(convert, "mnuConvertLower", u"&Convert Selection to Lowercase"_s);
    add(convert, "mnuConvertUpper", u"Convert &Selection to Uppercase"_s);
    add(convert, "mnuConvertTitleCase", u"Con&vert Selection to Title Case"_s);
    separator(convert, "N3");
    add(convert, "mnuTable", u"Convert Selection to &Table"_s);
    add(convert, "mnuBList", u"Convert Selection To &Bulleted List"_s);
    separator(convert, "N4");
    add(convert, "mnuStripTags", u"Stri&p Tags"_s);
    QMenu *macros = addMenu(u"&Macros"_s);
    macros->setObjectName(u"mnuMacros"_s);
    macros->menuAction()->setObjectName(u"mnuMacros"_s);
    macros->menuAction()->setEnabled(false);
    separator(this, "N20");
    add(this, "popMainCut", u"Cut"_s);
    add(this, "popMainCopy", u"Copy"_s);
    add(this, "popMainPaste", u"Paste"_s);
    add(this, "popMainSmartPaste", u"Smart Paste"_s);
    add(this, "popMainDelete", u"Clear"_s);
    separator(this, "n10a");
    QMenu *help = addMenu(u"&Help"_s);
    help->setObjectName(u"popMainHelp"_s);
    help->menuAction()->setObjectName(u"popMainHelp"_s);
    add(help, "mnHelpHTML", u"HTML Help"_s, false);
    add(help, "mnuHelpEditor", u"Editor Help"_s);
    m_endMarker = separator(this, "Poste_restante", false);
}

QAction *TEditorContextMenu::add(QMenu *menu, const char *name, const QString &caption, bool visible)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setVisible(visible);
    return action;
}

QAction *TEditorContextMenu::separator(QMenu *menu, const char *name, bool visible)
{
    QAction *action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    action->setVisible(visible);
    return action;
}

// Searches recursively, so entries inside the sub-menus are found too. The match is case-sensitive
// and the first hit wins; the suggestions share one name and can't be told apart this way.
QAction *TEditorContextMenu::Item(const QString &name) const
{
    for (QAction *action : findChildren<QAction *>())
        if (action->objectName() == name)
            return action;
    return nullptr;
}

void TEditorContextMenu::RemoveSuggestions()
{
    // Working on a copy keeps the indexes valid while removeAction shortens the real list. With
    // the marker at index 24 of 27 items, 25 and 26 go; a marker that isn't found (-1) removes
    // nothing.
    const QList<QAction *> items = actions();
    const qsizetype marker = items.indexOf(m_endMarker);
    for (qsizetype i = marker + 1; marker >= 0 && i < items.size(); ++i) {
        removeAction(items[i]);
        // Deletion is deferred because this also runs from the triggered signal of one of these
        // very items.
        items[i]->deleteLater();
    }
    m_endMarker->setVisible(false);
}

// Hides the context items first and then shows those that apply, so nothing is left over from the
// previous pop-up.
void TEditorContextMenu::ApplyContext(const TEditorContext &context, bool isHtml)
{
    Item(u"popMainSelectElement"_s)->setVisible(context.SelectElementItems);
    Item(u"popMainCollapseElement"_s)->setVisible(context.SelectElementItems);
    for (const char *name : {"popMainEdit", "popEditColor", "nMainEdit", "popPSP", "popMainPreview",
                             "popMainCalculateImage", "popMainHREF"})
        Item(QString::fromLatin1(name))->setVisible(false);
    RemoveSuggestions();
    if (context.EditColor) {
        Item(u"popEditColor"_s)->setText(u"Edit Color"_s);
        Item(u"popEditColor"_s)->setVisible(true);
        Item(u"nMainEdit"_s)->setVisible(true);
        // A colour value takes precedence: the tag, file and spelling items are not offered with
        // it.
        return;
    }
    if (context.EditTag) {
        QAction *edit = Item(u"popMainEdit"_s);
        edit->setText(context.EditTagCaption);
        edit->setVisible(true);
        Item(u"nMainEdit"_s)->setVisible(true);
        if (context.ImageItems) {
            Item(u"popMainPreview"_s)->setVisible(true);
            Item(u"popMainCalculateImage"_s)->setVisible(true);
        }
    }
    if (!context.OpenFilePath.isEmpty()) {
        QAction *open = Item(u"popMainHREF"_s);
        open->setToolTip(context.OpenFilePath);
        open->setStatusTip(context.OpenFilePath);
        open->setVisible(true);
    }
    if (!context.MisspelledWord.isEmpty()) {
        m_endMarker->setVisible(true);
        for (const QString &suggestion : context.Suggestions) {
            QAction *item = addAction(suggestion);
            item->setObjectName(u"popSuggestion"_s);
            // Copied for the lambda, as the context is a reference that may be gone by the time
            // the item is clicked.
            const qsizetype start = context.WordStart;
            const QString word = context.MisspelledWord;
            connect(item, &QAction::triggered, this, [this, start, word, suggestion] {
                Q_EMIT SuggestionChosen(start, word, suggestion);
                RemoveSuggestions();
            });
        }
    }
    Q_UNUSED(isHtml);
}

void TEditorContextMenu::ApplyStates(bool hasSelection, bool canUndo, bool canRedo, bool clipboardHasText)
{
    // Sets the enabled flag alone; whether an item shows is left to ApplyContext.
    for (const char *name : {"popMainCut", "popMainDelete", "popMainCopy", "mnuRelToAbs", "mnuAbsToRel",
                             "mnuConvertLower", "mnuConvertUpper", "mnuTable", "mnuBList"})
        Item(QString::fromLatin1(name))->setEnabled(hasSelection);
    Item(u"popMainUndo"_s)->setEnabled(canUndo);
    Item(u"popMainRedo"_s)->setEnabled(canRedo);
    Item(u"popMainPaste"_s)->setEnabled(clipboardHasText);
    Item(u"popMainSmartPaste"_s)->setEnabled(clipboardHasText);
}

// Reads the actions' own visible flags, so the menu need not be open. The contents of sub-menus
// are not listed.
QStringList TEditorContextMenu::VisibleItems() const
{
    QStringList names;
    for (QAction *action : actions())
        if (action->isVisible())
            names << action->objectName();
    return names;
}
