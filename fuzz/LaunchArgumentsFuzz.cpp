// libFuzzer target over the program's arguments as a launch or a second instance's hand-over gives them: the
// input's lines are the arguments.
#include "FuzzCheck.h"
#include "LaunchArguments.h"

#include <QDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList arguments = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).split(QLatin1Char('\n'));
    for (const LaunchArguments::Action &action : LaunchArguments::actions(arguments))
        fuzzCheck(!action.value.isEmpty(), "an action without a number or path");
    for (const QString &argument : arguments) {
        if (const auto dial = LaunchArguments::dialRequest(argument))
            fuzzCheck(!dial->number.isEmpty(), "an empty number");
    }

    const QStringList handedOver = LaunchArguments::forHandOver(arguments, QStringLiteral("/home/user"));
    fuzzCheck(handedOver.size() == arguments.size(), "the hand-over lost arguments");
    // What the running instance makes of them: the same dial requests, and files by absolute paths only.
    const auto before = LaunchArguments::actions(arguments);
    const auto after = LaunchArguments::actions(handedOver);
    fuzzCheck(before.size() == after.size(), "the hand-over changed what is asked");
    for (int i = 0; i < after.size(); ++i) {
        fuzzCheck(before[i].kind == after[i].kind, "the hand-over changed a kind");
        if (after[i].kind == LaunchArguments::Action::OpenFile)
            fuzzCheck(QDir::isAbsolutePath(after[i].value), "a relative path handed over");
        else
            fuzzCheck(before[i].value == after[i].value, "the hand-over changed a number");
    }
    return 0;
}
