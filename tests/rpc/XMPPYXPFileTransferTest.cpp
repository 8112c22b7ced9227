// Chunked upload and download with SHA-1 digests, against the simulator.
#include "XMPPYXPFileTransfer.h"
#include "RpcTestFixture.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

// Drives uploads and downloads through the module against the simulator, then checks both the
// outcome reported to the caller and the requests the simulator logged. Each test hands a recorder
// for a local Outcome to the transfer, waits until it completes, and then reads the log. Switches,
// faults and delays set on the simulator beforehand bring about the failing cases. The request log
// adds up across transfers, so tests that count requests for a second one clear it first.
const QString UploadPrefix = QStringLiteral("yxp.v30.requests.fax.sendFax.rpcFileUpload");
// Prefix only: the steps of a download append .initializeDownload, .continueDownload and
// .completeDownload to it.
const QString FaxDownload = QStringLiteral("yxp.v30.requests.faxList.getFaxFile.rpcFileDownload");
const QString VoicemailDownload = QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile.rpcFileDownload");

struct Outcome {
    bool done = false;
    QVariant value;
    Error error;
    // Counts completions instead of just noting one, so that a transfer reporting both an error
    // and a result is caught.
    int calls = 0;
};

YXPResultCompletion recorder(Outcome &o)
{
    // Captures the Outcome by reference, so it has to outlive the transfer; the tests keep it on
    // their stack and wait for completion before leaving.
    return [&o](const QVariant &v, const Error &e) {
        o.value = v;
        o.error = e;
        o.done = true;
        ++o.calls;
    };
}

// Byte i is (31 * i + 7) mod 256, which repeats after 256 bytes. As 4000 is no multiple of 256,
// blocks start differently: byte 0 is 7, byte 4000 is 103. Blocks swapped or sent twice therefore
// change the content.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + 7) & 0xff);
    return data;
}

// Each test starts logged in, with an empty request log and two temporary folders that are removed
// with the fixture.
class TransferTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        connectClient();
        ASSERT_EQ(delegate.didLogIn, 1);
        ASSERT_TRUE(dir.isValid());
        // This request belongs to the login phase. Without waiting for it, it could arrive after
        // the log is cleared and turn up among the requests of the test.
        ASSERT_TRUE(waitForRequests(QStringLiteral("yxp.v30.requests.system.getTimeZoneId")));
        sim->clearRequests();
    }

    // The QFile is flushed and closed when it goes out of scope, so the file is complete on disk
    // once the caller has the URL. An existing file of that name is replaced.
    QUrl writeFile(const QString &name, const QByteArray &data)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return QUrl::fromLocalFile(f.fileName());
    }

    void waitFor(Outcome &o)
    {
        ASSERT_TRUE(waitUntil([&] { return o.done; }, 20000));
        // Completion alone would not show a second call that comes a little later. The round trip
        // lets the answers sent before it be handled first, and only then are the calls counted.
        // It also adds its own request to the simulator's log.
        ASSERT_TRUE(roundTrip());
        EXPECT_EQ(o.calls, 1) << "a transfer completes exactly once";
    }

    QStringList downloadDirEntries() const { return QDir(target.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
    // Kept apart from the folder of the upload sources, so that a listing shows only what a
    // download left behind.
    QTemporaryDir target;
};

} // namespace

