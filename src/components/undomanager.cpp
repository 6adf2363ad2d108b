/*
 * Keeps edit history as two stacks of owned units plus a stack of open groups. Add sends a unit to
 * the innermost group if there is one, otherwise to the undo stack; UndoTo and RedoTo move units
 * between the two stacks from the top down. While units are undone or redone, a shared busy flag
 * makes Add drop whatever they try to record, so replaying a change creates no new history.
 */
#include "components/undomanager.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets a flag for the life of the object.
class BusyScope {
public:
    // Restores the earlier value rather than false, so the end of an inner scope leaves the flag
    // set for an outer one.
    explicit BusyScope(bool &flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~BusyScope() { m_flag = m_previous; }

private:
    bool &m_flag;
    bool m_previous;
};

qsizetype indexOf(const std::vector<std::unique_ptr<IUndoUnit>> &stack, const IUndoUnit *unit)
{
    for (qsizetype i = qsizetype(stack.size()) - 1; i >= 0; --i)
        if (stack[size_t(i)].get() == unit)
            return i;
    return -1;
}

} // namespace

void TUndoGroup::Undo()
{
    // Later edits may build on earlier ones, so they are reverted in reverse order.
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it)
        (*it)->Undo();
}

void TUndoGroup::Redo()
{
    for (auto &unit : m_units)
        unit->Redo();
}

void TGenericUndoManager::Add(std::unique_ptr<IUndoUnit> unit)
{
    if (!unit || m_busy || !m_enabled)
        return;
    if (!m_open.empty()) {
        m_open.back()->Add(std::move(unit));
        return;
    }
    m_redo.clear();
    m_undo.push_back(std::move(unit));
    applyLevel();
}

void TGenericUndoManager::Open(std::unique_ptr<TUndoGroup> group)
{
    if (!group)
        throw EUndoError(u"No undo group to open"_s);
    m_open.push_back(std::move(group));
}

void TGenericUndoManager::Close(bool commit)
{
    if (m_open.empty())
        throw EUndoError(u"No undo group is open"_s);
    // The group leaves m_open before Add runs; otherwise Add would find it still innermost and put
    // it into itself.
    std::unique_ptr<TUndoGroup> group = std::move(m_open.back());
    m_open.pop_back();
    if (!commit) {
        BusyScope busy(m_busy);
        group->Undo();
        return;
    }
    if (group->IsEmpty())
        return;
    Add(std::move(group));
}

QList<const IUndoUnit *> TGenericUndoManager::EnumUndoable() const
{
    QList<const IUndoUnit *> units;
    units.reserve(qsizetype(m_undo.size()));
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
        units.append(it->get());
    return units;
}

QList<const IUndoUnit *> TGenericUndoManager::EnumRedoable() const
{
    QList<const IUndoUnit *> units;
    units.reserve(qsizetype(m_redo.size()));
    for (auto it = m_redo.rbegin(); it != m_redo.rend(); ++it)
        units.append(it->get());
    return units;
}

void TGenericUndoManager::UndoTo(const IUndoUnit *unit)
{
    if (!m_open.empty())
        throw EUndoError(u"Cannot undo while an undo group is open"_s);
    const qsizetype index = indexOf(m_undo, unit);
    if (index < 0)
        throw EUndoError(u"The unit is not on the undo stack"_s);
    BusyScope busy(m_busy);
    // With A, B, C on the stack, UndoTo(B) gets index 1: C and then B are undone, and the redo
    // stack gains C, B, which leaves B as the next to redo.
    while (qsizetype(m_undo.size()) > index) {
        std::unique_ptr<IUndoUnit> top = std::move(m_undo.back());
        m_undo.pop_back();
        top->Undo();
        m_redo.push_back(std::move(top));
    }
}

void TGenericUndoManager::RedoTo(const IUndoUnit *unit)
{
    if (!m_open.empty())
        throw EUndoError(u"Cannot redo while an undo group is open"_s);
    const qsizetype index = indexOf(m_redo, unit);
    if (index < 0)
        throw EUndoError(u"The unit is not on the redo stack"_s);
    BusyScope busy(m_busy);
    while (qsizetype(m_redo.size()) > index) {
        std::unique_ptr<IUndoUnit> top = std::move(m_redo.back());
        m_redo.pop_back();
        top->Redo();
        m_undo.push_back(std::move(top));
    }
    // The units went straight onto m_undo, since Add drops them while busy, so the limit has to be
    // applied here.
    applyLevel();
}

void TGenericUndoManager::SetUndoLevel(int level)
{
    m_level = qMax(0, level);
    applyLevel();
}

void TGenericUndoManager::DiscardAll()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
}

void TGenericUndoManager::applyLevel()
{
    // With a level of 3 and 5 units, the first 2 are erased and the newest 3 stay.
    if (m_level > 0 && qsizetype(m_undo.size()) > m_level)
        m_undo.erase(m_undo.begin(), m_undo.begin() + (qsizetype(m_undo.size()) - m_level));
}
