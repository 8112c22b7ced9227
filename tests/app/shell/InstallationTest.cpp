// The program's installation in the desktop session: launch agent, helper files and the update feed, against
// real files in the private home and a local HTTPS server.
#include "EnvProcess.h"
#include "HelperFiles.h"
#include "LoginItems.h"
#include "Maintenance.h"
#include "SoftwareUpdater.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

// A file that cannot be opened reads as an empty string, so a check for expected content fails on
// a missing file without a separate test for it.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folders first and counts a short write as a failure. Permissions are set only
// when some are given; otherwise the file keeps the defaults.
bool writeAll(const QString &path, const QByteArray &data, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    file.close();
    return permissions ? file.setPermissions(permissions) : true;
}

// Stands in for the real command runner: it records each command, program first, and runs nothing.
struct Commands {
    QList<QStringList> runs;
    int exitCode = 0;
    LoginItems::CommandRunner runner()
    {
        // The runner keeps a pointer to this object, which must outlive it. The exit code is read
        // at each call, so a test can change it between steps.
        return [this](const QString &program, const QStringList &arguments) {
            runs.append(QStringList{program} + arguments);
            return exitCode;
        };
    }
};

} // namespace

TEST(LaunchAgent, WrittenOnceRewrittenWhenTheProgramMovesRemovedAtUninstall)
{
    const QString path = LoginItems::launchAgentPath();
    // An agent left by an earlier run would count as current or moved, and the first setup must
    // find none.
    QFile::remove(path);
    Commands commands;
    const QStringList reload{QStringLiteral("systemctl"), QStringLiteral("--user"), QStringLiteral("daemon-reload")};

    LoginItems::setupLaunchAgent(QStringLiteral("/opt/tolvanex/bin/Tolvanex"), commands.runner());
    EXPECT_TRUE(readAll(path).contains(QLatin1String("ExecStart=\"/opt/tolvanex/bin/Tolvanex\"\n")));
    EXPECT_EQ(commands.runs, QList<QStringList>{reload});

    // A current agent is left alone: the service manager is not asked again.
    LoginItems::setupLaunchAgent(QStringLiteral("/opt/tolvanex/bin/Tolvanex"), commands.runner());
    EXPECT_EQ(commands.runs.size(), 1);

    // Moved program: only ExecStart changes; the user's own lines stay.
    ASSERT_TRUE(writeAll(path, readAll(path).toUtf8() + "Environment=KEEP=1\n"));
    LoginItems::setupLaunchAgent(QStringLiteral("/home/u/Tolvanex"), commands.runner());
    const QString moved = readAll(path);
    EXPECT_TRUE(moved.contains(QLatin1String("ExecStart=\"/home/u/Tolvanex\"\n")));
    EXPECT_FALSE(moved.contains(QLatin1String("/opt/tolvanex")));
    EXPECT_TRUE(moved.contains(QLatin1String("Environment=KEEP=1")));
    EXPECT_EQ(commands.runs.size(), 2);

    // A failing reload is logged; the file is written all the same.
    commands.exitCode = 1;
    LoginItems::setupLaunchAgent(QStringLiteral("/elsewhere/Tolvanex"), commands.runner());
    EXPECT_TRUE(readAll(path).contains(QLatin1String("/elsewhere/Tolvanex")));

    LoginItems::removeLaunchAgent(commands.runner());
    EXPECT_FALSE(QFile::exists(path));
    // The runs add up to one each for the first setup, the move, the failed reload and the
    // removal. The failing exit code is still set here, and the file is removed regardless.
    EXPECT_EQ(commands.runs.size(), 4);
    LoginItems::removeLaunchAgent(commands.runner()); // nothing left: nothing run
    EXPECT_EQ(commands.runs.size(), 4);
}

