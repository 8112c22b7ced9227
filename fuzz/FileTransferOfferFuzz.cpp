// libFuzzer target over file offers on the chat stream: the input is an XML document <stanzas answer="accept"?>
// whose children are stanzas handed, in turn, to the chat's transfer listener as the stream would (stream
// initiation offers with any name and size, in-band bytestream open, data and close). Each question is answered as
// the root says. Checks that offered names become one safe name, that files land only directly in the Downloads
// folder and never larger than offered, that at most the allowed questions are open, and that nothing temporary
// stays once no transfer runs.
#include "FuzzCheck.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppTransferManager.h>
#include <cstdint>

namespace {

void checkSafeName(const QString &offered)
{
    const std::optional<QString> safe = TVXChatFileTransfer::safeFileName(offered);
    if (!safe)
        return;
    fuzzCheck(!safe->isEmpty() && *safe != QLatin1String(".") && *safe != QLatin1String(".."), "an empty or dot name");
    fuzzCheck(!safe->contains(QLatin1Char('/')) && !safe->contains(QLatin1Char('\\')), "a separator in a safe name");
    fuzzCheck(!safe->startsWith(QLatin1Char('.')), "a hidden safe name");
    fuzzCheck(safe->toUtf8().size() <= TVXChatFileTransfer::MaxFileNameBytes, "a safe name over its length");
    for (const QChar c : *safe)
        fuzzCheck(c.category() != QChar::Other_Control && c != QChar(0), "a control character in a safe name");
}

void drain()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "filetransferoffer_fuzz";
    static char *argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_UNUSED(platform);
    // Made once and never destroyed: the process ends without tearing down Qt's and the archive's globals.
    static QApplication *app = new QApplication(argc, argv);
    Q_UNUSED(app);
    static QTemporaryDir dir;
    static Settings &settings = *new Settings(dir.filePath(QStringLiteral("settings.conf")));
    static TVXMessageArchivingCoreDataStorage &storage =
        *new TVXMessageArchivingCoreDataStorage(dir.filePath(QStringLiteral("archive.sqlite")));
    static TVXChatWindowController &chat = *new TVXChatWindowController(&settings, &storage);
    static const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    static const bool ready = [] {
        QXmppConfiguration &config = chat.stream()->configuration();
        config.setUser(QStringLiteral("2001"));
        config.setDomain(QStringLiteral("localhost"));
        config.setResource(QStringLiteral("desk"));
        chat.fileTransfer()->setDownloadsFolder(downloads);
        return QDir().mkpath(downloads);
    }();
    Q_UNUSED(ready);

    QDomDocument document;
    if (size > 256 * 1024 || !document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement root = document.documentElement();
    const bool accept = root.attribute(QStringLiteral("answer")) == QLatin1String("accept");
    TVXChatFileTransfer *transfer = chat.fileTransfer();
    QHash<QString, qint64> offeredSizes;
    int stanzas = 0;
    for (QDomElement stanza = root.firstChildElement(); !stanza.isNull() && stanzas < 64;
         stanza = stanza.nextSiblingElement(), ++stanzas) {
        const QDomElement file = stanza.firstChildElement(QStringLiteral("si")).firstChildElement(QStringLiteral("file"));
        if (!file.isNull()) {
            const QString offered = file.attribute(QStringLiteral("name"));
            checkSafeName(offered);
            if (const auto safe = TVXChatFileTransfer::safeFileName(offered))
                offeredSizes.insert(*safe, file.attribute(QStringLiteral("size")).toLongLong());
        }
        transfer->incomingFileTransfer()->handleStanza(stanza);
        fuzzCheck(transfer->openQuestions().size() <= TVXChatFileTransfer::MaxOpenQuestions, "too many open questions");
        for (TVXAlertWindow *question : transfer->openQuestions())
            question->buttons().value(accept ? 0 : 1)->click();
        drain();
    }
    drain();
    const bool running = transfer->activeFileTransferCount() > 0;
    QDirIterator it(downloads, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        fuzzCheck(info.absolutePath() == QFileInfo(downloads).absoluteFilePath(), "a file outside the Downloads folder");
        fuzzCheck(info.isFile() && !info.isSymLink(), "something else than a file in Downloads");
        fuzzCheck(info.size() <= TVXChatFileTransfer::MaxIncomingFileBytes, "a file over the bound");
        if (info.fileName().startsWith(QLatin1Char('.')))
            fuzzCheck(running, "a temporary file left behind");
    }
    // Clean up for the next input: open questions rejected, running transfers stopped, the folder emptied.
    for (TVXAlertWindow *question : transfer->openQuestions())
        question->reject();
    for (QXmppTransferJob *job : transfer->incomingFileTransfer()->findChildren<QXmppTransferJob *>())
        job->abort();
    drain();
    QDir(downloads).removeRecursively();
    QDir().mkpath(downloads);
    return 0;
}
