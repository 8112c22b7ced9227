/*
 * Moves one file to or from the peer in blocks through XMPPYXPModule, one request at a time:
 * initialize, then continue until the announced size is reached, then complete. The callback of
 * each answer issues the next request, and the shared pointer it captures keeps the transfer alive
 * in between. Both directions share the transfer id taken from the first answer, the digest
 * helpers, the test for a failed answer and a completion that runs once. A download ends with a
 * file URL, or with the bytes themselves when no directory was given; an upload ends with the
 * transfer id.
 */
#include "XMPPYXPFileTransfer.h"

#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// --- XMPPYXPFileTransfer ---

XMPPYXPFileTransfer::XMPPYXPFileTransfer(XMPPYXPModule *module, QString methodNamePrefix, YXPResultCompletion completion)
    : m_YXPModule(module), m_methodNamePrefix(std::move(methodNamePrefix)), m_completionBlock(std::move(completion))
{
}

// Feeds the running digest of the whole file. Blocks must come once each and in file order; only
// the upload uses it, as a download checks its blocks one by one.
void XMPPYXPFileTransfer::updateDigest(const QByteArray &data)
{
    m_digest.addData(data);
}

QByteArray XMPPYXPFileTransfer::fileDigest()
{
    return m_digest.result();
}

// The raw 20-byte SHA-1 of one block, not hex text, so it compares equal only with a digest sent
// as binary data.
QByteArray XMPPYXPFileTransfer::blockDigestForData(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

void XMPPYXPFileTransfer::complete(const QVariant &value, const Error &error)
{
    if (!m_completionBlock)
        return;
    // The block is moved out and the member cleared before the call, so a second or reentrant
    // complete() finds nothing to run. The explicit null is needed because a moved-from function
    // object is not guaranteed to be empty.
    const YXPResultCompletion completion = std::move(m_completionBlock);
    m_completionBlock = nullptr;
    if (!error.isNull())
        TVX_LOG_WARNING("File transfer {} failed: {}", m_methodNamePrefix, error);
    completion(value, error);
}

Error XMPPYXPFileTransfer::transferError(const QVariantMap &userInfo)
{
    return Error(YXPErrorDomain, YXPErrorCodeFileTransfer, {}, userInfo);
}

// Returns null and fills *error with Qt's reason when the file cannot be opened; *error stays
// untouched on success.
std::unique_ptr<QFile> XMPPYXPFileTransfer::openFile(const QString &path, QIODevice::OpenMode mode, Error *error)
{
    auto file = std::make_unique<QFile>(path);
    if (file->open(mode))
        return file;
    *error = transferError({{Error::LocalizedFailureReasonKey, file->errorString()}});
    return nullptr;
}

// Common gate for the first answer of both directions. On false the completion has already run, so
// the caller just returns; on true m_fileTransferID is set, which the later requests need.
bool XMPPYXPFileTransfer::acceptInitializeAnswer(const QVariant &result, const Error &error, QVariantMap *response)
{
    if (!error.isNull()) {
        complete({}, error);
        return false;
    }
    *response = result.toMap();
    if (hasFailed(*response)) {
        complete({}, transferError());
        return false;
    }
    m_fileTransferID = response->value(TVXFileTransferIDKey).toString();
    return true;
}

// An answer without a state counts as failed too, so a result that is no map, which toMap() turns
// into an empty one, ends the transfer instead of passing as success.
bool XMPPYXPFileTransfer::hasFailed(const QVariantMap &response)
{
    const QVariant state = response.value(TVXFileTransferStateKey);
    return !state.isValid() || state.toString() == TVXFileTransferStateFailed;
}

// --- XMPPYXPFileDownload ---

XMPPYXPFileDownload::XMPPYXPFileDownload(XMPPYXPModule *module, const QString &fileID, const QUrl &directoryURL,
                                         const QString &methodNamePrefix, YXPResultCompletion completion)
    : XMPPYXPFileTransfer(module, methodNamePrefix, std::move(completion)), m_directoryURL(directoryURL)
{
    m_fileID = fileID;
}

std::shared_ptr<XMPPYXPFileDownload> XMPPYXPFileDownload::create(XMPPYXPModule *module, const QString &fileID,
                                                                 const QUrl &directoryURL, const QString &methodNamePrefix,
                                                                 YXPResultCompletion completion)
{
    return std::make_shared<XMPPYXPFileDownload>(module, fileID, directoryURL, methodNamePrefix, std::move(completion));
}

// Nothing here keeps the transfer: the temporary pointer is gone after this statement, and the
// pending callback's copy takes over.
void XMPPYXPFileDownload::start(XMPPYXPModule *module, const QString &fileID, const QUrl &directoryURL,
                                const QString &methodNamePrefix, YXPResultCompletion completion)
{
    create(module, fileID, directoryURL, methodNamePrefix, std::move(completion))->startDownload();
}

// Reduces a name to its last path component so that the file lands directly in the chosen folder.
// Both separators count: "a/b\\c.txt" gives "c.txt". An empty result means the name is unusable,
// as for "dir/", ".." or a name holding a null character.
QString XMPPYXPFileDownload::safeFileName(const QString &name)
{
    if (name.contains(QChar(0)))
        return {};
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return {};
    return base;
}

std::unique_ptr<QFile> XMPPYXPFileDownload::createFile(const QString &folder, const QString &name, QString *path, Error *error)
{
    // The counter goes before the last extension: when "photo.jpg" is taken, "photo-2.jpg" is
    // tried next, and "a.tar.gz" becomes "a.tar-2.gz". A leading dot starts no extension, so
    // ".profile" becomes ".profile-2".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int counter = 1; counter <= MaxNameCounter; ++counter) {
        *path = QDir(folder).filePath(counter == 1 ? name : base + QLatin1Char('-') + QString::number(counter) + extension);
        // Created here or not at all (an existing file or link of that name is another's), and the user's alone from
        // its first byte on.
        const int fd = ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Opened from a descriptor, the QFile knows no file name, which is why the path is
            // handed back separately. AutoCloseHandle passes the descriptor to the QFile, so
            // closing that closes both.
            auto file = std::make_unique<QFile>();
            if (file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
                return file;
            ::close(fd);
            ::unlink(QFile::encodeName(*path).constData());
            *error = transferError({{Error::LocalizedFailureReasonKey, file->errorString()}});
            return nullptr;
        }
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // come back for each name.
        if (errno == EEXIST)
            continue;
        *error = transferError({{Error::LocalizedFailureReasonKey, QString::fromLocal8Bit(std::strerror(errno))}});
        return nullptr;
    }
    *error = transferError({{Error::LocalizedFailureReasonKey, QStringLiteral("no free file name for %1").arg(name)}});
    return nullptr;
}