TEST(HelperFiles, NeedsInstallWhenMissingOrOlder)
{
    QTemporaryDir root;
    // All places are derived from a temporary root, so the real system folders are not touched.
    const HelperFiles::Locations places = HelperFiles::locations(root.path());
    // Puts the helper tool and both plug-ins in place, each plug-in with its own version file, so
    // that one can be older than the other.
    const auto install = [&](const QByteArray &fax, const QByteArray &dialer) {
        ASSERT_TRUE(writeAll(places.helperTool, "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_TRUE(writeAll(places.faxPlugin + "/version", fax));
        ASSERT_TRUE(writeAll(places.dialerPlugin + "/version", dialer));
    };
    EXPECT_TRUE(HelperFiles::needsInstall(places, QStringLiteral("6.6.1")));
    install("6.6.1\n", "6.6.1");
    EXPECT_FALSE(HelperFiles::needsInstall(places, QStringLiteral("6.6.1")));
    // Missing version parts count as zero, so 6.6.1 satisfies 6.6.1.0. The line break that ends
    // the fax version above is ignored as well.
    EXPECT_FALSE(HelperFiles::needsInstall(places, QStringLiteral("6.6.1.0")));
    EXPECT_TRUE(HelperFiles::needsInstall(places, QStringLiteral("6.6.2")));
    install("6.6.0", "6.6.1");
    // One outdated part is enough: the dialer is current, but the fax plug-in at 6.6.0 is behind
    // 6.6.1.
    EXPECT_TRUE(HelperFiles::needsInstall(places, QStringLiteral("6.6.1")));
    install("6.6.1", "6.10");
    // A newer plug-in is left alone. Parts compare as numbers, so 6.10 is above 6.6.1 because 10
    // is greater than 6.
    EXPECT_FALSE(HelperFiles::needsInstall(places, QStringLiteral("6.6.1")));
    QFile::remove(places.helperTool);
    // Both version files are still good enough here; the missing helper tool alone asks for an
    // install.
    EXPECT_TRUE(HelperFiles::needsInstall(places, QStringLiteral("6.6.1")));
}

TEST(HelperFiles, RemovalScriptRunsWithoutAShell)
{
    QTemporaryDir root;
    HelperFiles::Locations places = HelperFiles::locations(root.path());
    ASSERT_TRUE(writeAll(places.helperTool, "x"));
    // The name has spaces and a semicolon. If the path went through a shell, it would be split and
    // the second half would create the file "injected" or fail to run the script at all.
    places.removalScript = root.filePath(QStringLiteral("remove helpers; touch injected"));
    ASSERT_TRUE(writeAll(places.removalScript,
                         "#!/bin/sh\nrm -f \"$(dirname \"$0\")/usr/libexec/tolvanex/com.tolvanex.Portreeve\"\n",
                         QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_TRUE(HelperFiles::removeHelperFiles(places));
    EXPECT_FALSE(QFile::exists(places.helperTool));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("injected"))));

    ASSERT_TRUE(writeAll(places.removalScript, "#!/bin/sh\nexit 3\n", QFile::ReadOwner | QFile::ExeOwner));
    // The script's exit status decides the result: 3 is a failure, and so is a script that does
    // not exist.
    EXPECT_FALSE(HelperFiles::removeHelperFiles(places));
    places.removalScript = root.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(HelperFiles::removeHelperFiles(places));
}

TEST(SoftwareUpdate, FeedFollowsTheServerVersion)
{
    const struct {
        const char *version;
        const char *feed;
    } table[] = {
        {"6.6.0.0", "https://update.tolvanex.com/macclient/appcast66.xml"},
        {"7.10", "https://update.tolvanex.com/macclient/appcast710.xml"},
        {"66", nullptr},
        {"", nullptr},
    };
    for (const auto &row : table) {
        const auto url = SoftwareUpdater::feedURLForServerVersion(QString::fromLatin1(row.version));
        if (row.feed)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(row.feed)) << row.version;
        else
            EXPECT_FALSE(url) << row.version;
    }
    // The server's version cannot leave the feed's file name: no other folder, query or fragment.
    const auto odd = SoftwareUpdater::feedURLForServerVersion(QStringLiteral("a/b?q#f.c/d"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->host(), QStringLiteral("update.tolvanex.com"));
    EXPECT_FALSE(odd->hasQuery());
    EXPECT_FALSE(odd->hasFragment());
    // The two slashes are the one at the start of the path and the one after the folder. A slash
    // from the version would make more unless it is encoded.
    EXPECT_EQ(odd->path(QUrl::FullyEncoded).count(QLatin1Char('/')), 2) << odd->toString().toStdString();
    EXPECT_LT(SoftwareUpdater::compareVersions(QStringLiteral("6.6.0"), QStringLiteral("6.6.1")), 0);
    EXPECT_EQ(SoftwareUpdater::compareVersions(QStringLiteral("6.6"), QStringLiteral("6.6.0")), 0);
    // A text comparison would put 6.10 before 6.9.9; as numbers, 10 is greater than 9.
    EXPECT_GT(SoftwareUpdater::compareVersions(QStringLiteral("6.10"), QStringLiteral("6.9.9")), 0);
}

namespace {

// An HTTPS server on loopback with a certificate the test trusts, serving one feed text.
class FeedServer {
public:
    bool start(QString *error)
    {
        const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
        // The certificate names localhost because url() uses that host, and the name has to match
        // for the TLS check to pass.
        if (!EnvProcess::makeCertificate(cert, key, QStringLiteral("DNS:localhost,IP:127.0.0.1"), error))
            return false;
        server = std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
        server->Get("/feed.xml", [this](const httplib::Request &, httplib::Response &response) {
            // Requests are answered on the server's threads while the test replaces the text, so
            // both sides take the mutex.
            std::lock_guard lock(mutex);
            response.set_content(feed, "application/rss+xml");
        });
        // Binding takes place before the thread starts, so the port chosen by the system is known
        // when start() returns.
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            *error = QStringLiteral("cannot bind");
            return false;
        }
        thread = std::thread([this] { server->listen_after_bind(); });
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The default configuration is process-wide. The old one is kept so that the destructor
        // can put it back and later tests do not trust this certificate.
        previous = config;
        config.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(config);
        return true;
    }
    ~FeedServer()
    {
        // listen_after_bind() blocks its thread until stop() is called, so stopping has to come
        // before the join. The server object is a member and is destroyed only after that.
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
        QSslConfiguration::setDefaultConfiguration(previous);
    }
    void setFeed(const std::string &text)
    {
        std::lock_guard lock(mutex);
        feed = text;
    }
    QUrl url() const { return QUrl(QStringLiteral("https://localhost:%1/feed.xml").arg(port)); }

    QTemporaryDir dir;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::mutex mutex;
    std::string feed;
    int port = 0;
    QSslConfiguration previous;
};

std::string feedWith(const char *items)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="http://example.org/update"><channel><title>Tolvanex</title>)") +
           items + "</channel></rss>";
}

} // namespace

