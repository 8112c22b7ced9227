// The simulated server keeps its journals in its data file: what a run wrote to the call, fax, voicemail and recordings
// lists is what the next run on the same file serves to a client, with the entries' times, IDs and files; new IDs of
// the next run are new. A file written before the journals were kept loads with the seeded lists.
#include "../rpc/RpcTestFixture.h"

#include "PbxDataFile.h"
#include "PbxDemo.h"
#include "PbxRestModel.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QFile>
#include <QTemporaryDir>

using TestSupport::waitUntil;

namespace {

const QStringList Events{QStringLiteral("yxp.v30.events.call"), QStringLiteral("yxp.v30.events.callList"),
                         QStringLiteral("yxp.v30.events.fax"), QStringLiteral("yxp.v30.events.faxList")};

// A request with its completion, answered without error.
using Request = std::function<void(XMPPYXPModule *, YXPResultCompletion)>;

// Each list as the client pages through it: every entry of the last year.
struct ListRead {
    const char *name;
    std::function<void(XMPPYXPModule *, const QDateTime &before, const QDateTime &after, YXPResultCompletion)> read;
};

const std::vector<ListRead> &listReads()
{
    static const std::vector<ListRead> all{
        {"callList",
         [](XMPPYXPModule *m, const QDateTime &b, const QDateTime &a, YXPResultCompletion done) {
             m->getCallListStartBefore(b, a, {}, {}, {}, {}, {}, 0, 100, std::move(done));
         }},
        {"faxList", [](XMPPYXPModule *m, const QDateTime &b, const QDateTime &a,
                       YXPResultCompletion done) { m->getFaxListReceivedBefore(b, a, {}, {}, {}, {}, 0, 100, std::move(done)); }},
        {"voicemailList",
         [](XMPPYXPModule *m, const QDateTime &b, const QDateTime &a, YXPResultCompletion done) {
             m->getVoicemailListStartBefore(b, a, {}, {}, {}, {}, 0, 100, std::move(done));
         }},
        {"monitorList", [](XMPPYXPModule *m, const QDateTime &b, const QDateTime &a,
                           YXPResultCompletion done) { m->getMonitorListStartBefore(b, a, {}, {}, 0, 100, std::move(done)); }},
    };
    return all;
}

QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed) & 0xff);
    return data;
}

class PbxDataFileTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_NO_FATAL_FAILURE(logInAndSubscribe(Events));
    }
    void TearDown() override
    {
        demo.reset();
        data.reset();
        restModel.reset();
        RpcTest::TearDown();
    }

    QString path() const { return dir.filePath(QStringLiteral("pbxsim.json")); }

    // The running simulator keeps its data in path() and answers as the demo's telephone server, as pbxsim --demo
    // --data does.
    void attach()
    {
        restModel = std::make_unique<PbxRestModel>();
        restModel->share(sim.get());
        data = std::make_unique<PbxDataFile>(path(), sim.get(), restModel.get());
        QString error;
        ASSERT_TRUE(data->load(&error)) << error.toStdString();
        data->saveAfterRequests();
        PbxDemo::Options fast;
        fast.farEndPicksUpMs = 20;
        fast.answerMs = 100;
        fast.noAnswerMs = 300;
        demo = std::make_unique<PbxDemo>(sim.get(), fast);
    }

    // The server stops and starts again on its data file; the client logs in again when the new one resets the
    // connection.
    void restart()
    {
        // As pbxsim does when it quits.
        ASSERT_TRUE(!data || data->save());
        demo.reset();
        data.reset();
        restModel.reset();
        ASSERT_TRUE(startSimulator());
        ASSERT_NO_FATAL_FAILURE(attach());
        const int logins = delegate.didLogIn;
        sim->sendEvent(clientJid(), QStringLiteral("yxp.v30.events.connection.reset"), {});
        ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn > logins; }, 20000));
        ASSERT_NO_FATAL_FAILURE(subscribe(Events));
    }

    QVariant answer(const Request &request)
    {
        QVariant result;
        bool done = false;
        request(module, [&](const QVariant &value, const Error &error) {
            EXPECT_TRUE(error.isNull()) << error.description().toStdString();
            result = value;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        return result;
    }

    void done(const std::function<void(XMPPYXPModule *, YXPErrorCompletion)> &request)
    {
        answer([&](XMPPYXPModule *m, YXPResultCompletion completion) {
            request(m, [completion](const Error &error) { completion(true, error); });
        });
    }

    // Every list as the client reads it, by name.
    QMap<QString, QVariantList> lists()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QMap<QString, QVariantList> out;
        for (const ListRead &list : listReads())
            out.insert(QString::fromLatin1(list.name), answer([&](XMPPYXPModule *m, YXPResultCompletion completion) {
                                                           list.read(m, now.addDays(1), now.addYears(-1), completion);
                                                       })
                                                           .toMap()
                                                           .value(YXPCallListKeyEntries)
                                                           .toList());
        return out;
    }

    static QStringList ids(const QVariantList &entries)
    {
        QStringList out;
        for (const QVariant &entry : entries)
            out.append(entry.toMap().value(QStringLiteral("id")).toString());
        return out;
    }

    // The user places a call from the desk phone; the user hangs up once it is answered, or else it ends unanswered.
    // The call list's new entry.
    QVariantMap callEnding(const QString &number, bool userHangsUp)
    {
        delegate.calls.clear();
        const QString callID = answer([&](XMPPYXPModule *m, YXPResultCompletion completion) {
                                   m->placeCallWithPhone(number, QStringLiteral("SIP/2001"), {}, completion);
                               }).toString();
        EXPECT_FALSE(callID.isEmpty());
        if (userHangsUp) {
            EXPECT_TRUE(waitUntil(
                [&] {
                    return !delegate.recordsOf(QStringLiteral("receiveCallState"), YXPCallKeyState, YXPCallStateConnected)
                                .isEmpty();
                },
                10000));
            done([&](XMPPYXPModule *m, YXPErrorCompletion completion) {
                m->hangupCall(callID, [completion](bool, const Error &error) { completion(error); });
            });
        }
        EXPECT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("newCallListEntry")) == 1; }, 10000))
            << number.toStdString();
        return delegate.named(QStringLiteral("newCallListEntry")).value(0).argument.toMap();
    }

    QTemporaryDir dir;
    std::unique_ptr<PbxRestModel> restModel;
    std::unique_ptr<PbxDataFile> data;
    std::unique_ptr<PbxDemo> demo;
};

} // namespace

