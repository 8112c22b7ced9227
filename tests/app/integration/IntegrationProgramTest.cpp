// Runs the real program's automation and peripherals: script commands on the session bus and user scripts, the
// call-response browser, the helper link and the fax plug-ins, a key module, a busylight and a headset.
#include "DesktopSession.h"
#include "EnvProcess.h"
#include "HidFixtures.h"
#include "KM9Pty.h"
#include "LocalMessageChannel.h"
#include "ProgramDesk.h"
#include "SettingsKeys.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>

#include <X11/keysym.h>

namespace {

// Web pages on loopback: every GET is answered with a small page, and its request line kept.
struct LoopbackPages {
    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, this] {
                    const QByteArray request = socket->readAll();
                    if (!request.startsWith("GET"))
                        return;
                    requests.append(QString::fromLatin1(request.left(request.indexOf('\r'))));
                    const QByteArray body = "<html><head><title>Customer</title></head><body>Customer</body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n" + headers +
                                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    // The call-response page "Customer Record" (id) of the program of home, served here: for callers from 030, at
    // responsePath with the caller's number for each $(callerid).
    void offerCustomerRecord(const QString &home, const QString &id, const QString &responsePath) const
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::BrowserCallResponseURLs,
                          QVariantList{QVariantMap{{"ID", id},
                                                   {"name", "Customer Record"},
                                                   {"URL", base() + "/"},
                                                   {"callResponseURL", base() + responsePath},
                                                   {"callState", 1},
                                                   {"callDirection", 1},
                                                   {"callerIDFilter", "030*"},
                                                   {"showInMenu", 1},
                                                   {"openInBrowser", 0}}});
        settings.sync();
    }

    QTcpServer server;
    QStringList requests;
    QByteArray headers; // more header lines of every answer, each ending in CRLF
};

// One page over HTTPS behind a certificate nobody vouches for (an EC key, made here for 127.0.0.1): the request lines it
// answered, once the client has taken the certificate.
struct UntrustedPage : QTcpServer {
    bool listen(const QTemporaryDir &dir, QString *error)
    {
        const QString certificate = dir.filePath(QStringLiteral("page.crt"));
        const QString keyPath = dir.filePath(QStringLiteral("page.key"));
        if (!EnvProcess::makeCertificate(certificate, keyPath, QStringLiteral("IP:127.0.0.1"), error))
            return false;
        QFile keyFile(keyPath);
        if (!keyFile.open(QIODevice::ReadOnly))
            return false;
        key = QSslKey(&keyFile, QSsl::Ec);
        chain = QSslCertificate::fromPath(certificate);
        return !key.isNull() && !chain.isEmpty() && QTcpServer::listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/ticket").arg(serverPort()); }
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            const QByteArray request = socket->readAll();
            if (!request.startsWith("GET"))
                return;
            requests.append(QString::fromLatin1(request.left(request.indexOf('\r'))));
            const QByteArray body = "<html><head><title>Ticket</title></head><body>Ticket</body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->setLocalCertificate(chain.first());
        socket->setPrivateKey(key);
        socket->startServerEncryption();
    }

    QSslKey key;
    QList<QSslCertificate> chain;
    QStringList requests;
};

// A short PDF letter in folder to send as a fax: its path, empty when it cannot be written.
QString writeLetter(const QTemporaryDir &folder)
{
    const QString pdf = folder.filePath(QStringLiteral("letter.pdf"));
    QFile file(pdf);
    if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n") < 0)
        return {};
    return pdf;
}

// A program logged in at launch that takes faxes from scripts on the session bus, and a letter for them to send.
struct FaxScripts {
    static constexpr int Places = 64; // as many faxes as the program lets wait for their state
    static QString service() { return QString::fromLatin1(SingleInstance::ServiceName); }
    static QString path() { return QString::fromLatin1(SingleInstance::ObjectPath); }

    // Use as ASSERT_NO_FATAL_FAILURE(faxes.start(desk)).
    void start(ProgramDesk &desk)
    {
        ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
        pdf = writeLetter(desk.dir);
        ASSERT_FALSE(pdf.isEmpty());
        program = std::make_unique<Program>(desk.home);
        ASSERT_TRUE(program->waitForLog("TVXConnectionStateConnected")) << program->log.toStdString();
        client = std::make_unique<QDBusInterface>(service(), path(), service());
        client->setTimeout(120000);
    }
    // SendFax's arguments for the letter, its call waiting timeoutSeconds for the fax's final state.
    QVariantMap fax(int timeoutSeconds) const
    {
        return QVariantMap{{QStringLiteral("faxNumber"), QStringLiteral("0301234567")},
                           {QStringLiteral("faxFile"), pdf},
                           {QStringLiteral("timeout"), timeoutSeconds}};
    }
    // Sends Places faxes that never end from script with SendFax's arguments, each call waiting a second for its
    // answer; the calls once all have finished, none when they do not.
    std::optional<QList<QDBusPendingCall>> sendNeverEnding(PbxSimulator &sim, const QDBusConnection &script,
                                                           const QVariantList &arguments) const
    {
        sim.faxStatesAfterSend = QStringList{QStringLiteral("SENDING")};
        QDBusInterface impatient(service(), path(), service(), script);
        impatient.setTimeout(1000);
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < Places; ++i)
            calls.append(impatient.asyncCallWithArgumentList(QStringLiteral("SendFax"), arguments));
        if (!TestSupport::waitUntil([&] {
                return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall &call) { return call.isFinished(); });
            }))
            return std::nullopt;
        return calls;
    }
    // A fax from the test's own bus connection, which waits as long as the fax may: the answer.
    QDBusMessage send(const QVariantMap &arguments) const
    {
        QDBusPendingCall pending = client->asyncCall(QStringLiteral("SendFax"), arguments);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return pending.isFinished(); }, 60000)) << program->log.toStdString();
        return pending.reply();
    }

    QString pdf;
    std::unique_ptr<Program> program;
    std::unique_ptr<QDBusInterface> client;
};

