// The requests of the server's RPC interface: the plain ones are generated from requests.table (their definitions
// are included below); the ones of several steps and the chunk requests of the file transfer are written here.
#include "XMPPYXPFileTransfer.h"
#include "XMPPYXPModule.h"

#include <QPointer>

namespace {

// Turns a null string into an empty but non-null one, so both reach the request writer as the same
// value and a missing argument still holds its position in the parameter list.
QVariant param(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}
// The whole list becomes one positional parameter: two strings give one QVariantList of two string
// variants, and an empty list gives an empty QVariantList, not an invalid variant.
QVariant param(const QStringList &values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const QString &v : values)
        list.append(v);
    return list;
}
QVariant param(bool value)
{
    return QVariant(value);
}
QVariant param(int value)
{
    return QVariant(value);
}
QVariant param(const QDateTime &value)
{
    return QVariant(value);
}
QVariant param(const QVariantMap &value)
{
    return QVariant(value);
}
QVariant param(const QVariantList &value)
{
    return QVariant(value);
}
// Lets a value that is already a QVariant through unchanged, an invalid one included.
QVariant param(const QVariant &value)
{
    return value;
}

// The completion forms on top of the writer's (result, error).
YXPResultCompletion errorForm(YXPErrorCompletion completion)
{
    // An empty completion must stay empty: a wrapper around it would look callable to the writer
    // and throw std::bad_function_call when run. The other two forms keep the same rule.
    if (!completion)
        return {};
    return [completion = std::move(completion)](const QVariant &, const Error &error) { completion(error); };
}

// The flag is true only when there is no error and the result converts to true. QVariant reads the
// strings "false", "0" and "" as false, as it does an invalid result; a false flag with a null
// error therefore means the server's answer itself was false.
YXPResultCompletion flagForm(YXPFlagCompletion completion)
{
    if (!completion)
        return {};
    return [completion = std::move(completion)](const QVariant &result, const Error &error) {
        completion(error.isNull() && result.toBool(), error);
    };
}

// On an error the URL is empty whatever the result holds. An empty result without an error also
// gives an empty URL, so callers tell the two apart by the error.
YXPResultCompletion urlForm(YXPURLCompletion completion)
{
    if (!completion)
        return {};
    return [completion = std::move(completion)](const QVariant &result, const Error &error) {
        completion(error.isNull() ? QUrl(result.toString()) : QUrl(), error);
    };
}

// Method name prefixes without a trailing dot: the chunk requests below append the step, so this
// one with ".continueUpload" gives "yxp.v30.requests.fax.sendFax.rpcFileUpload.continueUpload".
const QString FaxUploadPrefix = QStringLiteral("yxp.v30.requests.fax.sendFax.rpcFileUpload");
const QString FaxDownloadPrefix = QStringLiteral("yxp.v30.requests.faxList.getFaxFile.rpcFileDownload");
const QString VoicemailDownloadPrefix = QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile.rpcFileDownload");
const QString MonitorDownloadPrefix = QStringLiteral("yxp.v30.requests.monitorList.getMonitorFile.rpcFileDownload");

} // namespace

#include "XMPPYXPModuleRequestDefinitions.inc"

// FunctionKey

void XMPPYXPModule::searchFuncitonKeysByJabberID(const QString &jabberID, const QString &searchID, YXPResultCompletion completion)
{
    if (jabberID.isEmpty()) {
        // Nothing to search for: say so instead of leaving the caller waiting.
        if (completion) {
            // Queued even when the caller is already on the module queue, so the completion never
            // runs before this method has returned.
            m_queue->async([completion = std::move(completion)] {
                completion({}, Error(YXPErrorDomain, YXPErrorCodeInvalidArgument,
                                     QStringLiteral("A function-key search needs a chat address.")));
            });
        }
        return;
    }
    // Only the chat address is required; an empty searchID is still sent, as an empty string.
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeysByJabberId"),
                      {param(jabberID), param(searchID)}, std::move(completion));
}

// Fax with upload

void XMPPYXPModule::sendFax(const QString &number, const QString &faxID, const QUrl &fileURL, YXPResultCompletion completion)
{
    // The module can be destroyed while the upload runs; the QPointer then turns null, where a
    // captured this would dangle.
    QPointer<XMPPYXPModule> self(this);
    XMPPYXPFileUpload::start(
        this, fileURL, FaxUploadPrefix,
        [self, number, faxID, completion = std::move(completion)](const QVariant &transferID, const Error &error) {
            // A transfer error is reported as it is, even if the module has gone too. moduleGone()
            // is used only when the upload succeeded but nobody is left to send the fax; it is
            // static, so it needs no live module.
            if (!error.isNull() || !self) {
                completion({}, error.isNull() ? moduleGone() : error);
                return;
            }
            // The second step goes to the five-argument overload, with the upload's result as the
            // transfer ID. The fax request's own answer, not the upload's, reaches the caller's
            // completion.
            self->sendFax(number, faxID, QString(), transferID.toString(), completion);
        });
}

