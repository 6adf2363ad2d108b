// A WebSite file (".kws") from someone else, opened as the program opens it: the WebSite model opens
// the file (converting a WebSite of the older text format first), takes its documents folder (a
// folder that does not exist is replaced by the one the user chooses), registers in the shared
// files beside it, restores its desktop and tasks, and then every setting the windows and the
// publishing, checking and upload runs read of it is read, before it is closed again.

// Links: korvex_website
#include "website/project.h"

#include "fuzzsupport.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

// Everything the model shows of an open WebSite.
void ReadSettings(TKorvexProject &project)
{
    (void)project.HTMLDirectory();
    (void)project.CreateDate();
    (void)project.LastDate();
    (void)project.TimeOpen();
    (void)project.HasServer();
    (void)project.HomePage();
    (void)project.BackupDir();
    (void)project.GetMakeBackup();
    (void)project.GetBackupPrompt();
    (void)project.GetStyleSheetList();
    (void)project.UploadToLocalDir();
    (void)project.GetCheckSettings();
    (void)project.GetUploadSettings();
    (void)project.ShownTasks();
    (void)project.IsWebSiteDocument(u"index.html"_s);
    QList<TCheckedFile> held;
    project.ReadCheckOuts(held);
    project.ReadTaskLocks(held);
    for (const TTaskDetails &task : project.Tasks())
        (void)project.IsTaskLocked(task.Key);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::StartApplication<QCoreApplication>();
    kvfuzz::UseScratchHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QString folder = kvfuzz::FreshFolder(kvfuzz::Scratch() + u"/site"_s);
    const QString documents = folder + u"/docs"_s;
    QDir().mkpath(documents);
    kvfuzz::WriteFile(documents + u"/index.html"_s, "<html><body>x</body></html>");
    const QString file = folder + u"/fuzz.kws"_s;
    kvfuzz::WriteFile(file, kvfuzz::Bytes(data, size));

    TKorvexProject project;
    project.Host.ChooseDirectory = [&]() -> std::optional<QString> { return documents; };
    project.Host.IsDocumentOpen = [](const QString &) { return true; };
    if (project.OpenWebSite(file)) {
        ReadSettings(project);
        project.CloseWebSite(false);
    }
    return 0;
}