// The bound of a wait that takes in the web engine's first start in the program: its libraries loaded and its
// processes started, on the program's main thread in part. A few seconds on an idle machine, far longer on a loaded one.
constexpr int WebEngineStartMs = 120000;

// The program on the desk's display with a web engine that runs here (no sandbox as root, no GPU).
QMap<QString, QString> withWebEngine(const XvfbServer &xvfb)
{
    return onDisplay(xvfb, {{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1")},
                            {QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu")}});
}

} // namespace

// Scripts drive the program over the session bus: a call placed (the simulator sees it), the call IDs read, a PDF
// sent as a fax answered by its final state, script errors for unusable arguments; and a script of the user's
// MonitorScripts folder records an incoming call.
TEST_F(ProgramTest, ScriptsPlaceCallsSendFaxesAndUserScriptsSeeCalls)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    const QString scripts = home + QStringLiteral("/data/MonitorScripts");
    ASSERT_TRUE(QDir().mkpath(scripts));
    // Each call state runs the script on its own, and runs of earlier calls may still be going: each run writes a file
    // of its own (through one of its own), named after the number and the state.
    const QString recorded = desk.dir.filePath(QStringLiteral("recorded-call"));
    {
        QFile script(scripts + QStringLiteral("/record-calls"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n[ \"$1\" = YXPCommunicationCallService ] || exit 0\n"
                     "{ printf '%s %s %s\\n' \"$2\" \"$3\" \"$4\"; cat; } > \"" +
                     recorded.toUtf8() + ".$$\" && mv \"" + recorded.toUtf8() + ".$$\" \"" + recorded.toUtf8() + "-$2-$3\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QString pdf = writeLetter(desk.dir);
    ASSERT_FALSE(pdf.isEmpty());
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();

    QDBusInterface client(QString::fromLatin1(SingleInstance::ServiceName), QString::fromLatin1(SingleInstance::ObjectPath),
                          QString::fromLatin1(SingleInstance::ServiceName));
    // A fax answers only when it has ended: the script raises the bus's reply time-out.
    client.setTimeout(120000);
    const auto ask = [&](const QString &method, const QVariantList &arguments) {
        QDBusPendingCall pending = client.asyncCallWithArgumentList(method, arguments);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return pending.isFinished(); }, 60000)) << program.log.toStdString();
        return QDBusMessage(pending.reply());
    };

    sim->clearRequests();
    const QDBusMessage placed = ask(QStringLiteral("PlaceCall"), {QStringLiteral("2002")});
    ASSERT_EQ(placed.type(), QDBusMessage::ReplyMessage) << placed.errorMessage().toStdString();
    const QString callID = placed.arguments().value(0).toString();
    EXPECT_FALSE(callID.isEmpty());
    const auto placeRequests = sim->requests(QStringLiteral("yxp.v30.requests.call.placeCallWithPhone"));
    ASSERT_EQ(placeRequests.size(), 1);
    EXPECT_EQ(placeRequests.first().parameters.value(0).toString(), QStringLiteral("2002"));

    const QDBusMessage ids = ask(QStringLiteral("GetCallIDs"), {});
    ASSERT_EQ(ids.type(), QDBusMessage::ReplyMessage) << ids.errorMessage().toStdString();
    EXPECT_TRUE(ids.arguments().value(0).toStringList().contains(callID));

    const QDBusMessage hungUp = ask(QStringLiteral("HangupCall"), {callID});
    ASSERT_EQ(hungUp.type(), QDBusMessage::ReplyMessage) << hungUp.errorMessage().toStdString();
    EXPECT_TRUE(hungUp.arguments().value(0).toBool());

    const QDBusMessage empty = ask(QStringLiteral("HangupCall"), {QString()});
    EXPECT_EQ(empty.errorName(), SingleInstance::scriptErrorName(-1703));
    const QDBusMessage number = ask(QStringLiteral("PlaceCall"), {QVariant::fromValue(QDBusVariant(2002)), QVariantMap()});
    EXPECT_EQ(number.errorName(), SingleInstance::scriptErrorName(-1700));

    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("foreign:FAILED"), QStringLiteral("SENT")};
    const QDBusMessage fax =
        ask(QStringLiteral("SendFax"), {QVariantMap{{QStringLiteral("faxNumber"), QStringLiteral("0301234567")},
                                                    {QStringLiteral("faxFile"), pdf},
                                                    {QStringLiteral("timeout"), 120}}});
    ASSERT_EQ(fax.type(), QDBusMessage::ReplyMessage) << fax.errorMessage().toStdString();
    EXPECT_EQ(fax.arguments().value(0).toString(), QStringLiteral("SENT"));
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax")).size(), 1);
    const QDBusMessage notPDF = ask(QStringLiteral("SendFax"), {QStringLiteral("0301234567"), home + QStringLiteral("/ca.pem")});
    EXPECT_EQ(notPDF.errorName(), SingleInstance::scriptErrorName(-1703));

    sim->scriptIncomingCall(QStringLiteral("0309876543"), {QStringLiteral("SIP/2001")});
    const QString ringing = recorded + QStringLiteral("-0309876543-0");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFile::exists(ringing); }, 30000)) << program.log.toStdString();
    QFile record(ringing);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray text = record.readAll();
    EXPECT_TRUE(text.startsWith("0309876543 0 true\n{")) << text.toStdString();

    quitAndForgetPassword(program, home, account);
}