// Calls that ended, a voicemail that came in and one moved to Old, one deleted, a fax sent: the next run serves the
// lists as the client read them before, with the same times and files, and makes IDs of its own.
TEST_F(PbxDataFileTest, TheJournalsOfARunAreTheServersAgainAtItsNextRun)
{
    ASSERT_NO_FATAL_FAILURE(attach());

    // Calls end: one the user hangs up, one nobody answers, which the server ends without a request after it. The
    // file holds it all the same.
    const QVariantMap answered = callEnding(QStringLiteral("2002"), true);
    const QVariantMap missed = callEnding(QStringLiteral("2007"), false);
    ASSERT_EQ(missed.value(YXPCallListEntryKeyResult).toString(), YXPCallListEntryResultMissed);
    ASSERT_TRUE(waitUntil([&] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(missed.value(YXPCallListEntryKeyID).toByteArray());
    }));

    // Two voicemails come in, each with its recording, at 10:04 yesterday in the server's zone; the user moves the
    // sample's to Old and deletes one of the new.
    const QDateTime yesterday(QDateTime::currentDateTimeUtc().toTimeZone(sim->zone()).date().addDays(-1), QTime(10, 4),
                              sim->zone());
    for (const char *id : {"vm-new", "vm-gone"}) {
        const QString entryID = QString::fromLatin1(id);
        sim->model().files.insert(
            QStringLiteral("file-") + entryID,
            {entryID + QStringLiteral(".wav"), QStringLiteral("audio/wav"), pattern(3000, int(qHash(entryID)))});
        sim->model().fileIDForEntry.insert(entryID, QStringLiteral("file-") + entryID);
        sim->addListEntry(QStringLiteral("voicemailList"),
                          {{YXPVoicemailListEntryKeyID, entryID},
                           {YXPVoicemailListEntryKeyMailboxID, QStringLiteral("mb1")},
                           {YXPVoicemailListEntryKeyMailboxName, QStringLiteral("Alex")},
                           {YXPVoicemailListEntryKeyFolder, YXPVoicemailListFolderInbox},
                           {YXPVoicemailListEntryKeyCallerNumber, QStringLiteral("2002")},
                           {YXPVoicemailListEntryKeyCallDescription, QStringLiteral("Robin Miller")},
                           {YXPVoicemailListEntryKeyStartTime, yesterday.toUTC()},
                           {YXPVoicemailListEntryKeyDuration, 7}});
    }
    done([](XMPPYXPModule *m, YXPErrorCompletion completion) {
        m->moveVoicemailListEntry(QStringLiteral("vm1"), YXPVoicemailListFolderOld, completion);
    });
    done([](XMPPYXPModule *m, YXPErrorCompletion completion) {
        m->deleteVoicemailListEntry(QStringLiteral("vm-gone"), completion);
    });

    // A fax goes out with a document of the user's; the server files it under Sent.
    const QByteArray document = pattern(6000, 7);
    const QString letter = dir.filePath(QStringLiteral("letter.pdf"));
    {
        QFile file(letter);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
    }
    const QString faxID = answer([&](XMPPYXPModule *m, YXPResultCompletion completion) {
                              m->sendFax(QStringLiteral("+4930111222"), QString(), QUrl::fromLocalFile(letter), completion);
                          }).toString();
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("newFaxListEntry")) == 1; }));

    const QMap<QString, QVariantList> before = lists();
    QString movedID;
    for (const QVariant &entry : before.value(QStringLiteral("voicemailList")))
        if (entry.toMap().value(YXPVoicemailListEntryKeyFolder).toString() == YXPVoicemailListFolderOld)
            movedID = entry.toMap().value(YXPVoicemailListEntryKeyID).toString();
    ASSERT_FALSE(movedID.isEmpty());
    // The files behind the entries, as the client fetches them.
    const struct {
        const char *what;
        QString entryID;
        std::function<void(XMPPYXPModule *, const QString &, YXPResultCompletion)> fetch;
    } files[] = {
        {"the moved voicemail's recording (made at start)", movedID,
         [](XMPPYXPModule *m, const QString &id, YXPResultCompletion c) { m->getVoicemailFile(id, std::move(c)); }},
        {"the new voicemail's recording", QStringLiteral("vm-new"),
         [](XMPPYXPModule *m, const QString &id, YXPResultCompletion c) { m->getVoicemailFile(id, std::move(c)); }},
        {"the sent fax's document", faxID,
         [](XMPPYXPModule *m, const QString &id, YXPResultCompletion c) { m->getFaxFile(id, std::move(c)); }},
        {"the sample's fax", QStringLiteral("fax1"),
         [](XMPPYXPModule *m, const QString &id, YXPResultCompletion c) { m->getFaxFile(id, std::move(c)); }},
        {"the sample's recording", QStringLiteral("mon1"),
         [](XMPPYXPModule *m, const QString &id, YXPResultCompletion c) { m->getMonitorFile(id, std::move(c)); }},
    };
    QMap<QString, QByteArray> fetched;
    for (const auto &file : files)
        fetched.insert(QString::fromLatin1(file.what),
                       answer([&](XMPPYXPModule *m, YXPResultCompletion c) { file.fetch(m, file.entryID, c); }).toByteArray());
    EXPECT_EQ(fetched.value(QStringLiteral("the sent fax's document")), document);

    ASSERT_NO_FATAL_FAILURE(restart());

    const QMap<QString, QVariantList> after = lists();
    for (const ListRead &list : listReads()) {
        const QString name = QString::fromLatin1(list.name);
        EXPECT_EQ(after.value(name), before.value(name))
            << list.name << "\nbefore: " << dump(before.value(name)) << "\nafter: " << dump(after.value(name));
    }
    const QStringList calls = ids(after.value(QStringLiteral("callList")));
    EXPECT_TRUE(calls.contains(answered.value(YXPCallListEntryKeyID).toString())) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains(missed.value(YXPCallListEntryKeyID).toString())) << calls.join(", ").toStdString();
    const QStringList voicemails = ids(after.value(QStringLiteral("voicemailList")));
    EXPECT_EQ(voicemails, (QStringList{QStringLiteral("vm-new"), movedID})) << voicemails.join(", ").toStdString();
    EXPECT_EQ(after.value(QStringLiteral("voicemailList")).value(0).toMap().value(YXPVoicemailListEntryKeyStartTime).toDateTime(),
              yesterday);
    EXPECT_EQ(ids(after.value(QStringLiteral("faxList"))).value(0), faxID);
    for (const auto &file : files) {
        const QByteArray bytes =
            answer([&](XMPPYXPModule *m, YXPResultCompletion c) { file.fetch(m, file.entryID, c); }).toByteArray();
        EXPECT_FALSE(bytes.isEmpty()) << file.what;
        EXPECT_EQ(bytes, fetched.value(QString::fromLatin1(file.what))) << file.what;
    }

    // What the next run makes has IDs none of the kept entries has.
    QStringList kept;
    for (const QVariantList &entries : before)
        kept += ids(entries);
    const QVariantMap next = callEnding(QStringLiteral("2002"), true);
    done([](XMPPYXPModule *m, YXPErrorCompletion completion) {
        m->moveVoicemailListEntry(QStringLiteral("vm-new"), YXPVoicemailListFolderOld, completion);
    });
    const QString nextFax = answer([&](XMPPYXPModule *m, YXPResultCompletion completion) {
                                m->sendFax(QStringLiteral("+4930111222"), QString(), QUrl::fromLocalFile(letter), completion);
                            }).toString();
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("newFaxListEntry")) == 1; }));
    const QMap<QString, QVariantList> later = lists();
    const QStringList made{next.value(YXPCallListEntryKeyID).toString(),
                           ids(later.value(QStringLiteral("voicemailList"))).value(0), nextFax};
    for (const QString &id : made) {
        EXPECT_FALSE(id.isEmpty());
        EXPECT_FALSE(kept.contains(id)) << id.toStdString() << " was kept already: " << kept.join(", ").toStdString();
    }
    EXPECT_NE(ids(later.value(QStringLiteral("voicemailList"))).value(0), QStringLiteral("vm-new"));
}

