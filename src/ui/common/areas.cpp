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