// Fax scripts that gave up (their bus call timed out, then the script ended) leave nothing waiting in the program:
// as many as it lets wait at once, and the next script's fax still goes out and is answered by its final state.
TEST_F(ProgramTest, FaxScriptsThatGaveUpDoNotLockOutTheNextFax)
{
    FaxScripts faxes;
    ASSERT_NO_FATAL_FAILURE(faxes.start(desk));
    Program &program = *faxes.program;

    // The faxes are sent and never end; each script waits a second for its answer, then gives up and ends.
    QString gone;
    {
        QDBusConnection script = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fax-scripts"));
        ASSERT_TRUE(script.isConnected());
        gone = script.baseService();
        const auto calls = faxes.sendNeverEnding(*sim, script, {QStringLiteral("0301234567"), faxes.pdf});
        ASSERT_TRUE(calls);
        for (const QDBusPendingCall &call : *calls)
            EXPECT_EQ(call.error().type(), QDBusError::NoReply) << call.error().message().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fax-scripts"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(gone); }));

    // The next script's fax ends: its state answers it.
    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("SENT")};
    const QDBusMessage answer = faxes.send(faxes.fax(120));
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorName().toStdString() << program.log.toStdString();
    EXPECT_EQ(answer.arguments().value(0).toString(), QStringLiteral("SENT"));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A fax waits for its state as long as its call does, whoever sent it: a script that stays on the bus after its
// calls' time-outs holds none of the places of waiting faxes, and the next script's fax is answered by its state.
// With every place taken, a further fax is refused with the error that says so.
TEST_F(ProgramTest, AFaxWaitsAsLongAsItsCallWhoeverSentIt)
{
    FaxScripts faxes;
    ASSERT_NO_FATAL_FAILURE(faxes.start(desk));
    Program &program = *faxes.program;
    const QString faxRequest = QStringLiteral("yxp.v30.requests.fax.sendFax");
    constexpr int Places = FaxScripts::Places;

    // A script sends faxes that never end, each call waiting a second; it gives up on them and stays on the bus.
    QDBusConnection script = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fax-script"));
    ASSERT_TRUE(script.isConnected());
    const auto disconnectScript = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("fax-script")); });
    const auto calls = faxes.sendNeverEnding(*sim, script, {faxes.fax(1)});
    ASSERT_TRUE(calls);
    for (const QDBusPendingCall &call : *calls)
        EXPECT_TRUE(call.error().type() == QDBusError::NoReply || call.reply().arguments().value(0) == QVariant(QString()))
            << call.error().message().toStdString();
    // The program lets each go at its call's time-out.
    const QByteArray ended = "waited for its state as long as its call's time-out (1 s)";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(ended) == Places; }, 60000)) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(faxRequest).size() == Places; })) << program.log.toStdString();

    // Another script's fax goes out and is answered by its final state.
    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("SENT")};
    const QDBusMessage sent = faxes.send(faxes.fax(120));
    ASSERT_EQ(sent.type(), QDBusMessage::ReplyMessage) << sent.errorMessage().toStdString() << program.log.toStdString();
    EXPECT_EQ(sent.arguments().value(0).toString(), QStringLiteral("SENT"));

    // The script's faxes that wait ten minutes take every place: the next fax is refused as one too many.
    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING")};
    QDBusInterface patient(FaxScripts::service(), FaxScripts::path(), FaxScripts::service(), script);
    patient.setTimeout(600000);
    QList<QDBusPendingCall> waiting;
    for (int i = 0; i < Places; ++i)
        waiting.append(patient.asyncCall(QStringLiteral("SendFax"), faxes.fax(600)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(faxRequest).size() == 2 * Places + 1; }, 60000))
        << program.log.toStdString();
    const QDBusMessage refused = faxes.send(faxes.fax(120));
    EXPECT_EQ(refused.errorName(), SingleInstance::scriptErrorName(SingleInstance::ScriptErrorTooManyWaiting));
    EXPECT_TRUE(refused.errorMessage().contains(QLatin1String("too many"))) << refused.errorMessage().toStdString();
    EXPECT_EQ(sim->requests(faxRequest).size(), 2 * Places + 1);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A call-response URL opens the in-app browser on a loopback page with the caller's number; the web engine is