TEST(SoftwareUpdate, ChecksTheFeedOverHTTPSAndOffersOnlyAPage)
{
    FeedServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SoftwareUpdater updater;
    updater.setFeedURL(server.url());
    QSignalSpy found(&updater, &SoftwareUpdater::updateFound);
    QSignalSpy none(&updater, &SoftwareUpdater::noUpdateFound);
    QSignalSpy failed(&updater, &SoftwareUpdater::checkFailed);
    // Clears all three spies, starts one check and waits for whichever outcome comes first. The
    // sizes read afterwards therefore belong to this check alone.
    const auto check = [&](const char *current) {
        found.clear(), none.clear(), failed.clear();
        updater.checkForUpdates(QString::fromLatin1(current));
        return TestSupport::waitUntil([&] { return found.size() + none.size() + failed.size() > 0; }, 30000);
    };

    // The newer release comes second, so taking the first entry would fail. The first also carries
    // the version 661 beside its short version 6.6.1: comparing by 661 would rank it above 6.7.
    server.setFeed(feedWith(R"(
      <item><title>6.6.1</title><link>https://www.tolvanex.com/releases/6.6.1</link>
        <enclosure url="https://update.tolvanex.com/Tolvanex-6.6.1.tar.gz" u:version="661" u:shortVersionString="6.6.1"/></item>
      <item><title>6.7</title><link>https://www.tolvanex.com/releases/6.7</link>
        <enclosure url="https://update.tolvanex.com/Tolvanex-6.7.tar.gz" u:shortVersionString="6.7"/></item>)"));
    ASSERT_TRUE(check("6.6.0"));
    ASSERT_EQ(found.size(), 1);
    const auto item = found[0][0].value<SoftwareUpdater::Item>();
    EXPECT_EQ(item.version, QStringLiteral("6.7"));
    EXPECT_EQ(item.page, QUrl(QStringLiteral("https://www.tolvanex.com/releases/6.7")));

    // An equal version is not an update.
    ASSERT_TRUE(check("6.7"));
    EXPECT_EQ(none.size(), 1);

    // A page that is not https: is never offered; the version still is.
    server.setFeed(feedWith(R"(<item><title>9</title><link>javascript:alert(1)</link><u:version>9.0</u:version></item>)"));
    ASSERT_TRUE(check("6.7"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0][0].value<SoftwareUpdater::Item>().page.isEmpty());

    server.setFeed("<html><body>not a feed");
    ASSERT_TRUE(check("6.7"));
    EXPECT_EQ(failed.size(), 1);

    // Plain HTTP feeds are refused without a request.
    updater.setFeedURL(QUrl(QStringLiteral("http://localhost:%1/feed.xml").arg(server.port)));
    ASSERT_TRUE(check("6.7"));
    EXPECT_EQ(failed.size(), 1);
}

TEST(SoftwareUpdate, UntrustedServerFails)
{
    FeedServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QSslConfiguration::setDefaultConfiguration(server.previous); // the test certificate is not trusted now
    // Version 99 would be offered to 1.0 if the feed were read, so the absence of an offer shows
    // that the refused certificate stopped the check.
    server.setFeed(feedWith("<item><u:version>99</u:version></item>"));
    SoftwareUpdater updater;
    updater.setFeedURL(server.url());
    QSignalSpy found(&updater, &SoftwareUpdater::updateFound);
    QSignalSpy failed(&updater, &SoftwareUpdater::checkFailed);
    updater.checkForUpdates(QStringLiteral("1.0"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return found.size() + failed.size() > 0; }, 30000));
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(found.size(), 0);
    // What the user reads under "Update Error!": the operation, the reason, and what to do.
    const QString text = Maintenance::updateErrorText(failed[0][0].toString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not check for a newer version ("))) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("). Check the network connection, then choose \u201cCheck for Updates\u2026\u201d again.")))
        << text.toStdString();
    // The reason is fitted into the sentence: its first letter becomes lower case and its full
    // stop is dropped, so that "The update feed cannot be read." reads well inside the brackets.
    EXPECT_EQ(
        Maintenance::updateErrorText(QStringLiteral("The update feed cannot be read.")),
        QStringLiteral("Could not check for a newer version (the update feed cannot be read). Check the network connection, "
                       "then choose \u201cCheck for Updates\u2026\u201d again."));
}
