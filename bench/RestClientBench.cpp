// Throughput of the REST client: small GETs per second over HTTPS with keep-alive against the PBX simulator's
// REST server, beside curl's rate on the same URL in the same run: one request at a time on one connection, and
// six in flight (the client's connections per host) against curl --parallel with six. Its issue set no target: the
// ratio to curl is reported for comparison. A warm-up run opens the connections before any timed run.
//   restclient_bench [requests]
#include "BenchLoopback.h"
#include "BenchRest.h"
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

// Requests per second of the client, with inFlight requests outstanding at any time.
double clientRate(int requests, int inFlight)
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
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < inFlight; ++i)
        next();
    if (!BenchLoopback::spinUntil([&] { return finished == requests; }) || failed) {
        std::fprintf(stderr, "client run failed (%d errors)\n", failed);
        return 0;
    }
    return requests * 1000.0 / std::max<qint64>(1, timer.elapsed());
}

// curl on the same URL with the same headers: one connection reused for every request, or parallel transfers.
double curlRate(const QString &url, const QString &headerFile, const QString &caFile, int requests, int parallel)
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
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), args);
    // The server answers on this thread: keep the event loop running while curl works.
    if (!curl.waitForStarted() || !BenchLoopback::spinUntil([&] { return curl.state() == QProcess::NotRunning; }) ||
        curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return 0;
    }
    return requests * 1000.0 / std::max<qint64>(1, timer.elapsed());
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

    clientRate(std::min(requests, 200), 1); // warm-up: connections, TLS sessions
    std::printf("REST small GET (%s), %d requests per run, keep-alive\n", qPrintable(QStringLiteral("/users/me")), requests);
    std::printf("%-28s %12s %12s %8s\n", "mode", "client req/s", "curl req/s", "ratio");
    for (const int inFlight : {1, 6}) {
        const double client = clientRate(requests, inFlight);
        const double curl = curlRate(url, headerFile, certificate, requests, inFlight);
        std::printf("%-28s %12.0f %12.0f %8.2f\n", inFlight == 1 ? "one at a time, 1 connection" : "6 in flight", client, curl,
                    curl > 0 ? client / curl : 0.0);
    }
    std::printf("target: none set by its issue (the ratio to curl is reported for comparison)\n");
    std::fflush(stdout);
    server.stop();
    return 0;
}