// loaded only then.
TEST_F(ProgramTest, CallResponseURLOpensTheInAppBrowserWithTheCallersNumber)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackPages pages;
    ASSERT_TRUE(pages.listen());
    const QStringList &requests = pages.requests;
    const QString id = QStringLiteral("A4E2B7C1-3D5F-4A6B-9C8D-7E1F2A3B4C33");
    pages.offerCustomerRecord(desk.home, id, QStringLiteral("/find?number=$(callerid)&again=$(callerid)"));
    Program program(desk.home, {}, withWebEngine(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    EXPECT_FALSE(mapsLibrary(program, "libQt5WebEngineCore"));

    // A caller the filter leaves out opens nothing; one it takes opens the page with the number.
    sim->scriptIncomingCall(QStringLiteral("+49301111"), {QStringLiteral("SIP/2001")});
    sim->scriptIncomingCall(QStringLiteral("0309876543"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !requests.isEmpty(); }, WebEngineStartMs)) << program.log.toStdString();
    EXPECT_EQ(requests.first(), QStringLiteral("GET /find?number=0309876543&again=0309876543 HTTP/1.1"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !desk.xvfb.shownWindows(QStringLiteral("Customer Record")).isEmpty(); }))
        << program.log.toStdString();
    EXPECT_TRUE(mapsLibrary(program, "libQt5WebEngineCore"));
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return programSettings(desk.home).boolForKey(QStringLiteral("VXBrowserWindow-") + id + QStringLiteral("-Visible"));
    }));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The web engine keeps what a page leaves (cookies, storage, cache: of a call-response page, with the caller's number)
// in the program's folders: below TOLVANEX_HOME, or in the program's XDG folders. Nothing of the program's goes into
// the user's home then, its desktop entry neither.
TEST_F(ProgramTest, ACallResponsePageLeavesNothingInTheUsersHome)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackPages pages;
    ASSERT_TRUE(pages.listen());
    pages.headers = "Set-Cookie: caller=0309876543; Max-Age=86400; Path=/\r\n";
    const QString id = QStringLiteral("9D1E2F30-4A5B-4C6D-8E7F-901A2B3C4D5E");
    pages.offerCustomerRecord(desk.home, id, QStringLiteral("/find?number=$(callerid)"));
    const struct {
        const char *name;
        bool programHome; // TOLVANEX_HOME and no XDG folders, or the XDG folders alone
    } cases[] = {{"TOLVANEX_HOME", true}, {"XDG folders", false}};
    for (const auto &c : cases) {
        QTemporaryDir userHome;
        QMap<QString, QString> environment = withWebEngine(desk.xvfb);
        environment.insert(QStringLiteral("HOME"), userHome.path());
        QString data, cache;
        if (c.programHome) {
            for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
                environment.insert(QString::fromLatin1(name), QString());
            data = desk.home + QStringLiteral("/data");
            cache = desk.home + QStringLiteral("/cache");
        } else {
            const QString xdg = desk.dir.filePath(QStringLiteral("xdg"));
            environment.insert(QStringLiteral("TOLVANEX_HOME"), QString());
            for (const char *name : {"data", "config", "cache", "state"}) {
                ASSERT_TRUE(QDir().mkpath(xdg + QLatin1Char('/') + QLatin1String(name)));
                environment.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name).toUpper()),
                                   xdg + QLatin1Char('/') + QLatin1String(name));
            }
            // The settings of the desk's home are the program's.
            ASSERT_TRUE(QFile::link(desk.home + QStringLiteral("/config"), xdg + QStringLiteral("/config/tolvanex")));
            data = xdg + QStringLiteral("/data/tolvanex");
            cache = xdg + QStringLiteral("/cache/tolvanex");
        }
        pages.requests.clear();
        {
            // The page's window, left open by the run before, does not open at launch.
            Settings settings = programSettings(desk.home);
            settings.removeObject(QStringLiteral("VXBrowserWindow-") + id + QStringLiteral("-Visible"));
            settings.sync();
        }
        Program program(desk.home, {}, environment);
        ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << c.name << program.log.toStdString();
        sim->scriptIncomingCall(QStringLiteral("0309876543"), {QStringLiteral("SIP/2001")});
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return pages.requests.contains(QStringLiteral("GET /find?number=0309876543 HTTP/1.1")); }, WebEngineStartMs))
            << c.name << ": " << pages.requests.join(QLatin1Char(' ')).toStdString() << program.log.toStdString();
        // The page has been shown (its cookie taken) once its title reaches the window.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !desk.xvfb.shownWindows(QStringLiteral("Customer Record")).isEmpty(); }))
            << c.name << program.log.toStdString();
        const bool last = &c == &cases[std::size(cases) - 1];
        if (last) {
            ASSERT_NO_FATAL_FAILURE(quitAndForgetPassword(program, desk.home, desk.account));
        } else {
            program.process.terminate();
            ASSERT_TRUE(program.waitForExit()) << c.name << program.log.toStdString();
            EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << c.name << program.log.toStdString();
        }

        QStringList inHome;
        QDirIterator files(userHome.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            inHome.append(QDir(userHome.path()).relativeFilePath(files.next()));
        EXPECT_TRUE(inHome.isEmpty()) << c.name << ": " << inHome.join(QLatin1Char(' ')).toStdString();
        // The page's cookie (the caller's number) is kept there.
        EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/browser/Cookies"))) << c.name;
        EXPECT_TRUE(QFileInfo(cache + QStringLiteral("/browser")).isDir()) << c.name;
    }
}

