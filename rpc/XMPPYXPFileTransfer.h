#pragma once

#include "XMPPYXPModule.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <memory>

// Chunked file transfer over the RPC interface: an initialize request opens a transfer, one block follows
// per request (each with its SHA-1 digest), a complete request closes it. Every error of a transfer is
// YXPErrorDomain code YXPErrorCodeFileTransfer, except request errors, which are passed on as they are.
//
// Lives on the module queue: a transfer is driven by its responses there and kept alive by the pending one;
// it cannot be cancelled and calls its completion exactly once.
class XMPPYXPFileTransfer {
public:
    virtual ~XMPPYXPFileTransfer() = default;

    static constexpr qint64 BlockSize = 4000;

    XMPPYXPModule *YXPModule() const { return m_YXPModule; }
    const QString &fileID() const { return m_fileID; }
    const QString &methodNamePrefix() const { return m_methodNamePrefix; }
    const QString &fileTransferID() const { return m_fileTransferID; }
    quint64 fileSize() const { return m_fileSize; }

    // The running SHA-1 over everything fed so far, and the SHA-1 of one block (raw 20 bytes).
    void updateDigest(const QByteArray &data);
    QByteArray fileDigest();
    static QByteArray blockDigestForData(const QByteArray &data);

protected:
    XMPPYXPFileTransfer(XMPPYXPModule *module, QString methodNamePrefix, YXPResultCompletion completion);
    // Calls the completion once; later calls do nothing.
    void complete(const QVariant &value, const Error &error);
    static Error transferError(const QVariantMap &userInfo = {});
    // The opened file, or null with the transfer error that says why.
    static std::unique_ptr<QFile> openFile(const QString &path, QIODevice::OpenMode mode, Error *error);
    // Takes the transfer ID from an initialize answer; completes with the error and gives false when it failed.
    bool acceptInitializeAnswer(const QVariant &result, const Error &error, QVariantMap *response);
    // "fileTransferState" missing or "FAILED".
    static bool hasFailed(const QVariantMap &response);

    QPointer<XMPPYXPModule> m_YXPModule;
    QString m_fileID;
    QString m_methodNamePrefix;
    QString m_fileTransferID;
    quint64 m_fileSize = 0;

private:
    QCryptographicHash m_digest{QCryptographicHash::Sha1};
    YXPResultCompletion m_completionBlock;
};

// Downloads one file by its server file ID into memory (the result is the bytes) or into a folder (the result
// is the file's URL, a file of the user's alone). A failed download into a folder removes its partial file.
class XMPPYXPFileDownload : public XMPPYXPFileTransfer, public std::enable_shared_from_this<XMPPYXPFileDownload> {
public:
    // directoryURL empty: in memory.
    static std::shared_ptr<XMPPYXPFileDownload> create(XMPPYXPModule *module, const QString &fileID, const QUrl &directoryURL,
                                                       const QString &methodNamePrefix, YXPResultCompletion completion);
    static void start(XMPPYXPModule *module, const QString &fileID, const QUrl &directoryURL, const QString &methodNamePrefix,
                      YXPResultCompletion completion);
    void startDownload();

    const QUrl &directoryURL() const { return m_directoryURL; }
    const QUrl &fileURL() const { return m_fileURL; }
    quint64 bytesWritten() const { return m_bytesWritten; }

    // The last path component of a server-supplied name; empty when nothing safe remains ("", ".", "..", NUL).
    static QString safeFileName(const QString &name);
    // Creates a new file for name in folder, never over an existing file or link, readable and writable by the user
    // alone: name, else its base with "-2", "-3", ... and its extension, the first one free; sets path to it. Null with
    // error set when none can be made.
    static std::unique_ptr<QFile> createFile(const QString &folder, const QString &name, QString *path, Error *error);
    static constexpr int MaxNameCounter = 9999;

    XMPPYXPFileDownload(XMPPYXPModule *module, const QString &fileID, const QUrl &directoryURL, const QString &methodNamePrefix,
                        YXPResultCompletion completion);

private:
    void continueDownload();
    void completeDownload();
    void fail(const Error &error);

    QUrl m_directoryURL;
    QUrl m_fileURL;
    std::unique_ptr<QFile> m_file;
    QByteArray m_memory;
    quint64 m_bytesWritten = 0;
};

// Uploads one local file; the result is the server's transfer ID.
class XMPPYXPFileUpload : public XMPPYXPFileTransfer, public std::enable_shared_from_this<XMPPYXPFileUpload> {
public:
    // Null (and the completion gets the error, on the module queue) when the file is empty, unreadable or of
    // an unknown type.
    static std::shared_ptr<XMPPYXPFileUpload> create(XMPPYXPModule *module, const QUrl &fileURL, const QString &methodNamePrefix,
                                                     YXPResultCompletion completion);
    static void start(XMPPYXPModule *module, const QUrl &fileURL, const QString &methodNamePrefix,
                      YXPResultCompletion completion);
    void startUpload();

    const QUrl &fileURL() const { return m_fileURL; }
    const QString &MIMEType() const { return m_MIMEType; }
    quint64 bytesWritten() const { return m_bytesWritten; }

    // Size from the file system, 0 when it cannot be read.
    static quint64 fileSizeForFile(const QUrl &fileURL);
    // The preferred MIME type of a file-name extension; empty when the extension is unknown.
    static QString MIMETypeForExtension(const QString &extension);

    XMPPYXPFileUpload(XMPPYXPModule *module, const QUrl &fileURL, const QString &methodNamePrefix,
                      YXPResultCompletion completion);

private:
    void continueUpload();
    void completeUpload();

    QUrl m_fileURL;
    QString m_MIMEType;
    std::unique_ptr<QFile> m_inputStream;
    quint64 m_bytesWritten = 0;
};
