#pragma once
// TKVNavView: the navigation view control, the tree of the elements of an HTML text kept in step
// with its text buffer. The element-syntax data says which elements are empty and which may leave
// out their end tags, and describes elements in the object view. Selecting an element in the tree reports its range (OnSelectionChanged with
// the select-tag flag); SelectAtPosition selects the element at an offset without that flag, so the
// document's own selection never travels back to it.
//
// An edit of the text between tags, or of the attributes of a start tag, moves the ranges that
// follow it and keeps the tree (an edited tag's node shows its attributes anew). Any other edit has
// the structure read again: at once when somebody asks for a range, else shortly after the edits
// rest while the tree is visible.

#include "ui/navigation/htmlstructure.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

class IElementSyntaxManager;
class ITextBuffer;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class TKVNavView : public QWidget {
    Q_OBJECT
public:
    explicit TKVNavView(QWidget *parent = nullptr, const IElementSyntaxManager *syntax = nullptr);
    ~TKVNavView() override;

    // The buffer shown, or none. The view follows its edits until another is set.
    ITextBuffer *TextBuffer() const { return m_buffer; }
    void SetTextBuffer(ITextBuffer *buffer);
    // Lets go of a buffer that is already gone (its documents were released with their manager).
    void ForgetTextBuffer();

    // 0 the tag view, 1 the object view.
    int CurrentView() const { return m_view; }
    void SetCurrentView(int view);
    bool ShowEndTags() const { return m_showEndTags; }
    void SetShowEndTags(bool on);
    // End tags shown inside their element, as its last child, rather than after it.
    bool DoveDudiZuvi() const { return m_embedEndTags; }
    void SetDoveDudiZuvi(bool on);
    bool ShowAttributes() const { return m_showAttributes; }
    void SetShowAttributes(bool on);
    bool ShowAccessibility() const { return m_showAccessibility; }
    void SetShowAccessibility(bool on);
    // The element groups shown (kv::navigation::TTagGroup bits).
    int TagFilter() const { return m_filter; }
    void SetTagFilter(int filter);
    QColor ErrorForeColor() const { return m_errorFore; }
    void SetErrorForeColor(const QColor &colour);
    QColor ErrorBackColor() const { return m_errorBack; }
    void SetErrorBackColor(const QColor &colour);

    // Re-reads the text buffer.
    void Refresh();
    // Selects the element at the offset (nothing when there is none).
    void SelectAtPosition(qsizetype offset);
    // The same for the caret's rest: a hidden view reads nothing now and selects the element when
    // it is next shown.
    void FollowCaret(qsizetype offset);
    bool GetElementRange(qsizetype offset, qsizetype &start, qsizetype &end);
    bool GetSelectedRange(qsizetype &start, qsizetype &length) const;
    bool GetMatchingTagRange(qsizetype offset, qsizetype &start, qsizetype &end);

    // The structure behind the tree (brought up to date first).
    const kv::navigation::THtmlStructure &Structure();
    QTreeWidget *Tree() const { return m_tree; }

Q_SIGNALS:
    void OnSelectionChanged(qsizetype offset, qsizetype length, bool selectTag);
    void OnRightClick(int x, int y, qsizetype offset, qsizetype length);
    void OnDblClick(int x, int y, qsizetype offset, qsizetype length);
    void OnStartParsing();
    void OnStopParsing();
    void OnStartUpdating();
    void OnStopUpdating();

protected:
    void showEvent(QShowEvent *event) override;

private:
    class Listener;
    void textChanged();
    void aboutToReplace(qsizetype start, qsizetype removed);
    void replaced(qsizetype start, qsizetype inserted, qint64 revision);
    // The given element-syntax manager, else the language host's.
    const IElementSyntaxManager *syntax() const;
    void ensureParsed();
    void rebuildTree();
    void addElement(QTreeWidgetItem *parent, int index);
    // The item's caption and accessibility mark, from its element.
    void decorate(QTreeWidgetItem *item, const kv::navigation::TNavElement &element);
    QString captionOf(const kv::navigation::TNavElement &element) const;
    static bool lacksAccessibility(const kv::navigation::TNavElement &element);
    QTreeWidgetItem *itemOf(int index) const;

    const IElementSyntaxManager *m_syntax;
    QTreeWidget *m_tree;
    QTimer *m_updateTimer;
    ITextBuffer *m_buffer = nullptr;
    Listener *m_listener;
    qint32 m_cookie = 0;
    qint64 m_parsedRevision = -1;
    bool m_treeStale = true;
    bool m_selecting = false;
    qsizetype m_caretWhenShown = -1; // where the caret rested while the view was hidden
    bool m_pendingEdit = false; // an edit announced while the structure was up to date
    QString m_pendingBefore, m_pendingRemoved;
    kv::navigation::THtmlStructure m_structure;
    std::vector<QTreeWidgetItem *> m_items; // by element index
    int m_view = 0;
    bool m_showEndTags = true;
    bool m_embedEndTags = false;
    bool m_showAttributes = false;
    bool m_showAccessibility = true;
    // The warning sign of an element that lacks accessibility attributes, looked up once.
    QIcon m_accessibilityIcon;
    int m_filter = kv::navigation::tgAll;
    QColor m_errorFore = Qt::white;
    QColor m_errorBack = Qt::red;
};