// The tray menu's Bookmarks submenu lists the user's bookmarks; the one chosen opens its page in its own browser
// window, titled by its name.
TEST_F(ProgramTest, ABookmarkChosenFromTheTrayMenuOpensItsPageInItsBrowserWindow)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    LoopbackPages pages;
    ASSERT_TRUE(pages.listen());
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::BrowserBookmarks, QVariantList{QVariantMap{{"ID", "0F6B2A4C-1D3E-4F50-8A9B-C1D2E3F4A5B6"},
                                                                                   {"name", "Wiki"},
                                                                                   {"URL", pages.base() + "/wiki"},
                                                                                   {"isRurerure", 0}},
                                                                       QVariantMap{{"ID", "7C8D9EA0-B1C2-4D3E-9F40-5162738495A6"},
                                                                                   {"name", "Team Calendar"},
                                                                                   {"URL", pages.base() + "/calendar"},
                                                                                   {"isRurerure", 0}}});
        settings.sync();
    }
    Program program(desk.home, {}, withWebEngine(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    TrayStandIn &input = *desk.input;

    // Up to the submenu, into it (its first bookmark), down to the second.
    ASSERT_TRUE(openStatusMenu(program, input));
    ASSERT_TRUE(highlightMenuItem(program, input, "Status menu", QStringLiteral("bookmarks"), XK_Up));
    ASSERT_TRUE(highlightMenuItem(program, input, "Status menu", QStringLiteral("openBrowserWindow"), XK_Right, 1));
    ASSERT_TRUE(highlightMenuItem(program, input, "Status menu", QStringLiteral("openBrowserWindow"), XK_Down, 1));
    // The item's action opens the first web page: the menu logs the choice once the web engine has started.
    ASSERT_TRUE(chooseHighlightedMenuItem(program, input, "Status menu", QStringLiteral("openBrowserWindow"), WebEngineStartMs));

    EXPECT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Team Calendar")).size() == 1; },
                                       WebEngineStartMs))
        << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return pages.requests.contains(QStringLiteral("GET /calendar HTTP/1.1")); },
                                       WebEngineStartMs))
        << pages.requests.join(QLatin1Char('\n')).toStdString() << program.log.toStdString();
    EXPECT_TRUE(desk.xvfb.shownWindows(QStringLiteral("Wiki")).isEmpty());
    EXPECT_FALSE(pages.requests.contains(QStringLiteral("GET /wiki HTTP/1.1")));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A browser window chosen from the bar window's menu (on a desktop without a tray or window manager) opens inside
// the screen and clear of the bar window's title, status and dial field, not at the screen's corner over them.
TEST_F(ProgramTest, ABrowserWindowOpensClearOfTheBarWindow)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay({1024, 700}));
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    const QString title = QStringLiteral("Front Door");
    const QString barTitle = QString::fromLatin1(TVXQuickAccessBarWindowController::Title);
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::UserName, QStringLiteral("2001"));
        settings.setValue(SettingsKeys::AutoLogin, false);
        // A door camera: a picture, no web engine.
        settings.setValue(SettingsKeys::BrowserBookmarks, QVariantList{QVariantMap{{"ID", "2E5F7A90-3B4C-4D5E-8F60-718293A4B5C6"},
                                                                                   {"name", title},
                                                                                   {"URL", "http://127.0.0.1:9/door.jpg"},
                                                                                   {"isRurerure", 1}}});
        settings.setValue(
            TVXThemeWindow::frameSettingsKey(QString::fromLatin1(TVXQuickAccessBarWindowController::FrameAutosaveName)),
            QStringLiteral("20 10 940 160"));
        settings.sync();
    }
    Program program(home, {}, onDisplay(xvfb));
    ASSERT_TRUE(program.waitForLog("No system tray: the quick access bar window shows, with the main menu."))
        << program.log.toStdString();
    const auto bar = settledWindow(xvfb, barTitle);
    ASSERT_TRUE(bar) << program.log.toStdString();
    TrayStandIn input(xvfb.displayName());
    ASSERT_TRUE(openMainMenu(input, program, *bar)) << program.log.toStdString();
    ASSERT_TRUE(highlightMenuItem(program, input, "Main menu", QStringLiteral("bookmarks"), XK_Up));
    ASSERT_TRUE(highlightMenuItem(program, input, "Main menu", QStringLiteral("openBrowserWindow"), XK_Right, 1));
    ASSERT_TRUE(chooseHighlightedMenuItem(program, input, "Main menu", QStringLiteral("openBrowserWindow")));

    const auto browser = settledWindow(xvfb, title);
    ASSERT_TRUE(browser) << program.log.toStdString();
    EXPECT_FALSE(browser->intersects(*bar)) << browser->x() << "," << browser->y() << " " << browser->width() << "x"
                                            << browser->height() << " over the bar at " << bar->y() << ".." << bar->bottom();
    EXPECT_TRUE(QRect(0, 0, 1024, 700).contains(*browser));
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
}