// A file written before the journals were kept (no such keys) loads: the next run has the seeded lists, dated from its
// start, with their files.
TEST_F(PbxDataFileTest, AFileWithoutJournalsLoadsWithTheSeededLists)
{
    const QMap<QString, QVariantList> seeded = lists();
    {
        // What such a file holds: the users, the REST side's data and the RPC side's settings.
        PbxSimulator other;
        PbxRestModel model;
        model.share(&other);
        PbxDataFile writer(path(), &other, &model);
        ASSERT_TRUE(writer.load());
        QVariantMap redirect = other.model().redirectSettings.first().toMap();
        redirect.insert(YXPRedirectSettingKeyEnabled, true);
        other.model().redirectSettings[0] = redirect;
        ASSERT_TRUE(writer.save());
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray text = file.readAll();
    nlohmann::json old = nlohmann::json::parse(text.constData(), text.constData() + text.size());
    ASSERT_TRUE(old["rpc"].contains("journals") && old["rpc"].contains("counters"));
    old["rpc"].erase("journals");
    old["rpc"].erase("counters");
    ASSERT_TRUE(file.resize(0));
    file.write(QByteArray::fromStdString(old.dump(1)));
    file.close();

    ASSERT_NO_FATAL_FAILURE(restart());
    const QMap<QString, QVariantList> loaded = lists();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char *list;
        QString timeKey;
    } journals[] = {
        {"callList", YXPCallListEntryKeyStartTime},
        {"faxList", YXPFaxListEntryKeyReceptionTime},
        {"voicemailList", YXPVoicemailListEntryKeyStartTime},
        {"monitorList", YXPMonitorListEntryKeyMonitorTimeStart},
    };
    for (const auto &journal : journals) {
        const QVariantList entries = loaded.value(QString::fromLatin1(journal.list));
        EXPECT_EQ(ids(entries), ids(seeded.value(QString::fromLatin1(journal.list)))) << journal.list;
        ASSERT_FALSE(entries.isEmpty()) << journal.list;
        const QDateTime newest = entries.first().toMap().value(journal.timeKey).toDateTime();
        EXPECT_LE(qAbs(newest.secsTo(now) - PbxModel::SampleAgeSeconds), 600) << journal.list;
    }
    EXPECT_TRUE(sim->model().redirectSettings.first().toMap().value(YXPRedirectSettingKeyEnabled).toBool());
    const QByteArray recording = answer([](XMPPYXPModule *m, YXPResultCompletion c) {
                                     m->getVoicemailFile(QStringLiteral("vm1"), std::move(c));
                                 }).toByteArray();
    EXPECT_FALSE(recording.isEmpty());
}