// The way out once a target file may exist; before that, complete() is enough. Removal goes
// through m_fileURL, which startDownload sets right after creating the file.
void XMPPYXPFileDownload::fail(const Error &error)
{
    if (m_file) {
        m_file->close();
        m_file.reset();
        QFile::remove(m_fileURL.toLocalFile()); // no partial file is left behind
    }
    complete({}, error);
}

void XMPPYXPFileDownload::startDownload()
{
    if (!m_YXPModule)
        return complete({}, transferError());
    // Requires that a shared_ptr already owns the object, which create() sees to.
    auto self = shared_from_this();
    m_YXPModule->initializeDownload(
        m_fileID, m_methodNamePrefix, [self, site = TVX_LOG_SITE](const QVariant &result, const Error &error) {
            QVariantMap response;
            if (!self->acceptInitializeAnswer(result, error, &response))
                return;
            const qint64 size =
                response.value(TVXFileTransferFileInfoKey).toMap().value(TVXFileTransferFileInfoFileSizeKey).toLongLong();
            // A missing or negative size becomes 0 rather than wrapping to a huge unsigned number.
            // Even then one block is requested before the transfer completes.
            self->m_fileSize = quint64(std::max<qint64>(size, 0));

            if (!self->m_directoryURL.isEmpty()) {
                const QVariant serverName = response.value(TVXFileTransferFileInfoFileNameKey);
                // The file id stands in only when the server sent no name at all; a name that is
                // present but empty is refused. Both sources pass through safeFileName.
                const QString name = safeFileName(serverName.isValid() ? serverName.toString() : self->m_fileID);
                if (name.isEmpty()) {
                    site.logError("Refusing the server's file name {}", serverName.toString());
                    return self->complete({}, transferError());
                }
                Error openError;
                QString path;
                self->m_file = createFile(self->m_directoryURL.toLocalFile(), name, &path, &openError);
                if (!self->m_file)
                    return self->complete({}, openError);
                self->m_fileURL = QUrl::fromLocalFile(path);
            }
            self->continueDownload();
        });
}