TEST(FileTransfer, SafeFileNamesKeepOnlyTheLastComponent)
{
    const struct {
        // A QString rather than a C string, because the last case has a null character in the
        // middle, where a C string would end.
        QString name;
        // Empty means that no usable name is left. Backslashes separate components just as slashes
        // do, and the last component decides: "a/.." ends in ".." and yields nothing, as does
        // "dir/", which ends in an empty one.
        const char *safe;
    } cases[] = {
        {QStringLiteral("fax.pdf"), "fax.pdf"},
        {QStringLiteral("../../etc/passwd"), "passwd"},
        {QStringLiteral("sub\\dir\\name.wav"), "name.wav"},
        {QStringLiteral("/abs/file"), "file"},
        {QStringLiteral(""), ""},
        {QStringLiteral("."), ""},
        {QStringLiteral(".."), ""},
        {QStringLiteral("a/.."), ""},
        {QStringLiteral("dir/"), ""},
        {QStringLiteral("bad") + QChar(0) + QStringLiteral("name"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XMPPYXPFileDownload::safeFileName(c.name), QString::fromLatin1(c.safe)) << dump(c.name);
}

TEST(FileTransfer, MimeTypesComeFromTheExtension)
{
    EXPECT_EQ(XMPPYXPFileUpload::MIMETypeForExtension(QStringLiteral("pdf")), QStringLiteral("application/pdf"));
    // An unknown extension gives an empty string, not a generic type; an upload of such a file is
    // refused further below.
    EXPECT_TRUE(XMPPYXPFileUpload::MIMETypeForExtension(QStringLiteral("zzqqx")).isEmpty());
    EXPECT_TRUE(XMPPYXPFileUpload::MIMETypeForExtension(QString()).isEmpty());
}

TEST_F(TransferTest, UploadsSendBlocksOf4000BytesAndTheWholeFileDigest)
{
    // 4000 bytes fill one block exactly, and no empty block may follow it. 8001 bytes need two
    // full blocks and a last one of a single byte.
    const struct {
        int size;
        QList<int> blocks;
    } cases[] = {{4000, {4000}}, {8001, {4000, 4000, 1}}};
    for (const auto &c : cases) {
        // Leaves only this case's requests in the log, which the counts of one below depend on.
        sim->clearRequests();
        const QByteArray data = pattern(c.size);
        Outcome o;
        XMPPYXPFileUpload::start(module, writeFile(QStringLiteral("doc%1.pdf").arg(c.size), data), UploadPrefix, recorder(o));
        waitFor(o);
        ASSERT_TRUE(o.error.isNull()) << c.size << " " << o.error.toString().toStdString();
        // A successful upload completes with the server's transfer ID, the key under which the
        // simulator keeps the received bytes.
        const QString transferID = o.value.toString();
        ASSERT_FALSE(transferID.isEmpty());

        const auto init = sim->requests(UploadPrefix + QStringLiteral(".initializeUpload"));
        ASSERT_EQ(init.size(), 1);
        const QVariantMap info = init.first().parameters.value(0).toMap();
        EXPECT_EQ(info.value(TVXFileTransferFileInfoFileNameKey).toString(), QStringLiteral("doc%1.pdf").arg(c.size));
        EXPECT_EQ(info.value(TVXFileTransferFileInfoMIMETypeKey).toString(), QStringLiteral("application/pdf"));
        EXPECT_EQ(info.value(TVXFileTransferFileInfoFileSizeKey).toInt(), c.size);
        // The digest algorithm is announced as SHA, and the digest sent at the end is SHA-1.
        EXPECT_EQ(init.first().parameters.value(1).toString(), QStringLiteral("SHA"));

        QList<int> sizes;
        for (const auto &r : sim->requests(UploadPrefix + QStringLiteral(".continueUpload")))
            sizes.append(r.parameters.value(1).toMap().value(TVXFileBlockDataKey).toByteArray().size());
        EXPECT_EQ(sizes, c.blocks);
        const auto complete = sim->requests(UploadPrefix + QStringLiteral(".completeUpload"));
        ASSERT_EQ(complete.size(), 1);
        // The digest covers the whole file, not the last block, and travels as raw bytes rather
        // than as hex text.
        EXPECT_EQ(complete.first().parameters.value(1).toMap().value(TVXFileTransferFileDigestKey).toByteArray(),
                  QCryptographicHash::hash(data, QCryptographicHash::Sha1));
        // Compares the bytes the simulator put together, which catches a wrong order of blocks
        // that the sizes alone would not show.
        EXPECT_EQ(sim->uploads().value(transferID).data, data);
    }
}

TEST_F(TransferTest, FaxWithFileUploadsFirstAndSendsTheTransferAsPdf)
{
    Outcome o;
    module->sendFax(QStringLiteral("+4930111222"), QString(), writeFile(QStringLiteral("letter.pdf"), pattern(5000)),
                    recorder(o));
    waitFor(o);
    ASSERT_TRUE(o.error.isNull()) << o.error.toString().toStdString();
    // The upload's methods begin with this same name, so the count of one also relies on the log
    // being searched by the whole method name.
    const auto fax = sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax"));
    ASSERT_EQ(fax.size(), 1);
    EXPECT_EQ(fax.first().parameters.size(), 4);
    // The null string given to sendFax goes out as an empty one. It keeps its position, so the
    // transfer ID of the document stays the fourth parameter.
    EXPECT_EQ(fax.first().parameters.value(2), QVariant(QString(QLatin1String(""))));
    EXPECT_TRUE(sim->uploads().contains(fax.first().parameters.value(3).toString()));
    EXPECT_FALSE(o.value.toString().isEmpty());

    // The fax's states name its recipient, and the server files the sent fax with its document under Sent.
    const QString faxID = o.value.toString();
    // The completion only delivers the fax's ID; its states arrive afterwards as events, so SENT
    // has to be waited for.
    ASSERT_TRUE(
        waitUntil([&] { return !delegate.recordsOf(QStringLiteral("receiveFaxState"), YXPFaxKeyState, "SENT").isEmpty(); }));
    EXPECT_EQ(delegate.recordsOf(QStringLiteral("receiveFaxState"), YXPFaxKeyID, faxID).first().value(YXPFaxKeyCalledNumber),
              QStringLiteral("+4930111222"));
    // The simulator's list has the fax just sent at its front. On an empty list value(0) gives an
    // empty map, and the checks below fail instead of crashing.
    const QVariantMap filed = sim->model().faxList.value(0);
    EXPECT_EQ(filed.value(YXPFaxListEntryKeyID).toString(), faxID);
    EXPECT_EQ(filed.value(YXPFaxListEntryKeyFolder).toString(), YXPFaxListFolderSent);
    EXPECT_EQ(filed.value(YXPFaxListEntryKeyCalledNumber).toString(), QStringLiteral("+4930111222"));
    // Fetching the document by the fax's ID closes the circle: the 5000 bytes uploaded have to
    // come back unchanged.
    Outcome document;
    module->getFaxFile(faxID, recorder(document));
    waitFor(document);
    EXPECT_EQ(document.value.toByteArray(), pattern(5000));

    // A failed upload sends no fax and reports once.
    sim->clearRequests();
    // The fault hits the very first step, before there is a transfer ID that a fax could refer to.
    sim->injectFault(UploadPrefix + QStringLiteral(".initializeUpload"), QStringLiteral("disk full"));
    Outcome failed;
    module->sendFax(QStringLiteral("+4930111222"), QString(), writeFile(QStringLiteral("again.pdf"), pattern(10)),
                    recorder(failed));
    waitFor(failed);
    // The server's own fault text reaches the caller of sendFax through the upload's error.
    EXPECT_EQ(failed.error.userInfo().value(XMPPJabberRPCModule::FaultStringKey).toString(), QStringLiteral("disk full"));
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax")).isEmpty());
}

TEST_F(TransferTest, UploadsThatCannotStartOrEndBadlyFailWithCodeZero)
{
    // Empty file and unknown type: refused at creation, nothing sent.
    for (const auto &name : {QStringLiteral("empty.pdf"), QStringLiteral("data.zzqqx")}) {
        Outcome o;
        // Each file has just one defect: empty.pdf has a known type but no bytes, data.zzqqx has
        // 10 bytes but an unknown type.
        const QUrl url = writeFile(name, name.startsWith(QLatin1String("empty")) ? QByteArray() : pattern(10));
        // A null return does not mean silence: the completion still gets the error, exactly once,
        // so a caller must not report the failure a second time.
        EXPECT_EQ(XMPPYXPFileUpload::create(module, url, UploadPrefix, recorder(o)), nullptr);
        waitFor(o);
        EXPECT_TRUE(o.error.is(YXPErrorDomain, YXPErrorCodeFileTransfer)) << name.toStdString();
    }
    // Looks at the whole log, where the round trips made by waitFor() are the only requests
    // allowed.
    for (const auto &request : sim->requests())
        EXPECT_EQ(request.method, QString::fromLatin1(RoundTripMethod)) << "nothing sent but the round trips";

    // A complete-upload answer other than COMPLETED fails with that answer as user info.
    sim->transfer.completeUploadState = TVXFileTransferStateInProgress;
    Outcome o;
    XMPPYXPFileUpload::start(module, writeFile(QStringLiteral("x.pdf"), pattern(100)), UploadPrefix, recorder(o));
    waitFor(o);
    EXPECT_TRUE(o.error.is(YXPErrorDomain, YXPErrorCodeFileTransfer));
    // The state the server answered with is kept in the error, so a caller can tell it from other
    // failures that carry the same code.
    EXPECT_EQ(o.error.userInfo().value(TVXFileTransferStateKey).toString(), QStringLiteral("IN_PROGRESS"));
}

TEST_F(TransferTest, AnUploadWhoseFileShrinksEndsWithAnError)
{
    const QUrl url = writeFile(QStringLiteral("shrinking.pdf"), pattern(8001));
    // Delaying the answer to the first block makes time to shorten the file before the upload goes
    // on to its second.
    sim->injectDelay(UploadPrefix + QStringLiteral(".continueUpload"), 300, 1);
    Outcome o;
    XMPPYXPFileUpload::start(module, url, UploadPrefix, recorder(o));
    ASSERT_TRUE(waitForRequests(UploadPrefix + QStringLiteral(".continueUpload")));
    // 4000 of the 8001 bytes have been sent by now. With 100 bytes left in the file, the next read
    // position lies beyond its end.
    QFile::resize(url.toLocalFile(), 100);
    waitFor(o);
    EXPECT_TRUE(o.error.is(YXPErrorDomain, YXPErrorCodeFileTransfer));
    EXPECT_EQ(sim->requests(UploadPrefix + QStringLiteral(".continueUpload")).size(), 1);
    // The server must not be told that the upload is complete when part of the announced size was
    // never sent.
    EXPECT_TRUE(sim->requests(UploadPrefix + QStringLiteral(".completeUpload")).isEmpty());
}

TEST_F(TransferTest, DownloadsIntoMemoryAndIntoAFolder)
{
    Outcome memory;
    // Without a folder the completion value is the content itself; with one, as further below, it
    // is the URL of the stored file.
    module->getFaxFile(QStringLiteral("fax1"), recorder(memory));
    waitFor(memory);
    ASSERT_TRUE(memory.error.isNull()) << memory.error.toString().toStdString();
    EXPECT_EQ(memory.value.toByteArray(), sim->model().files.value(QStringLiteral("file-fax1")).data);
    // The download asks for file-fax1, not fax1: the ID of the list entry is first exchanged for a
    // file ID, and that one starts the transfer.
    EXPECT_EQ(sim->requests(FaxDownload + QStringLiteral(".initializeDownload")).first().parameters,
              (QVariantList{QStringLiteral("file-fax1"), QStringLiteral("SHA")}));
    // Two blocks of 4000 bytes and one of 1000.
    EXPECT_EQ(sim->requests(FaxDownload + QStringLiteral(".continueDownload")).size(), 3); // 9000 bytes
    EXPECT_EQ(sim->requests(FaxDownload + QStringLiteral(".completeDownload")).size(), 1);

    Outcome folder;
    module->getVoicemailFile(QStringLiteral("vm1"), QUrl::fromLocalFile(target.path()), recorder(folder));
    waitFor(folder);
    ASSERT_TRUE(folder.error.isNull()) << folder.error.toString().toStdString();
    const QUrl url = folder.value.toUrl();
    // The name vm1.wav comes from the server's file information, not from the caller, who gave
    // only the folder.
    EXPECT_EQ(url, QUrl::fromLocalFile(QDir(target.path()).filePath(QStringLiteral("vm1.wav"))));
    QFile f(url.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), sim->model().files.value(QStringLiteral("file-vm1")).data);
    EXPECT_EQ(sim->requests(VoicemailDownload + QStringLiteral(".continueDownload")).size(), 1); // exactly 4000 bytes
}

TEST_F(TransferTest, ServerFileNamesStayInsideTheTargetFolder)
{
    const struct {
        const char *serverName; // empty: no fileName member
        bool omit;
        const char *stored; // empty: refused
    } cases[] = {
        {"", true, "file-vm1"},
        {"../escape.wav", false, "escape.wav"},
        {"..", false, ""},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so that its listing shows the files of this case alone.
        QTemporaryDir folder;
        sim->transfer.omitFileName = c.omit;
        sim->transfer.fileNameOverride = QString::fromLatin1(c.serverName);
        Outcome o;
        module->getVoicemailFile(QStringLiteral("vm1"), QUrl::fromLocalFile(folder.path()), recorder(o));
        waitFor(o);
        const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        // Tests the first character: an empty string stands for a refused download. Where the
        // server gives no name, the file ID serves as one, and "../escape.wav" is cut down to its
        // last component.
        if (*c.stored) {
            EXPECT_TRUE(o.error.isNull()) << c.serverName;
            EXPECT_EQ(files, QStringList{QString::fromLatin1(c.stored)}) << c.serverName;
        } else {
            EXPECT_TRUE(o.error.is(YXPErrorDomain, YXPErrorCodeFileTransfer)) << c.serverName;
            EXPECT_TRUE(files.isEmpty()) << c.serverName;
        }
        // Checks the parent folder too, as a file written there would not appear in the listing.
        EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("../escape.wav"))));
    }
}

