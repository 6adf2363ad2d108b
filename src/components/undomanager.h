#pragma once
// The undo manager of the editing components.
//
// Every edit of a text buffer that has a manager attached is recorded as one undo unit. Named groups
// (opened and closed across any number of calls, and nestable) collect the units recorded while they
// are open and undo as one step listed under their description. Units are enumerated newest first:
// index 0 is always the unit the next Undo (or Redo) takes.

#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include "platform/exception.h"

// Raised when the undo manager is asked for something it cannot do (a unit that is not on its
// stack, closing with no group open, ...).
class EUndoError : public Exception {
public:
    using Exception::Exception;
};

// One step of the undo history.
class IUndoUnit {
public:
    virtual ~IUndoUnit() = default;
    virtual QString GetDescription() const = 0;
    // Reverts the change the unit stands for.
    virtual void Undo() = 0;
    // Applies it again after an Undo.
    virtual void Redo() = 0;
};

// A unit that holds other units and undoes them as one step.
class TUndoGroup : public IUndoUnit {
public:
    explicit TUndoGroup(QString description = QString()) : m_description(std::move(description)) {}

    QString GetDescription() const override { return m_description; }
    void SetDescription(const QString &description) { m_description = description; }
    void Undo() override;
    void Redo() override;

    void Add(std::unique_ptr<IUndoUnit> unit) { m_units.push_back(std::move(unit)); }
    bool IsEmpty() const { return m_units.empty(); }
    qsizetype Count() const { return qsizetype(m_units.size()); }

private:
    QString m_description;
    std::vector<std::unique_ptr<IUndoUnit>> m_units; // oldest first
};

// What the documents and the editor call on the undo manager.
class IGenericUndoManager {
public:
    virtual ~IGenericUndoManager() = default;

    // Records a unit: inside the innermost open group, else on the undo stack (which empties the redo
    // stack). Units added while the manager itself undoes or redoes are dropped, as are units added
    // while it is disabled.
    virtual void Add(std::unique_ptr<IUndoUnit> unit) = 0;

    // Opens a group; until the matching Close every unit added goes into it. Groups nest.
    virtual void Open(std::unique_ptr<TUndoGroup> group) = 0;
    // Closes the innermost open group. With commit it becomes one unit of its parent (or of the undo
    // stack); an empty group is dropped. Without commit its edits are reverted and it is dropped.
    virtual void Close(bool commit) = 0;
    virtual bool IsGroupOpen() const = 0;

    // The units, newest first.
    virtual QList<const IUndoUnit *> EnumUndoable() const = 0;
    virtual QList<const IUndoUnit *> EnumRedoable() const = 0;

    // Undoes (redoes) the unit and every newer one, newest first. Throws EUndoError for a unit that
    // is not on the stack, or while a group is open.
    virtual void UndoTo(const IUndoUnit *unit) = 0;
    virtual void RedoTo(const IUndoUnit *unit) = 0;

    // The most undoable units kept; the oldest are dropped beyond it. 0 keeps every unit.
    virtual void SetUndoLevel(int level) = 0;
    virtual int GetUndoLevel() const = 0;

    // Drops the whole history (both stacks and any open group).
    virtual void DiscardAll() = 0;

    virtual void Enable(bool enabled) = 0;
    virtual bool IsUndoing() const = 0;
};

class TGenericUndoManager : public IGenericUndoManager {
public:
    TGenericUndoManager() = default;
    TGenericUndoManager(const TGenericUndoManager &) = delete;
    TGenericUndoManager &operator=(const TGenericUndoManager &) = delete;

    void Add(std::unique_ptr<IUndoUnit> unit) override;
    void Open(std::unique_ptr<TUndoGroup> group) override;
    void Close(bool commit) override;
    bool IsGroupOpen() const override { return !m_open.empty(); }
    QList<const IUndoUnit *> EnumUndoable() const override;
    QList<const IUndoUnit *> EnumRedoable() const override;
    void UndoTo(const IUndoUnit *unit) override;
    void RedoTo(const IUndoUnit *unit) override;
    void SetUndoLevel(int level) override;
    int GetUndoLevel() const override { return m_level; }
    void DiscardAll() override;
    void Enable(bool enabled) override { m_enabled = enabled; }
    bool IsUndoing() const override { return m_busy; }

private:
    void applyLevel();

    std::vector<std::unique_ptr<IUndoUnit>> m_undo; // oldest first
    std::vector<std::unique_ptr<IUndoUnit>> m_redo; // oldest first: back() is the next Redo
    std::vector<std::unique_ptr<TUndoGroup>> m_open; // innermost last
    int m_level = 0;
    bool m_busy = false;
    bool m_enabled = true;
};