// A browser window open at quit comes back at the next launch where the user moved it.
TEST_F(ProgramTest, ABrowserWindowComesBackWhereItWasLeft)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    const QString id = QStringLiteral("5B0C9E21-7A44-4D2B-8E6F-1C2D3E4F5A6B");
    const QString title = QStringLiteral("Front Door");
    {
        Settings settings = programSettings(home);
        // A door camera: a picture, no web engine.
        settings.setValue(
            SettingsKeys::BrowserBookmarks,
            QVariantList{QVariantMap{{"ID", id}, {"name", title}, {"URL", "http://127.0.0.1:9/door.jpg"}, {"isRurerure", 1}}});
        settings.setValue(QStringLiteral("VXBrowserWindow-") + id + QStringLiteral("-Visible"), true);
        settings.sync();
    }
    const QMap<QString, QString> display = onDisplay(xvfb);
    const QPoint moved(140, 70);
    QList<QRect> shown;
    {
        Program first(home, {}, display);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return (shown = xvfb.shownWindows(title)).size() == 1; }))
            << first.log.toStdString();
        ASSERT_NE(shown.first().topLeft(), moved);
        ASSERT_EQ(xvfb.moveWindows(title, moved), 1);
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            shown = xvfb.shownWindows(title);
            return shown.size() == 1 && shown.first().topLeft() == moved;
        }));
        // The program has taken the move in before it is asked to quit.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return programSettings(home)
                .stringForKey(TVXThemeWindow::frameSettingsKey(QStringLiteral("VXBrowserWindow-") + id))
                .startsWith(QStringLiteral("140 70 "));
        }));
        first.process.terminate();
        ASSERT_TRUE(first.waitForExit()) << first.log.toStdString();
    }
    const QSize size = shown.first().size();
    Program second(home, {}, display);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        shown = xvfb.shownWindows(title);
        return shown.size() == 1 && shown.first() == QRect(moved, size);
    })) << second.log.toStdString();
    second.process.terminate();
    ASSERT_TRUE(second.waitForExit()) << second.log.toStdString();
}

// A page behind a certificate nobody vouches for: the program asks; the user's "Continue" (a click on that button of
// the question) loads the page, and the window shows it, not the error page.
TEST_F(ProgramTest, ContinueOnAnUntrustedCertificateLoadsThePage)
{
    ASSERT_NO_FATAL_FAILURE(desk.startDisplay());
    XvfbServer &xvfb = desk.xvfb;
    const QString home = desk.quietHome();
    UntrustedPage page;
    QString error;
    ASSERT_TRUE(page.listen(desk.dir, &error)) << error.toStdString();
    const QString id = QStringLiteral("3C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E6F");
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::BrowserBookmarks,
                          QVariantList{QVariantMap{{"ID", id}, {"name", "Tickets"}, {"URL", page.url()}, {"isRurerure", 0}}});
        settings.setValue(QStringLiteral("VXBrowserWindow-") + id + QStringLiteral("-Visible"), true);
        settings.sync();
    }
    Program program(home, {}, withWebEngine(xvfb));
    const QString question = QStringLiteral("Verify Certificate");
    TrayStandIn input(xvfb.displayName());
    // The question comes once the web engine has started and met the certificate.
    ASSERT_TRUE(clickLoggedPlace(input, program, "Button \"Continue\" of the alert \"Verify Certificate\"", question))
        << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return xvfb.shownWindows(question).isEmpty(); })) << program.log.toStdString();
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return page.requests.contains(QStringLiteral("GET /ticket HTTP/1.1")); }, WebEngineStartMs))
        << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("Page loaded in web view")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("The error page shows")) << program.log.toStdString();
    // The web view's lines name the operations that write them.
    EXPECT_TRUE(program.logLine("webView didReceiveAuthenticationChallenge").contains(" certificateError: "))
        << program.logLine("webView didReceiveAuthenticationChallenge").toStdString();
    EXPECT_TRUE(program.logLine("Page loaded in web view").contains(" loadFinished: "))
        << program.logLine("Page loaded in web view").toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
}

