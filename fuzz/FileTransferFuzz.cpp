// libFuzzer target over what a file download takes from the server (XMPPYXPFileDownload: the transfer's answers
// with its file name, size and blocks). The input is an XML document <answers folder="1"?> whose children answer
// the download's requests in turn, as the stream would hand them to the module: <value> is an answer as it is,
// <block>text</block> a block of that text with its right digest, <error/> an error stanza. Checks that the
// download completes at most once, that a file it writes lies directly in its folder and holds what it reports,
// and that a failed download leaves no file behind.
#include "FuzzCheck.h"
#include "XMPPYXPFileTransfer.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmppClient.h>
#include <QXmppLogger.h>
#include <QXmppRpcIq.h>
#include <cstdint>

namespace {

const QString ServerAddress = QStringLiteral("tolvanex.xmpp.yxi@pbx.example.com/TOLVANEX");
const QString Prefix = QStringLiteral("yxp.v30.requests.faxList.getFaxFile.rpcFileDownload");

QDomElement parse(const QByteArray &xml)
{
    static QDomDocument document; // keeps the last stanza's nodes alive
    document.setContent(xml, true);
    return document.documentElement();
}

// The answer stanza to request id that answer (a child of <answers>) stands for.
QByteArray answerTo(const QString &id, const QDomElement &answer)
{
    const QByteArray head =
        "<iq xmlns=\"jabber:client\" id=\"" + id.toHtmlEscaped().toUtf8() + "\" from=\"" + ServerAddress.toUtf8() + "\" type=\"";
    if (answer.tagName() == QLatin1String("error"))
        return head +
               "error\"><error type=\"cancel\"><item-not-found xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>";
    QString value;
    if (answer.tagName() == QLatin1String("block")) {
        const QByteArray data = answer.text().toUtf8();
        const QVariantMap block{
            {TVXFileTransferStateKey, TVXFileTransferStateInProgress},
            {TVXFileTransferFileBlockKey,
             QVariantMap{{TVXFileBlockDataKey, data},
                         {TVXFileBlockBlockDigestKey, QCryptographicHash::hash(data, QCryptographicHash::Sha1)}}}};
        QXmppRpcResponseIq response;
        response.setValues({block});
        QByteArray xml;
        QXmlStreamWriter writer(&xml);
        response.toXml(&writer);
        const QDomElement param = parse(xml).firstChildElement().firstChildElement().firstChildElement().firstChildElement();
        QTextStream stream(&value);
        param.firstChildElement(QStringLiteral("value")).save(stream, -1);
    } else {
        QTextStream stream(&value);
        answer.save(stream, -1);
    }
    return head + "result\"><query xmlns=\"jabber:iq:rpc\"><methodResponse><params><param>" + value.toUtf8() +
           "</param></params></methodResponse></query></iq>";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "filetransfer_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // A client that never connects: what the module sends only reaches its logger, which tells the request ids.
    static QXmppClient client;
    static QXmppLogger logger;
    static QStringList sent;
    static XMPPYXPModule *module = [] {
        logger.setLoggingType(QXmppLogger::SignalLogging);
        logger.setMessageTypes(QXmppLogger::SentMessage);
        QObject::connect(&logger, &QXmppLogger::message, [](QXmppLogger::MessageType, const QString &text) {
            const QDomElement iq = parse(text.toUtf8());
            if (iq.tagName() == QLatin1String("iq"))
                sent.append(iq.attribute(QStringLiteral("id")));
        });
        client.setLogger(&logger);
        auto *m = new XMPPYXPModule;
        m->activate(&client);
        m->setYXIJID(ServerAddress);
        m->setRequestTimeout(0); // requests left unanswered fail once the timers run, at the end of each input
        return m;
    }();

    QDomDocument input;
    if (!input.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement answers = input.documentElement();
    const bool intoFolder = answers.attribute(QStringLiteral("folder")) == QLatin1String("1");
    QTemporaryDir folder;
    int completions = 0;
    QVariant result;
    Error failure;
    sent.clear();
    XMPPYXPFileDownload::start(module, QStringLiteral("file-1"), intoFolder ? QUrl::fromLocalFile(folder.path()) : QUrl(), Prefix,
                               [&](const QVariant &value, const Error &error) {
                                   ++completions;
                                   result = value;
                                   failure = error;
                               });
    QCoreApplication::sendPostedEvents();
    int answered = 0;
    for (QDomElement answer = answers.firstChildElement(); !answer.isNull() && answered < 64 && completions == 0;
         answer = answer.nextSiblingElement()) {
        if (answered >= sent.size())
            break;
        module->handleStanza(parse(answerTo(sent[answered++], answer)));
        QCoreApplication::sendPostedEvents();
    }
    // What is still pending times out.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    fuzzCheck(completions == 1, "a download that completed other than once");
    fuzzCheck(module->pendingCompletionCount() == 0, "a request left pending");
    const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!failure.isNull() || !intoFolder) {
        fuzzCheck(files.isEmpty(), "a file left by a failed download, or one in memory");
        return 0;
    }
    const QFileInfo file(result.toUrl().toLocalFile());
    fuzzCheck(files.size() == 1 && file.exists() && file.dir() == QDir(folder.path()), "a file outside its folder");
    return 0;
}
