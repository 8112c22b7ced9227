// Throughput of the REST client: small GETs per second over HTTPS with keep-alive against the PBX simulator's
// REST server, beside curl's rate on the same URL in the same run: one request at a time on one connection, and
// six in flight (the client's connections per host) against curl --parallel with six. Its issue set no target: the
// ratio to curl is reported for comparison. Warm with warm: each run's first requests open what it needs (curl's
// process and TLS connections, the client's after a warm-up run), and the server's clock times the requests after
// them; the two sides run in turn, five rounds, the order reversed every other round; medians.
//   restclient_bench [requests]
#include "BenchLoopback.h"
#include "BenchRest.h"
#include "BenchRounds.h"
#include "DefaultAPI.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "TolvanexAPIClientAPI.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

namespace {

// The first requests of a run open what a run needs (connections, TLS sessions, and for curl its process): the clock
// runs from the server's receipt of the one after them to its receipt of the last, the same for both sides.
constexpr int Warm = 12;

// Requests per second between the server's receipt of request Warm and of request Warm + requests of run().
double warmRate(PbxRestServer &server, int requests, const std::function<bool()> &run)
{
    int received = 0;
    QElapsedTimer clock;
    qint64 ns = 0;
    const auto counting = QObject::connect(&server, &PbxRestServer::requestReceived, [&] {
        if (++received == Warm)
            clock.start();
        else if (received == Warm + requests)
            ns = clock.nsecsElapsed();
    });
    const bool ran = run();
    QObject::disconnect(counting);
    return ran && ns > 0 ? requests * 1e9 / double(ns) : 0;
}

// Runs requests GETs through the client, with inFlight requests outstanding at any time; false when one failed.
bool clientRun(int requests, int inFlight)
{
    int started = 0, finished = 0, failed = 0;
    std::function<void()> next = [&] {
        if (started >= requests)
            return;
        ++started;
        DefaultAPI::shared().usersMeGet([&](const std::optional<User::Ptr> &, const std::optional<Error> &error) {
            ++finished;
            failed += error ? 1 : 0;
            next();
        });
    };
    for (int i = 0; i < inFlight; ++i)
        next();
    if (!BenchLoopback::spinUntil([&] { return finished == requests; }) || failed) {
        std::fprintf(stderr, "client run failed (%d errors)\n", failed);
        return false;
    }
    return true;
}

// curl on the same URL with the same headers: one connection reused for every request, or parallel transfers; false
// when it failed.
bool curlRun(const QString &url, const QString &headerFile, const QString &caFile, int requests, int parallel)
{
    // --compressed: curl asks for gzip as the client does, so the server does the same work for both.
    QStringList args{
        QStringLiteral("-s"), QStringLiteral("-f"),          QStringLiteral("--compressed"), QStringLiteral("--cacert"), caFile,
        QStringLiteral("-H"), QLatin1Char('@') + headerFile, QStringLiteral("-o"),           QStringLiteral("/dev/null")};
    if (parallel > 1)
        args << QStringLiteral("--parallel") << QStringLiteral("--parallel-max") << QString::number(parallel);
    // URL globbing makes one invocation fetch the URL requests times; the server ignores the query.
    args << url + QStringLiteral("?n=[1-%1]").arg(requests);
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    // The server answers on this thread: keep the event loop running while curl works.
    if (!curl.waitForStarted() || !BenchLoopback::spinUntil([&] { return curl.state() == QProcess::NotRunning; }) ||
        curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The simulator compresses every answer for clients that accept gzip; keep the allocator from returning the
    // compressor's buffers to the system after each one, so the figures measure HTTP, not page faults.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "curl is not installed (scripts/setup installs it)\n");
        return 1;
    }

    QTemporaryDir folder;
    PbxRestModel model;
    PbxRestServer server(&model);
    QString certificate;
    if (!BenchRest::serve(server, folder.path(), &certificate))
        return 1;
    if (!BenchRest::logIn()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    // The headers go to curl in a private file, not on its command line.
    const QString headerFile = folder.filePath(QStringLiteral("headers"));
    {
        QFile file(headerFile);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(headerFile));
            return 1;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (auto it = TolvanexAPIClientAPI::customHeaders().constBegin(); it != TolvanexAPIClientAPI::customHeaders().constEnd();
             ++it)
            file.write((it.key() + QStringLiteral(": ") + it.value() + QLatin1Char('\n')).toUtf8());
    }
    const QString url = server.baseURL() + QStringLiteral("/users/me");

    clientRun(std::min(requests, 200), 1); // warm-up: connections, TLS sessions
    std::printf("REST small GET (%s), %d warm requests a run (after %d that open what the run needs), keep-alive:\n",
                qPrintable(QStringLiteral("/users/me")), requests, Warm);
    BenchRounds::printLoad("at the start");
    bool failed = false;
    for (const int inFlight : {1, 6}) {
        BenchRounds::Side client("client", [&](BenchRounds::Side &side) {
            const double rate = warmRate(server, requests, [&] { return clientRun(Warm + requests, inFlight); });
            failed = failed || rate <= 0;
            side.add("rate", rate);
        });
        BenchRounds::Side curl("curl", [&](BenchRounds::Side &side) {
            const double rate =
                warmRate(server, requests, [&] { return curlRun(url, headerFile, certificate, Warm + requests, inFlight); });
            failed = failed || rate <= 0;
            side.add("rate", rate);
        });
        BenchRounds::alternate({&client, &curl}, 5);
        if (failed)
            return 1;
        BenchRounds::printComparison(inFlight == 1 ? "one at a time, 1 connection" : "6 in flight", client, curl, "rate",
                                     "req/s");
    }
    std::printf("target: none set by its issue (the ratio to curl is reported for comparison)\n");
    BenchRounds::printLoad("at the end");
    std::fflush(stdout);
    server.stop();
    return 0;
}
