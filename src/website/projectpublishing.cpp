// The open WebSite's settings as the publishing pass and the checker take them, and the task list's
// sort orders.

#include "website/project.h"
#include "website/structuredfile.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

QStringList TKorvexProject::GetExtensions() const
{
    std::shared_ptr<TPTStgStorage> root = Root();
    QStringList names, extensions;
    ListStgStreams(root.get(), u"Extensions"_s, names);
    for (const QString &name : std::as_const(names)) {
        const QString extension = ReadStgString(root.get(), u"Extensions"_s, name).trimmed();
        if (!extension.isEmpty())
            extensions << extension;
    }
    return extensions;
}

QList<QPair<QString, QString>> TKorvexProject::GetUploadTags() const
{
    std::shared_ptr<TPTStgStorage> root = Root();
    QStringList names;
    ListStgStreams(root.get(), u"UploadTags"_s, names);
    QList<QPair<QString, QString>> tags;
    for (const QString &name : std::as_const(names))
        if (!name.isEmpty())
            tags.append({name, ReadStgString(root.get(), u"UploadTags"_s, name)});
    return tags;
}

TPublishSettings TKorvexProject::GetPublishSettings() const
{
    TPublishSettings settings;
    settings.PublishCR = PublishCR();
    settings.PublishSlash = PublishSlash();
    settings.PublishExtChar = PublishExtChar();
    settings.PublishTagCase = PublishTagCase();
    GetReplacements(settings.Replacements);
    // The agreements to read files from outside are the user's, kept under this WebSite as its scope
    // names it. Its documents folder counts as its own once the WebSite is agreed to; until then only
    // the folder of the WebSite file does.
    const QString folder = IsAgreedTo() ? HTMLDirectory() : QFileInfo(FileName()).absolutePath();
    settings.OutsideFiles = TOutsideFileRule::ForWebSite(Scope(), folder);
    return settings;
}

TCheckSettings TKorvexProject::GetCheckSettings() const
{
    return {HTMLDirectory(), GetExtensions(), GetUploadTags()};
}

QString TKorvexProject::GetTaskSortOrder(int column) const
{
    return column >= 0 && column < m_taskSortOrders.size() ? m_taskSortOrders[column] : u"Normal"_s;
}

void TKorvexProject::SetTaskSortOrder(int column, const QString &order)
{
    if (column < 0 || column >= m_taskSortOrders.size())
        return;
    m_taskSortOrders[column] = order;
    m_taskSortColumn = column;
}
