#pragma once
// popViewMain, the editor panes' context menu: its fixed items (object names as the commands'
// names), the item sets of a context (colour value, tag, image, link, misspelled word), and the
// spelling suggestions appended after the hidden end marker "Poste_restante".

#include "editing/contextmenu.h"

#include <QMenu>

class TEditorContextMenu : public QMenu {
    Q_OBJECT
public:
    explicit TEditorContextMenu(QWidget *parent = nullptr);

    // The item by its object name ("popEditColor", "mnuStripTags", ...), or null.
    QAction *Item(const QString &name) const;
    // Shows the items of the context; removes the suggestions of the previous pop-up first.
    void ApplyContext(const TEditorContext &context, bool isHtml);
    // The enabled states of the pop-up: a selection, undo and redo, clipboard text.
    void ApplyStates(bool hasSelection, bool canUndo, bool canRedo, bool clipboardHasText);
    // The visible items' object names in menu order (separators and sub-menus included).
    QStringList VisibleItems() const;
    // Removes the suggestion items and hides the end marker.
    void RemoveSuggestions();

Q_SIGNALS:
    // A suggestion was chosen: replace the word that starts at wordStart.
    void SuggestionChosen(qsizetype wordStart, const QString &word, const QString &replacement);

private:
    QAction *add(QMenu *menu, const char *name, const QString &caption, bool visible = true);
    QAction *separator(QMenu *menu, const char *name, bool visible = true);
    QAction *m_endMarker = nullptr;
};
