/*
 * Adds the sizes of the local files a page refers to to the length of its text. Each attribute
 * name is searched in a lowercase copy of the text, while values are cut from the original. All
 * names fill one list, so a reference repeated under another attribute is counted once.
 */
#include "core/documentweight.h"

#include "core/fileutils.h"
#include "core/taghelpers.h"

#include <QFileInfo>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kFileUrl = u"file://";

// The values of every "name=" up to its tag's end. The name is searched as plain text, so "src"
// is also found inside "lowsrc"; the value keeps its case, as local file names do.
void CollectFileReferences(const QString &text, const QString &lower, const QString &name, QStringList &references,
                           const QString &fileName)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lower.indexOf(name, from);
        if (at < 0)
            return;
        const qsizetype close = text.indexOf(u'>', at + name.size());
        const QString fragment = close < 0 ? QString() : text.mid(at, close - at + 1);
        const QString value = fragment.isEmpty() ? QString() : GetTagAttribute(fragment, name);
        if (!value.isEmpty() && !value.endsWith(u'>')) {
            QString reference = value;
            if (reference.contains(kFileUrl)) {
                // An untitled page has nothing to be relative to, so its file URLs go straight to
                // the conversion below, as does one that is still a URL after this step.
                if (!fileName.isEmpty())
                    reference = MakeRelativePath(fileName, reference);
                if (reference.contains(kFileUrl))
                    reference = FileURLToPath(reference);
            }
            if (!references.contains(reference))
                references.append(reference);
        }
        // The search resumes behind the tag's end, or just past the name when no ">" follows, so
        // it always moves forward.
        from = fragment.isEmpty() && value.isEmpty() ? at + name.size() : at + fragment.size();
    }
}

} // namespace

qint64 GetDocumentSize(const QString &text, const QString &fileName)
{
    const QString lower = text.toLower();
    QStringList references;
    for (const QString &name : {u"background"_s, u"src"_s, u"lowsrc"_s})
        CollectFileReferences(text, lower, name, references, fileName);
    const QString folder = fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath() + u'/';
    qint64 total = text.size();
    for (const QString &reference : references) {
        QFileInfo file(reference);
        // The reference is tried as written first, then beside the page.
        if (!file.isFile() && !folder.isEmpty())
            file = QFileInfo(folder + BackslashesToSlashes(reference));
        if (file.isFile() && file.isReadable())
            total += file.size();
    }
    return total;
}