// The program's helper link and fax plug-in listener in a private runtime folder: a helper there is asked its version
// and told whether the program is connected; a plug-in sends a PDF as a fax and hears its states, in order.
TEST_F(ProgramTest, HelperAndFaxPluginReachTheProgramInTheRuntimeFolder)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    const QString runtime = desk.runtime();
    const QString pdf = writeLetter(desk.dir);
    ASSERT_FALSE(pdf.isEmpty());

    // The helper: answers the version; asks whether the program is connected.
    LocalMessageServer helper;
    ASSERT_TRUE(helper.listen(runtime + QStringLiteral("/com.tolvanex.Tolvanex-Client.Portreeve.BQCClient")));
    QList<QVariantMap> helperHeard;
    QPointer<LocalMessageChannel> helperChannel;
    QObject::connect(&helper, &LocalMessageServer::newChannel, [&](LocalMessageChannel *channel) {
        helperChannel = channel;
        QObject::connect(channel, &LocalMessageChannel::messageReceived, channel, [&, channel](const QVariantMap &message) {
            helperHeard.append(message);
            if (message.value(QStringLiteral("op")) == QLatin1String("getVersion"))
                channel->send(
                    {{QStringLiteral("op"), QStringLiteral("version")}, {QStringLiteral("version"), QStringLiteral("4.2")}});
        });
    });

    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("SENT")};
    Program program(home);
    ASSERT_TRUE(program.waitForLog("TVXConnectionStateConnected")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Connected to Portreeve version 4.2")) << program.log.toStdString();
    ASSERT_TRUE(helperChannel);
    helperChannel->send({{QStringLiteral("op"), QStringLiteral("getIsConnected")}});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::any_of(helperHeard.begin(), helperHeard.end(), [](const QVariantMap &m) {
            return m.value(QStringLiteral("op")) == QLatin1String("isConnected") && m.value(QStringLiteral("connected")).toBool();
        });
    })) << program.log.toStdString();

    // A plug-in of the user: asks, sends a fax, hears its states.
    const QString listener = runtime + QStringLiteral("/tolvanex-fax-plugins");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(listener); })) << program.log.toStdString();
    std::unique_ptr<LocalMessageChannel> plugin(LocalMessageChannel::connectTo(listener));
    QList<QVariantMap> pluginHeard;
    QObject::connect(plugin.get(), &LocalMessageChannel::messageReceived, [&](const QVariantMap &m) { pluginHeard.append(m); });
    QObject::connect(plugin.get(), &LocalMessageChannel::connected, [&] {
        plugin->send({{QStringLiteral("op"), QStringLiteral("getIsConnected")}});
        plugin->send({{QStringLiteral("op"), QStringLiteral("sendFax")},
                      {QStringLiteral("requestID"), 7},
                      {QStringLiteral("to"), QStringLiteral("0301234567")},
                      {QStringLiteral("faxID"), QStringLiteral("PLUGIN-FAX-1")},
                      {QStringLiteral("file"), QUrl::fromLocalFile(pdf).toString()}});
    });
    const auto ops = [&] {
        QStringList list;
        for (const QVariantMap &m : pluginHeard)
            list.append(m.value(QStringLiteral("op")).toString() +
                        (m.contains(QStringLiteral("fax"))
                             ? QLatin1Char(' ') + m.value(QStringLiteral("fax")).toMap().value(QStringLiteral("state")).toString()
                             : QString()));
        return list;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ops().contains(QStringLiteral("receiveFaxState SENT")); }, 60000))
        << ops().join(',').toStdString() << program.log.toStdString();
    const QStringList heard = ops();
    EXPECT_EQ(heard.first(), QStringLiteral("isConnected"));
    EXPECT_TRUE(pluginHeard.first().value(QStringLiteral("connected")).toBool());
    EXPECT_TRUE(heard.contains(QStringLiteral("sendFaxReply")));
    EXPECT_LT(heard.indexOf(QStringLiteral("receiveFaxState SENDING")), heard.indexOf(QStringLiteral("receiveFaxState SENT")));
    for (const QVariantMap &m : pluginHeard) {
        if (m.value(QStringLiteral("op")) == QLatin1String("sendFaxReply")) {
            EXPECT_EQ(m.value(QStringLiteral("requestID")).toInt(), 7);
            EXPECT_FALSE(m.contains(QStringLiteral("error"))) << m.value(QStringLiteral("error")).toString().toStdString();
        }
        if (m.value(QStringLiteral("op")) == QLatin1String("receiveFaxState")) {
            EXPECT_EQ(m.value(QStringLiteral("fax")).toMap().value(QStringLiteral("id")).toString(),
                      QStringLiteral("PLUGIN-FAX-1"));
        }
    }
    const auto sent = sim->requests(QStringLiteral("yxp.v30.requests.fax.sendFax"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().parameters.value(1).toString(), QStringLiteral("PLUGIN-FAX-1"));

    quitAndForgetPassword(program, home, account);
}

