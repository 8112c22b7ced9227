// libFuzzer target over the local message link: the input is the byte stream a peer sends (cut where its first
// byte says), read into messages, each handled as a fax plug-in's message by the program's end of the link (no
// server: a fax request gets its error answer). Checks the reader's bound and that a failed reader stays failed.
#include "FuzzCheck.h"
#include "LocalMessageChannel.h"
#include "XPCConnectionController.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "localchannel_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static XPCConnectionController controller(nullptr, dir.filePath(QStringLiteral("no-helper")),
                                              dir.filePath(QStringLiteral("plugins")));
    static LocalMessageChannel channel(new QLocalSocket); // never connected: answers go nowhere

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int cut = input.isEmpty() ? 0 : quint8(input[0]) % (input.size() + 1);
    LocalMessageFraming::Reader reader;
    int messages = 0;
    for (const QByteArray &part : {input.left(cut), input.mid(cut)}) {
        reader.append(part);
        while (auto message = reader.next()) {
            ++messages;
            fuzzCheck(messages * 4 <= input.size(), "more messages than frames");
            controller.handleClientMessage(&channel, *message);
            controller.receiveFaxState(*message);
        }
    }
    if (reader.failed())
        fuzzCheck(!reader.next(), "a failed reader read on");
    QCoreApplication::processEvents();
    return 0;
}
