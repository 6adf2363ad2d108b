// A second copy of the WebSite model, driven by the sharing tests from another process. Run it with
// its own KORVEX_HOME so that it has its own process identifier.
//
//   sitetool serve             reads command lines on standard input and answers each with one line:
//       open FILE              "ok" or "failed"
//       pid                    the process identifier
//       opendoc FILE           "opened", or the text of the message the model showed
//       signal                 sets the other processes' reload flags, then touches the ".dsk" file
//       set SECTION NAME TEXT  writes a text value through the open WebSite's root
//       get SECTION NAME       a text value as the open WebSite's root reads it now
//       getint SECTION NAME    an integer value (-1 when missing) as the root reads it now
//       close                  "ok" or "refused"
//       addtask SUBJECT        adds a task (its description is the subject too); answers its key
//       addtasks COUNT PREFIX  adds COUNT tasks PREFIX0..PREFIXn, then "done"
//       tasks                  the subjects of the model's task list, sorted, joined by ","
//       locktask KEY           locks the task for this process
//       poll                   one poll of the ".dsk" change signal
//       stopclock              every new task key starts with the digits of 1 January 2030
//       churn SECONDS NAME     commits for that long: each round writes "Churn"/NAME (the round's
//                              number), adds a minute to the time open, and every tenth round adds
//                              the task NAME-<round>; answers "<rounds> <tasks>"
//   sitetool create FILE DOCUMENTS SERVER PORT USER PASSWORD
//                              writes a small WebSite publishing to that FTP server, with
//                              publishing on (for trying the program by hand)
//   sitetool burst CHKFILE COUNT PREFIX
//                              writes COUNT keys PREFIX0..PREFIXn under [Check] of the ".chk" file,
//                              each in its own locked read-modify-write, then prints "done"

#include "core/korvexreg.h"
#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "website/project.h"
#include "website/structuredfile.h"
#include "websitefixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;

    if (args[1] == u"create"_s && args.size() == 8) {
        auto root = kvtest::writeSmallWebSite(args[2], args[3]);
        WriteStgString(root.get(), u"Internet"_s, u"Server"_s, args[4]);
        WriteStgInteger(root.get(), u"Internet"_s, u"Port"_s, args[5].toInt());
        WriteStgString(root.get(), u"Internet"_s, u"User"_s, args[6]);
        WriteStgString(root.get(), u"Internet"_s, u"Password"_s, ScramblePassword(args[7], u"ENC"_s));
        WriteStgByte(root.get(), u"Publishing"_s, u"NoPublish"_s, 0);
        WriteStgByte(root.get(), u"Publishing"_s, u"RemoveCR"_s, 1);
        root->Commit();
        std::printf("done\n");
        return 0;
    }
    if (args[1] == u"burst"_s && args.size() == 5) {
        TCheckFile chk(args[2]);
        const int count = args[3].toInt();
        for (int i = 0; i < count; ++i)
            chk.WriteString(u"Check"_s, args[4] + QString::number(i), u"x"_s);
        std::printf("done\n");
        return 0;
    }
    if (args[1] != u"serve"_s)
        return 2;

    kv::CreateGateway();
    QString lastMessage;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest &r) {
        lastMessage = r.Text;
        return idOK;
    });
    TKorvexProject project;
    QStringList openDocuments;
    project.Host.IsDocumentOpen = [&](const QString &f) { return openDocuments.contains(f); };
    project.Host.OpenDocumentFile = [&](const QString &f) {
        openDocuments.append(f);
        return true;
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromStdString(line);
        const QString command = text.section(u' ', 0, 0);
        const QString argument = text.section(u' ', 1);
        QString answer = u"?"_s;
        lastMessage.clear();
        if (command == u"open"_s) {
            answer = project.OpenWebSite(argument) ? u"ok"_s : u"failed"_s;
        } else if (command == u"pid"_s) {
            answer = project.PID();
        } else if (command == u"opendoc"_s) {
            project.OpenListDocument(argument, true);
            answer = lastMessage.isEmpty() ? u"opened"_s : lastMessage;
        } else if (command == u"signal"_s) {
            project.SignalReload();
            project.TouchSharedFile();
            answer = u"ok"_s;
        } else if (command == u"set"_s) {
            WriteStgString(project.Root().get(), argument.section(u' ', 0, 0), argument.section(u' ', 1, 1),
                           argument.section(u' ', 2));
            answer = u"ok"_s;
        } else if (command == u"get"_s) {
            answer = ReadStgString(project.Root().get(), argument.section(u' ', 0, 0), argument.section(u' ', 1));
        } else if (command == u"getint"_s) {
            answer = QString::number(
                ReadStgInteger(project.Root().get(), argument.section(u' ', 0, 0), argument.section(u' ', 1), -1));
        } else if (command == u"addtask"_s) {
            TTaskDetails task;
            task.Subject = task.Description = argument;
            answer = project.AddTask(task);
        } else if (command == u"addtasks"_s) {
            const int count = argument.section(u' ', 0, 0).toInt();
            const QString prefix = argument.section(u' ', 1);
            answer = u"done"_s;
            for (int i = 0; i < count; ++i) {
                TTaskDetails task;
                task.Subject = task.Description = prefix + QString::number(i);
                if (project.AddTask(task).isEmpty())
                    answer = u"failed "_s + task.Subject;
            }
        } else if (command == u"tasks"_s) {
            QStringList subjects;
            for (const TTaskDetails &t : project.Tasks())
                subjects.append(t.Subject);
            subjects.sort();
            answer = subjects.join(u',');
        } else if (command == u"stopclock"_s) {
            SetTaskKeyClock([] { return QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC); });
            answer = u"ok"_s;
        } else if (command == u"poll"_s) {
            project.PollSharedFile();
            answer = u"ok"_s;
        } else if (command == u"locktask"_s) {
            project.LockTask(argument);
            answer = u"ok"_s;
        } else if (command == u"churn"_s) {
            const qint64 ms = argument.section(u' ', 0, 0).toLongLong() * 1000;
            const QString name = argument.section(u' ', 1);
            QElapsedTimer clock;
            clock.start();
            int rounds = 0, tasks = 0;
            while (clock.elapsed() < ms) {
                ++rounds;
                WriteStgString(project.Root().get(), u"Churn"_s, name, QString::number(rounds));
                project.AddTimeOpen(1);
                if (rounds % 10 == 0) {
                    TTaskDetails task;
                    task.Subject = task.Description = name + u'-' + QString::number(rounds);
                    if (!project.AddTask(task).isEmpty())
                        ++tasks;
                }
                QCoreApplication::processEvents();
            }
            answer = QString::number(rounds) + u' ' + QString::number(tasks);
        } else if (command == u"close"_s) {
            answer = project.CloseWebSite(false) ? u"ok"_s : u"refused"_s;
        }
        QCoreApplication::processEvents();
        std::printf("%s\n", answer.toUtf8().constData());
        std::fflush(stdout);
    }
    if (project.IsOpen())
        project.CloseWebSite(false);
    return 0;
}
