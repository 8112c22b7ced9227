// The user's scripts on call and fax events: which files of the folder are scripts, the arguments and the record
// on standard input, and real runs on the simulator's events.
#include "ConnectionTestFixture.h"
#include "Log.h"
#include "TVXRunUserAppleScriptTasks.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Also used to replace an existing script: WriteOnly empties the file first, and the permissions
// it had are kept.
void writeFile(const QString &path, const QByteArray &content, bool executable)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    // Adds the owner's execute bit to the permissions the file already has. Without it the file is
    // not taken as a script, as notes.txt shows.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A script that writes its arguments, one a line, and then its standard input to out/<its name>.
QByteArray recorder(const QString &outDir)
{
    // The script writes to a .tmp file and renames it at the end. The tests wait for the final
    // name to exist, so they do not read a half-written file. The name comes from $0, which lets
    // several scripts share one output folder.
    return QByteArrayLiteral("#!/bin/sh\nout=\"") + outDir.toUtf8() +
           QByteArrayLiteral("/$(basename \"$0\")\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                             "cat >> \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n");
}

// A file that cannot be opened reads as empty, so the comparison in the test fails and shows what
// is missing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Checks the command line and the record without starting a process: callInvocation and
// faxInvocation are called directly with hand-made events.
TEST(UserScriptTasks, ArgumentsAndRecordOfEachEvent)
{
    struct Row {
        const char *name;
        QVariantMap call;
        // In order: the handler's name, the other party's number, a digit for the state, and
        // whether the call came in. The digit is 0 for RINGING and RINGBACK, 1 for CONNECTED and
        // PARKED, 2 for HANGUP or no state. The number is the caller's only if the caller flag is
        // there and false; otherwise it is the called one.
        QStringList arguments;
    };
    const QString caller = YXPCallKeyCaller, callerNumber = YXPCallKeyCallerNumber, called = YXPCallKeyCalledNumber,
                  state = YXPCallKeyState;
    const Row rows[] = {
        {"incoming ringing",
         {{caller, false}, {callerNumber, "0301234567"}, {called, "2001"}, {state, "RINGING"}},
         {"YXPCommunicationCallService", "0301234567", "0", "true"}},
        {"no caller flag: the called number",
         {{callerNumber, "0301234567"}, {called, "2002"}, {state, "CONNECTED"}},
         {"YXPCommunicationCallService", "2002", "1", "false"}},
        {"outgoing ringback",
         {{caller, true}, {called, "2002"}, {state, "RINGBACK"}},
         {"YXPCommunicationCallService", "2002", "0", "false"}},
        {"no state", {{caller, true}, {called, "2002"}}, {"YXPCommunicationCallService", "2002", "2", "false"}},
        {"parked", {{caller, true}, {called, "2002"}, {state, "PARKED"}}, {"YXPCommunicationCallService", "2002", "1", "false"}},
        {"hangup",
         {{caller, false}, {callerNumber, "0301"}, {state, "HANGUP"}},
         {"YXPCommunicationCallService", "0301", "2", "true"}},
        {"number not text",
         {{caller, false}, {callerNumber, 12}, {state, "RINGING"}},
         {"YXPCommunicationCallService", "", "0", "true"}},
        {"hostile number stays one argument",
         {{caller, false}, {callerNumber, "$(rm -rf ~); `id` \"a b\"\n--x"}, {state, "RINGING"}},
         {"YXPCommunicationCallService", "$(rm -rf ~); `id` \"a b\"\n--x", "0", "true"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(TVXRunUserAppleScriptTasks::callInvocation(row.call).arguments, row.arguments) << row.name;

    // The first row again, this time for its standard input: a JSON object with the facts of the
    // arguments, and the event itself nested under YXPConnectionState.
    const auto input = TVXRunUserAppleScriptTasks::callInvocation(rows[0].call).input;
    const QJsonObject record = QJsonDocument::fromJson(input).object();
    EXPECT_EQ(record.value(QStringLiteral("handler")).toString(), QStringLiteral("YXPCommunicationCallService"));
    // The record has a real number and a real boolean here, where the arguments have the texts "0"
    // and "true".
    EXPECT_EQ(record.value(QStringLiteral("connected")).toInt(), 0);
    EXPECT_EQ(record.value(QStringLiteral("incoming")).toBool(), true);
    EXPECT_EQ(record.value(QStringLiteral("YXPConnectionState")).toObject().value(callerNumber).toString(),
              QStringLiteral("0301234567"));
    EXPECT_EQ(record.value(QStringLiteral("YXPConnectionState")).toObject().value(caller).toInt(), 0); // a server flag

    // Only SENT and FAILED count as finished here. BUSY does not, although TVXSendFaxCommand
    // answers its script on BUSY.
    const struct {
        const char *state;
        const char *finished;
    } faxes[] = {{"BUSY", "false"}, {"SENT", "true"}, {"FAILED", "true"}, {"SENDING", "false"}, {"", "false"}};
    for (const auto &f : faxes) {
        QVariantMap fax{{YXPFaxKeyID, "fax-1"}};
        // A row without a state leaves the key out, so a fax record that has no state is covered
        // as well.
        if (*f.state)
            fax.insert(YXPFaxKeyState, QString::fromLatin1(f.state));
        EXPECT_EQ(TVXRunUserAppleScriptTasks::faxInvocation(fax).arguments,
                  (QStringList{QStringLiteral("YXPCommunicationFaxService"), QString::fromLatin1(f.finished)}))
            << f.state;
    }
}

// Each extra file breaks one condition: a hidden name, no execute bit, a place in a subfolder, or
// being a link.
TEST(UserScriptTasks, OnlyExecutablesDirectlyInTheFolderAreScripts)
{
    QTemporaryDir dir;
    const QString scripts = dir.filePath(QStringLiteral("MonitorScripts"));
    ASSERT_TRUE(QDir().mkpath(scripts + QStringLiteral("/sub")));
    // Written before a-record, so the expected order shows that the list is sorted by name and not
    // by creation.
    writeFile(scripts + QStringLiteral("/b-record"), "#!/bin/sh\n", true);
    writeFile(scripts + QStringLiteral("/a-record"), "#!/bin/sh\n", true);
    writeFile(scripts + QStringLiteral("/.hidden"), "#!/bin/sh\n", true);
    writeFile(scripts + QStringLiteral("/notes.txt"), "text\n", false);
    writeFile(scripts + QStringLiteral("/sub/inner"), "#!/bin/sh\n", true);
    writeFile(dir.filePath(QStringLiteral("outside")), "#!/bin/sh\n", true);
    // The target is executable, so it is not a missing execute bit that keeps the link off the
    // list.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("outside")), scripts + QStringLiteral("/link")));
    EXPECT_EQ(TVXRunUserAppleScriptTasks::collectScripts(scripts),
              (QStringList{scripts + QStringLiteral("/a-record"), scripts + QStringLiteral("/b-record")}));
    // A folder that does not exist, or a path that is a file, gives an empty list; a user without
    // scripts is a normal case.
    EXPECT_TRUE(TVXRunUserAppleScriptTasks::collectScripts(dir.filePath(QStringLiteral("none"))).isEmpty());
    EXPECT_TRUE(TVXRunUserAppleScriptTasks::collectScripts(scripts + QStringLiteral("/notes.txt")).isEmpty());
}

// A script that cannot be started (its interpreter is missing) is an error of the program's log; one that runs and
// fails is the script's own business, at debug level. The other scripts run all the same.
TEST(UserScriptTasks, AScriptThatCannotStartIsLoggedAsAnError)
{
    QTemporaryDir dir;
    const QString scripts = dir.filePath(QStringLiteral("MonitorScripts"));
    ASSERT_TRUE(QDir().mkpath(scripts));
    // The execute bit is set, so the file is collected as a script, and the failure comes only
    // when the system looks for the interpreter.
    writeFile(scripts + QStringLiteral("/a-broken"), "#!/nonexistent/interpreter\n", true);
    writeFile(scripts + QStringLiteral("/b-failing"), "#!/bin/sh\nexit 3\n", true);
    auto errors = std::make_shared<QStringList>();
    const int handler =
        Log::addHandler(Log::Level::Debug, [errors](Log::Level level, const QString &message, const char *, const char *, int) {
            if (level == Log::Level::Error)
                errors->append(message);
        });
    // Removes the handler when the test ends, also when an ASSERT returns early. A shared_ptr
    // calls its deleter even for a null pointer, which a unique_ptr would not do.
    const std::shared_ptr<void> removeHandler(nullptr, [handler](void *) { Log::removeHandler(handler); });

    // No module is given, so no server event can arrive; the test hands over the event itself by
    // calling receiveFaxState.
    TVXRunUserAppleScriptTasks tasks(nullptr, scripts);
    QMap<QString, int> finished;
    QObject::connect(&tasks, &TVXRunUserAppleScriptTasks::scriptFinished,
                     [&](const QString &path, int exitCode) { finished.insert(QFileInfo(path).fileName(), exitCode); });
    tasks.receiveFaxState({{YXPFaxKeyID, "fax-1"}, {YXPFaxKeyState, "SENT"}});
    // Two entries, because scriptFinished is also sent for a script that did not start. Waiting
    // for both shows that the broken one does not hold up the other.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.size() == 2; }, 20000));
    // -1 marks a script that was not started; one that ran reports its own exit code, here 3.
    EXPECT_EQ(finished.value(QStringLiteral("a-broken")), -1);
    EXPECT_EQ(finished.value(QStringLiteral("b-failing")), 3);
    // The log is flushed before the list is read, so that a queued error line is not missed.
    Log::flush();
    // Exactly one: the exit code 3 of the other script must not add an error line.
    ASSERT_EQ(errors->size(), 1) << errors->join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors->first().startsWith(QStringLiteral("Error creating user apple script task: ") + scripts +
                                           QStringLiteral("/a-broken")))
        << errors->first().toStdString();
}

using UserScriptTasksServerTest = ConnectionTest;

// Real scripts record what they are given, first for a call and then for a fax. The list of
// scripts is fixed when the tasks object is created, while a script's content is whatever the file
// holds when it runs.
TEST_F(UserScriptTasksServerTest, EveryScriptRunsOnEveryCallAndFaxEvent)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    QTemporaryDir dir;
    const QString scripts = dir.filePath(QStringLiteral("MonitorScripts"));
    // Next to the script folder and not inside it, so the recorded output cannot be taken for a
    // script.
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(scripts));
    ASSERT_TRUE(QDir().mkpath(out));
    writeFile(scripts + QStringLiteral("/first"), recorder(out), true);
    writeFile(scripts + QStringLiteral("/second"), recorder(out), true);
    writeFile(scripts + QStringLiteral("/.hidden"), recorder(out), true);
    // Created only after the three files are written, because this is when the folder is read; of
    // the three, the hidden one is left out.
    TVXRunUserAppleScriptTasks tasks(manager->YXPModule(), scripts);
    EXPECT_EQ(tasks.scriptPaths().size(), 2);
    // Added after creation: not run. Edited after creation: runs as edited.
    writeFile(scripts + QStringLiteral("/later"), recorder(out), true);
    // Changes the printf in the script so that each argument line begins with "edited ", which
    // tells the new content from the old.
    writeFile(scripts + QStringLiteral("/second"), recorder(out).replace("printf '%s\\n'", "printf 'edited %s\\n'"), true);

    sim->scriptIncomingCall(QStringLiteral("0301234567"), {sim->model().primaryPhoneID});
    // Waits for both files, since the scripts are separate processes and either may be done first.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return QFile::exists(out + QStringLiteral("/first")) && QFile::exists(out + QStringLiteral("/second")); }, 20000));
    const QByteArray first = readAll(out + QStringLiteral("/first"));
    // The four arguments, one a line: handler, number, 0 for ringing, true for incoming. The brace
    // after them starts the JSON from standard input.
    EXPECT_TRUE(first.startsWith("YXPCommunicationCallService\n0301234567\n0\ntrue\n{")) << first.toStdString();
    EXPECT_TRUE(first.contains("\"YXPConnectionState\"")) << first.toStdString();
    EXPECT_TRUE(readAll(out + QStringLiteral("/second")).startsWith("edited YXPCommunicationCallService\n"));
    // A script of the call event still running could write its file again after it is removed
    // below, and would pass for the fax event's output.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tasks.runningCount() == 0; }));

    // Removed so that the file existing again proves a run on the fax event.
    QFile::remove(out + QStringLiteral("/first"));
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState"),
                        sim->faxState(QStringLiteral("fax-1"), QStringLiteral("SENT")), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(out + QStringLiteral("/first")); }, 20000));
    // A fax has just two arguments, the handler and whether it is finished, so the record starts
    // on the third line.
    EXPECT_TRUE(readAll(out + QStringLiteral("/first")).startsWith("YXPCommunicationFaxService\ntrue\n{"));
    // Scripts must have ended before a missing file means anything; by now /later and /.hidden
    // have had both events to run on.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tasks.runningCount() == 0; }));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/later")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/.hidden")));
}