// A pseudo-terminal stands in for a KM9 key module: the program starts the key-strip service, which finds the module;
// the module's lamps follow a key-state event of the server, and a key frame from the module presses the key there.
TEST_F(ProgramTest, KeyModuleShowsKeyStatesAndPressesKeys)
{
    ASSERT_NO_FATAL_FAILURE(desk.logInAtLaunch());
    const QString &home = desk.home;
    const QString &account = desk.account;
    KM9Pty module;
    ASSERT_TRUE(module.isValid());
    Program program(home, {},
                    {{QStringLiteral("TOLVANEX_KEYSTRIP_PORTS"), module.path()},
                     {QStringLiteral("TOLVANEX_SERVICES_DIR"), QFileInfo(QStringLiteral(KEYSTRIP_SERVICE)).path()}});
    ASSERT_TRUE(program.waitForLog("functionKeys: [")) << program.log.toStdString();

    // The start frame, then lamps for the sample keys: fk3 (position 2) is active.
    const auto lamp = [](int code, int mode) { return QByteArray("\x4C", 1) + char(code) + char(mode); };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return module.received().contains(lamp(0x02, 5)); }, 30000))
        << program.log.toStdString();
    EXPECT_EQ(module.received().left(1), QByteArray(1, 0x43));
    EXPECT_TRUE(module.received().contains(QByteArray::fromHex("41000000") + QByteArray::fromHex("9F017F1E00")));

    // The server tells fk1 (position 0, an idle busy lamp) is active: its lamp goes on.
    module.clear();
    QVariantMap fk1 = sim->model().functionKeys.at(0).toMap();
    ASSERT_EQ(fk1.value(YXPFunctionKeyKeyID).toString(), QStringLiteral("fk1"));
    fk1.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateActive);
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState"), fk1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return module.received().contains(lamp(0x00, 5)); }, 30000))
        << program.log.toStdString();

    // Module key 3 (column 0) is function key 3, fk4.
    const QString press = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
    module.write(QByteArray::fromHex("5003"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(press).isEmpty(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(sim->requests(press).at(0).parameters.value(0), "fk4");

    quitAndForgetPassword(program, home, account);
}

// The peripherals the program drives at launch: a busylight (a folder standing in for the HID devices) shows the
// user's state from the server's events and goes off at quit; the headset hook service, started on demand, takes the
// headset named like the softphone's output device (a synthetic hidraw tree), lights its ring lamp while the
// softphone rings, and its hook button answers the call.
TEST_F(ProgramTest, BusylightShowsTheUserStateAndTheHeadsetHookButtonAnswersTheSoftphonesCall)
{
    SoftphoneRegistrar sip;
    ASSERT_NO_FATAL_FAILURE(desk.logInWithSoftphone(sip, sim.get()));
    const QString &home = desk.home;
    const QString &account = desk.account;

    QMap<QString, QString> environment = sip.programEnvironment();
    HidFixtures::Tree hid;
    const QString speaker =
        QStringLiteral("File: ") +
        QDir(environment.value(QStringLiteral("TOLVANEX_SOUND_FILES"))).filePath(QStringLiteral("speaker.wav"));
    const int headset = hid.add(QStringLiteral("hidraw4"), speaker, HidFixtures::headsetDescriptor());
    ASSERT_GE(headset, 0);
    {
        // The softphone plays to the file speaker, the headset's name.
        Settings settings = programSettings(home);
        settings.setValue(QStringLiteral("UseDefaultOutputDevice"), false);
        settings.setValue(QStringLiteral("OutputDevices"), QStringList{speaker});
        settings.sync();
    }
    QTemporaryDir devices;
    const QString light = devices.filePath(QStringLiteral("27bb-3bca"));
    ASSERT_TRUE(QFile(light).open(QIODevice::WriteOnly));
    environment.insert(QStringLiteral("TOLVANEX_HIDRAW_SYSFS"), hid.sysfs());
    environment.insert(QStringLiteral("TOLVANEX_HIDRAW_DEV"), hid.dev());
    environment.insert(QStringLiteral("TOLVANEX_BUSYLIGHT_FOLDER"), devices.path());

    // The light's reports so far: report id 0, then 64 bytes each.
    const auto reports = [&] {
        QFile file(light);
        QList<QByteArray> list;
        if (file.open(QIODevice::ReadOnly))
            for (QByteArray all = file.readAll(); all.size() >= 65; all.remove(0, 65))
                list.append(all.mid(1, 64));
        return list;
    };
    const auto colour = [](const QByteArray &report) { return report.mid(2, 3).toHex(); };
    QByteArray lamps;
    const auto lampsEndWith = [&](const QByteArray &hex) {
        return TestSupport::waitUntil(
            [&] {
                lamps += hid.readWritten(headset).toHex();
                return lamps.endsWith(hex);
            },
            30000);
    };

    Program program(home, {}, environment);
    ASSERT_TRUE(program.waitForLog("onRegistration status: 2 code: 200")) << program.log.toStdString();
    // At launch: the light shows the user's state (off), and the service chose the headset and reset its lamps.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !reports().isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(colour(reports().last()), QByteArray("000000"));
    ASSERT_TRUE(lampsEndWith("02000200")) << lamps.constData() << program.log.toStdString();

    QVariantMap state = sim->model().userState;
    state.insert(YXPUserStateKeyTelephonyState, YXPTelephonyStateRinging);
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !reports().isEmpty() && colour(reports().last()) == "f59b00"; }))
        << program.log.toStdString();

    // A call for the softphone: ringing lights the ring lamp; the hook button answers it (off-hook lamp, ring off).
    sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/") + sip.softphone});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("OutgoingRinging"); }, 30000));
    ASSERT_TRUE(lampsEndWith("0202")) << lamps.constData() << program.log.toStdString();
    ASSERT_TRUE(hid.writeInput(headset, QByteArray::fromHex("0101")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sip.farEnd->lastCallState() == QLatin1String("StreamsRunning"); }, 30000))
        << sip.farEnd->lastCallState().toStdString() << program.log.toStdString();
    EXPECT_TRUE(lampsEndWith("0201")) << lamps.constData() << program.log.toStdString();

    // Quitting turns the light off.
    quitAndForgetPassword(program, home, account);
    EXPECT_EQ(colour(reports().last()), QByteArray("000000"));
}
