// libFuzzer target over browser configurations: the input is a JSON list of records (as the settings or a setup
// file hold them) and a caller number after a newline; each record goes through the decision table, the
// placeholders and the address, and the editors' checks. Checks that only http and https pages are built, that no placeholder is
// left and that a number adds no fragment of its own.
#include "FuzzCheck.h"
#include "TVXBrowserConfigValidation.h"
#include "TVXBrowserController.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "browserconfig_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static TVXBrowserController controller(nullptr, nullptr, {});

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int newline = input.lastIndexOf('\n');
    const QString number = newline < 0 ? QString() : QString::fromUtf8(input.mid(newline + 1));
    const QVariant records = QJsonDocument::fromJson(newline < 0 ? input : input.left(newline)).toVariant();
    const QStringList states{"RINGING", "RINGBACK", "CONNECTED", "CONFERENCE_ACTIVE", "HANGUP", "PARKED", ""};
    for (const QVariant &entry : records.toList().mid(0, 64)) {
        const QVariantMap config = entry.toMap();
        for (const QString &state : states)
            for (bool caller : {false, true})
                TVXBrowserController::shouldOpenBrowserForConfig(config, state, caller, number);
        const QString pattern = config.value(QStringLiteral("callResponseURL")).toString();
        const QUrl url = controller.URLForConfig(config, number);
        if (url.isValid()) {
            fuzzCheck(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"), "a page not on the web");
            // The number adds no fragment of its own to a template without one.
            if (!pattern.contains(QLatin1Char('#')))
                fuzzCheck(!url.hasFragment(), "a number added a fragment");
        }
        if (const auto filled = TVXBrowserController::replacePlaceholdersInString(pattern, number, nullptr))
            fuzzCheck(!filled->contains(QStringLiteral("$(callerid)")), "a placeholder left behind");
        TVXBrowserConfigValidation::isValidName(config.value(QStringLiteral("name")).toString());
        TVXBrowserConfigValidation::isValidURL(config.value(QStringLiteral("URL")).toString());
        TVXBrowserConfigValidation::isValidCallerIDFilter(config.value(QStringLiteral("callerIDFilter")).toString());
    }
    const QString filter = QString::fromUtf8(input.left(64));
    TVXBrowserController::callerIDMatches(filter, number);
    return 0;
}