void XMPPYXPFileDownload::continueDownload()
{
    if (!m_YXPModule)
        return fail(transferError());
    auto self = shared_from_this();
    m_YXPModule->continueDownload(m_fileTransferID, m_methodNamePrefix, [self](const QVariant &result, const Error &error) {
        if (!error.isNull())
            return self->fail(error);
        const QVariantMap response = result.toMap();
        if (hasFailed(response))
            return self->fail(transferError());
        const QVariantMap block = response.value(TVXFileTransferFileBlockKey).toMap();
        const QByteArray data = block.value(TVXFileBlockDataKey).toByteArray();
        // Checked before anything is stored. An answer without a block fails here as well: its
        // data is empty, but the SHA-1 of no data is still 20 bytes and differs from the missing
        // digest.
        if (blockDigestForData(data) != block.value(TVXFileBlockBlockDigestKey).toByteArray())
            return self->fail(transferError());
        if (data.isEmpty() && self->m_bytesWritten < self->m_fileSize)
            return self->fail(transferError()); // an empty block would never reach the end
        if (self->m_file) {
            if (self->m_file->write(data) != data.size())
                return self->fail(transferError());
        } else {
            self->m_memory.append(data);
        }
        // Progress is counted in bytes received, so the peer picks the block size: 10000 bytes in
        // blocks of 4096 take three requests, with the count at 4096, 8192 and 10000.
        self->m_bytesWritten += quint64(data.size());
        if (self->m_bytesWritten < self->m_fileSize)
            self->continueDownload();
        else
            self->completeDownload();
    });
}

void XMPPYXPFileDownload::completeDownload()
{
    // Writes are buffered, so a full disk may show only now. Flushing before the completing
    // request keeps the server from being told of a success that never reached the disk.
    if (m_file && !m_file->flush())
        return fail(transferError());
    if (m_file)
        m_file->close();
    if (!m_YXPModule)
        return fail(transferError());
    auto self = shared_from_this();
    m_YXPModule->completeDownload(m_fileTransferID, m_methodNamePrefix, [self](const QVariant &result, const Error &error) {
        if (!error.isNull())
            return self->fail(error);
        if (hasFailed(result.toMap()))
            return self->fail(transferError());
        // Success is delivered through the main queue, while failures run the completion directly
        // in the module's callback. m_file is closed by now but still set, and so tells a file
        // download from one in memory.
        DispatchQueue::main()->async([self] {
            if (self->m_file)
                self->complete(self->m_fileURL, {});
            else
                self->complete(self->m_memory, {});
        });
    });
}

// --- XMPPYXPFileUpload ---

XMPPYXPFileUpload::XMPPYXPFileUpload(XMPPYXPModule *module, const QUrl &fileURL, const QString &methodNamePrefix,
                                     YXPResultCompletion completion)
    : XMPPYXPFileTransfer(module, methodNamePrefix, std::move(completion)), m_fileURL(fileURL)
{
    m_fileSize = fileSizeForFile(fileURL);
    m_MIMEType = MIMETypeForExtension(QFileInfo(fileURL.toLocalFile()).suffix());
}

// Returns null when the file cannot be sent; the completion is then queued with an error, so the
// caller must not report one itself.
std::shared_ptr<XMPPYXPFileUpload> XMPPYXPFileUpload::create(XMPPYXPModule *module, const QUrl &fileURL,
                                                             const QString &methodNamePrefix, YXPResultCompletion completion)
{
    auto upload = std::make_shared<XMPPYXPFileUpload>(module, fileURL, methodNamePrefix, std::move(completion));
    if (upload->m_fileSize > 0 && !upload->m_MIMEType.isEmpty())
        return upload;
    TVX_LOG_ERROR("Cannot upload {}: empty, unreadable or of unknown type", fileURL.toString());
    // Without a module there is no module queue, so the main queue carries the error.
    DispatchQueue *queue = module ? module->moduleQueue() : DispatchQueue::main();
    queue->async([upload] { upload->complete({}, transferError()); });
    return nullptr;
}

void XMPPYXPFileUpload::start(XMPPYXPModule *module, const QUrl &fileURL, const QString &methodNamePrefix,
                              YXPResultCompletion completion)
{
    if (auto upload = create(module, fileURL, methodNamePrefix, std::move(completion)))
        upload->startUpload();
}

