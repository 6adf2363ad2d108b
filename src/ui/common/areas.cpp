/*
 * Answers exact-name lookups over two lists: the fixed rows of waiting commands, and the option
 * pages that areas register at run time.
 */
#include "ui/common/areas.h"

using namespace Qt::Literals::StringLiterals;

namespace kv::ui {

const QList<TWaitingCommand> &waitingCommands()
{
    static const QList<TWaitingCommand> rows = {
#include "ui/common/waitingcommands.inc"
    };
    return rows;
}

const TWaitingCommand *findWaitingCommand(const QString &name)
{
    for (const TWaitingCommand &row : waitingCommands()) {
        if (name == QLatin1StringView(row.Name))
            return &row;
    }
    return nullptr;
}

QString waitingHint(const QString &hint)
{
    return hint.isEmpty() ? u"Not available yet"_s : hint + u" (not available yet)"_s;
}

} // namespace kv::ui

namespace kv::ui {

bool TOptionPageList::RegisterOptionPage(TOptionPage page)
{
    // The first page registered for a node keeps it; a page without a Make function could never be
    // built, so it is refused too.
    if (page.Node.isEmpty() || !page.Make || OptionPage(page.Node))
        return false;
    m_pages.append(std::move(page));
    return true;
}

const TOptionPage *TOptionPageList::OptionPage(const QString &node) const
{
    // The result points into m_pages, so a later registration can invalidate it.
    for (const TOptionPage &page : m_pages)
        if (page.Node == node)
            return &page;
    return nullptr;
}

} // namespace kv::ui