// File fetch

void XMPPYXPModule::fetchFile(const QString &entryID, FileIDRequest idRequest, const QString &prefix, const QUrl &directoryURL,
                              YXPResultCompletion completion)
{
    // Two steps share one completion: idRequest turns the entry ID into a file ID, then the
    // download fetches that file. The completion is called here only if the first step fails or
    // the module has gone by then; otherwise it is handed on to the download.
    QPointer<XMPPYXPModule> self(this);
    (this->*idRequest)(
        entryID, [self, prefix, directoryURL, completion = std::move(completion)](const QVariant &fileID, const Error &error) {
            if (!error.isNull() || !self) {
                completion({}, error.isNull() ? moduleGone() : error);
                return;
            }
            // toString() accepts a file ID sent as a number as well: 42 becomes "42".
            XMPPYXPFileDownload::start(self, fileID.toString(), directoryURL, prefix, completion);
        });
}

// The ID request and the download prefix must belong to the same kind of entry, since fetchFile
// does not check that they match. This form passes an empty directory URL.
void XMPPYXPModule::getFaxFile(const QString &entryID, YXPResultCompletion completion)
{
    fetchFile(entryID, &XMPPYXPModule::getFaxFileID, FaxDownloadPrefix, {}, std::move(completion));
}

void XMPPYXPModule::getFaxFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion)
{
    fetchFile(entryID, &XMPPYXPModule::getFaxFileID, FaxDownloadPrefix, directoryURL, std::move(completion));
}

void XMPPYXPModule::getVoicemailFile(const QString &entryID, YXPResultCompletion completion)
{
    fetchFile(entryID, &XMPPYXPModule::getVoicemailFileID, VoicemailDownloadPrefix, {}, std::move(completion));
}

void XMPPYXPModule::getVoicemailFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion)
{
    fetchFile(entryID, &XMPPYXPModule::getVoicemailFileID, VoicemailDownloadPrefix, directoryURL, std::move(completion));
}

void XMPPYXPModule::getMonitorFile(const QString &entryID, YXPResultCompletion completion)
{
    fetchFile(entryID, &XMPPYXPModule::getMonitorFileID, MonitorDownloadPrefix, {}, std::move(completion));
}

void XMPPYXPModule::getMonitorFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion)
{
    fetchFile(entryID, &XMPPYXPModule::getMonitorFileID, MonitorDownloadPrefix, directoryURL, std::move(completion));
}

// Chunk requests

void XMPPYXPModule::initializeDownload(const QString &fileID, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    // The hash method is named only in this first request; the two that follow carry just the
    // transfer ID.
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".initializeDownload"), {param(fileID), TVXFileTransferHashMethodSHA},
                      std::move(completion));
}

void XMPPYXPModule::continueDownload(const QString &transferID, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".continueDownload"), {param(transferID)}, std::move(completion));
}

void XMPPYXPModule::completeDownload(const QString &transferID, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".completeDownload"), {param(transferID)}, std::move(completion));
}

void XMPPYXPModule::initializeUpload(const QVariantMap &fileInfo, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".initializeUpload"), {fileInfo, TVXFileTransferHashMethodSHA},
                      std::move(completion));
}

void XMPPYXPModule::continueUpload(const QString &transferID, const QString &methodNamePrefix, const QByteArray &data,
                                   const QByteArray &digest, YXPResultCompletion completion)
{
    // Data and digest travel in one map as a single parameter after the transfer ID. The digest is
    // the caller's; nothing is hashed or compared here.
    const QVariantMap block{{TVXFileBlockDataKey, data}, {TVXFileBlockBlockDigestKey, digest}};
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".continueUpload"), {param(transferID), block}, std::move(completion));
}

void XMPPYXPModule::completeUpload(const QString &transferID, const QString &methodNamePrefix, const QByteArray &digest,
                                   YXPResultCompletion completion)
{
    // Uses a different key from the per-block digest: this one covers the file as a whole and is
    // sent once, at the end.
    const QVariantMap end{{TVXFileTransferFileDigestKey, digest}};
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".completeUpload"), {param(transferID), end}, std::move(completion));
}
