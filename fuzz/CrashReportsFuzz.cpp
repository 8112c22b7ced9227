// libFuzzer target over the reading of crash files left by an earlier run (CrashReporter::readReports) and the
// e-mail made of them: the input, cut at form feeds, is a series of report files. Checks that what is read stays
// within its bounds and that the mailto: address carries each report whole in its body, and nothing else as fields.
#include "CrashReporter.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "crashreports_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    QTemporaryDir folder;
    QStringList paths;
    const QList<QByteArray> files = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\f');
    for (int i = 0; i < files.size(); ++i) {
        QFile file(folder.filePath(QStringLiteral("%1.crash").arg(i)));
        fuzzCheck(file.open(QIODevice::WriteOnly) && file.write(files[i]) == files[i].size(), "cannot write");
        paths.append(file.fileName());
    }
    const QVariantList reports = CrashReporter::readReports(paths);
    fuzzCheck(reports.size() == std::min<int>(int(files.size()), CrashReporter::MaximumReports), "reports lost or added");
    for (const QVariant &report : reports)
        fuzzCheck(report.toByteArray().size() <= CrashReporter::MaximumReportBytes, "a report over its bound");

    const QString message = QStringLiteral("Steps:\n\n");
    const TVXCrashReportSinkEmail sink({QStringLiteral("crash@tolvanex.example")}, QStringLiteral("Crash"), message);
    const QUrl url = sink.mailtoURL(reports);
    fuzzCheck(url.isValid() && url.scheme() == QLatin1String("mailto"), "no mailto: address");
    fuzzCheck(url.path() == QLatin1String("crash@tolvanex.example"), "the recipient changed");
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    fuzzCheck(items.size() == 2 && items[0].first == QLatin1String("subject") && items[1].first == QLatin1String("body"),
              "a report made fields of its own");
    const QString body = items[1].second;
    fuzzCheck(body.startsWith(message), "the message lost");
    for (const QVariant &report : reports)
        fuzzCheck(body.contains(QString::fromUtf8(report.toByteArray())), "a report not in the body");
    return 0;
}