// 0 stands for a missing file, a directory and an empty file alike; create() refuses all three.
quint64 XMPPYXPFileUpload::fileSizeForFile(const QUrl &fileURL)
{
    const QFileInfo info(fileURL.toLocalFile());
    return info.exists() && info.isFile() ? quint64(info.size()) : 0;
}

QString XMPPYXPFileUpload::MIMETypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return {};
    // The lookup goes by name pattern alone, with "file." as a dummy stem, and does not read the
    // content. No match gives an empty type, which makes create() refuse the file.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    if (types.isEmpty())
        return {};
    const QString name = types.first().name();
    return name.isEmpty() ? QStringLiteral("application/pdf") : name;
}

void XMPPYXPFileUpload::startUpload()
{
    if (!m_YXPModule)
        return complete({}, transferError());
    const QVariantMap fileInfo{
        {TVXFileTransferFileInfoFileNameKey, m_fileURL.fileName()},
        {TVXFileTransferFileInfoDescriptionKey, QString(QLatin1String(""))},
        {TVXFileTransferFileInfoMIMETypeKey, m_MIMEType},
        // XML-RPC integers are 32-bit; larger sizes go as 64-bit values.
        {TVXFileTransferFileInfoFileSizeKey,
         m_fileSize <= quint64(std::numeric_limits<int>::max()) ? QVariant(int(m_fileSize)) : QVariant(qint64(m_fileSize))},
    };
    auto self = shared_from_this();
    m_YXPModule->initializeUpload(fileInfo, m_methodNamePrefix, [self](const QVariant &result, const Error &error) {
        QVariantMap response;
        if (!self->acceptInitializeAnswer(result, error, &response))
            return;
        // Unbuffered: each block is read from the file as it is now, so a file that shrinks is noticed.
        Error openError;
        // Opened only after the server has accepted the transfer, so a refused one never touches
        // the file.
        self->m_inputStream = openFile(self->m_fileURL.toLocalFile(), QIODevice::ReadOnly | QIODevice::Unbuffered, &openError);
        if (!self->m_inputStream)
            return self->complete({}, openError);
        self->continueUpload();
    });
}

void XMPPYXPFileUpload::continueUpload()
{
    // The last block is cut to what remains of the announced size, so bytes appended meanwhile are
    // not sent. Callers ensure m_bytesWritten < m_fileSize; wanted is thus at least 1, and a
    // failed read, which returns no bytes, cannot match it.
    const qint64 wanted = std::min<qint64>(BlockSize, qint64(m_fileSize - m_bytesWritten));
    const QByteArray block = m_inputStream->read(wanted);
    if (block.size() != wanted) {
        // A read error, or the file shrank since its size was announced.
        m_inputStream->close();
        return complete(
            {}, transferError({{Error::LocalizedFailureReasonKey, QStringLiteral("The file changed during the upload.")}}));
    }
    const QByteArray digest = blockDigestForData(block);
    // Added once per block before sending, and no block is sent twice, so the digest covers
    // exactly the bytes read, in order.
    updateDigest(block);
    m_bytesWritten += quint64(block.size());
    if (!m_YXPModule)
        return complete({}, transferError());
    auto self = shared_from_this();
    m_YXPModule->continueUpload(m_fileTransferID, m_methodNamePrefix, block, digest,
                                [self](const QVariant &result, const Error &error) {
                                    if (!error.isNull())
                                        return self->complete({}, error);
                                    if (hasFailed(result.toMap())) {
                                        self->m_inputStream->close();
                                        return self->complete({}, transferError());
                                    }
                                    if (self->m_bytesWritten < self->m_fileSize)
                                        self->continueUpload();
                                    else
                                        self->completeUpload();
                                });
}

void XMPPYXPFileUpload::completeUpload()
{
    const QByteArray digest = fileDigest();
    m_inputStream->close();
    if (!m_YXPModule)
        return complete({}, transferError());
    auto self = shared_from_this();
    // Stricter than hasFailed: only the completed state is success. Otherwise the server's whole
    // answer becomes the error's user info.
    m_YXPModule->completeUpload(m_fileTransferID, m_methodNamePrefix, digest, [self](const QVariant &result, const Error &) {
        const QVariantMap response = result.toMap();
        if (response.value(TVXFileTransferStateKey).toString() == TVXFileTransferStateCompleted)
            return self->complete(self->m_fileTransferID, {});
        self->complete({}, transferError(response));
    });
}