// What the folder already holds under the server's name (another program's download of the same file, a link
// someone placed in a shared folder) is neither overwritten, nor followed, nor taken: the download writes a new file
// under the first free name, readable by the user alone whatever the process's umask lets others.
TEST_F(TransferTest, ADownloadNeverWritesOverWhatItsFolderHolds)
{
    // Under 022 a file created with the usual mode 0666 ends up as 0644, readable by others. The
    // 0600 expected below can thus only come from the download itself, not from the environment of
    // the test run.
    const mode_t savedMask = ::umask(022);
    // The mask belongs to the whole process, and a failing ASSERT returns early; the guard
    // restores it on that path as well.
    const auto restoreMask = qScopeGuard([&] { ::umask(savedMask); });
    const QByteArray theirs("another program's download");
    const struct {
        const char *name;
        QStringList files;  // regular files there before, each holding theirs
        bool link;          // vm1.wav is a link to a file outside the folder
        bool danglingLink;  // vm1.wav is a link to a path outside the folder where nothing is
        const char *stored; // where the download lands
    } cases[] = {
        {"a file of that name", {"vm1.wav"}, false, false, "vm1-2.wav"},
        {"the next name taken too", {"vm1.wav", "vm1-2.wav"}, false, false, "vm1-3.wav"},
        {"a link to another file", {}, true, false, "vm1-2.wav"},
        {"a link to nothing", {}, false, true, "vm1-2.wav"},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        QTemporaryDir outside;
        for (const QString &name : c.files) {
            QFile f(QDir(folder.path()).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        // Exists only in the case with the link to a file. For the dangling link the path stays
        // empty, so that a file appearing there shows that the link was followed.
        const QString victim = outside.filePath(QStringLiteral("victim"));
        if (c.link) {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(theirs);
        }
        if (c.link || c.danglingLink) {
            ASSERT_TRUE(QFile::link(victim, QDir(folder.path()).filePath(QStringLiteral("vm1.wav"))));
        }

        Outcome o;
        module->getVoicemailFile(QStringLiteral("vm1"), QUrl::fromLocalFile(folder.path()), recorder(o));
        waitFor(o);
        ASSERT_TRUE(o.error.isNull()) << c.name << ": " << o.error.toString().toStdString();
        const QString stored = QDir(folder.path()).filePath(QString::fromLatin1(c.stored));
        EXPECT_EQ(o.value.toUrl().toLocalFile().toStdString(), stored.toStdString()) << c.name;
        struct stat info {};
        // lstat looks at the entry itself. With stat, a link left at this name would be judged by
        // the file it points to.
        ASSERT_EQ(::lstat(QFile::encodeName(stored).constData(), &info), 0) << c.name;
        // The mask drops the file type and keeps the permission bits together with set-ID and
        // sticky: a mode of 0100600 becomes 0600.
        EXPECT_EQ(info.st_mode & 07777, mode_t(0600)) << c.name;
        QFile downloaded(stored);
        ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(downloaded.readAll(), sim->model().files.value(QStringLiteral("file-vm1")).data) << c.name;
        for (const QString &name : c.files) {
            QFile f(QDir(folder.path()).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(f.readAll(), theirs) << c.name << ": " << name.toStdString();
        }
        if (c.link) {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(f.readAll(), theirs) << c.name;
        }
        if (c.danglingLink) {
            // Opening a dangling link for writing would normally create its target, so this path
            // has to be still empty after the download.
            EXPECT_FALSE(QFileInfo::exists(victim)) << c.name;
        }
    }
}

TEST_F(TransferTest, BadBlocksEndTheDownloadAndRemoveThePartialFile)
{
    const struct {
        const char *name;
        bool corrupt;
        bool empty;
    } cases[] = {{"corrupt digest", true, false}, {"empty blocks", false, true}};
    for (const auto &c : cases) {
        sim->clearRequests();
        // Both switches are set in each case, which also turns off the one left on by the case
        // before.
        sim->transfer.corruptBlockDigest = c.corrupt;
        sim->transfer.emptyBlocks = c.empty;
        Outcome o;
        module->getFaxFile(QStringLiteral("fax1"), QUrl::fromLocalFile(target.path()), recorder(o));
        waitFor(o);
        EXPECT_TRUE(o.error.is(YXPErrorDomain, YXPErrorCodeFileTransfer)) << c.name;
        // An empty block brings the download no nearer to its 9000 bytes, so asking again could go
        // on without end; a block with a wrong digest is not requested again either.
        EXPECT_EQ(sim->requests(FaxDownload + QStringLiteral(".continueDownload")).size(), 1) << c.name << ": no retry, no loop";
        // Both cases share the folder, so a partial file left by the first would make the second
        // fail too.
        EXPECT_TRUE(downloadDirEntries().isEmpty()) << c.name;
    }
}

TEST_F(TransferTest, AFailingFileIdRequestStartsNoDownload)
{
    // Only the request for the file ID fails. Without that ID there is nothing to initialize, and
    // the caller gets the error of this first request.
    sim->injectFault(QStringLiteral("yxp.v30.requests.faxList.getFaxFile"), QStringLiteral("no such entry"));
    Outcome o;
    module->getFaxFile(QStringLiteral("fax1"), recorder(o));
    waitFor(o);
    EXPECT_FALSE(o.error.isNull());
    EXPECT_TRUE(sim->requests(FaxDownload + QStringLiteral(".initializeDownload")).isEmpty());

    // A transfer the server marks FAILED ends with code 0.
    sim->clearInjections();
    Outcome unknown;
    // Starts the download directly with an ID the server does not know, skipping the lookup, so
    // that the failure comes from the transfer itself.
    XMPPYXPFileDownload::start(module, QStringLiteral("no-such-file"), {}, FaxDownload, recorder(unknown));
    waitFor(unknown);
    EXPECT_TRUE(unknown.error.is(YXPErrorDomain, YXPErrorCodeFileTransfer));
}
