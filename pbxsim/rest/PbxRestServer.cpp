/*
 * Runs an HTTPS listener whose worker threads turn each incoming request into a log record, apply
 * any injected fault, and otherwise queue the request to the owner's thread and block until the
 * model has answered. One mutex guards the request log, the faults, the one-off 401 and the hold
 * counters. The stop flag is separate and atomic: every wait polls it, so stopping works even
 * while the owner's thread is blocked joining the listener. A start first stops whatever ran
 * before.
 */
#include "PbxRestServer.h"

#include "Log.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <httplib.h>

namespace {

// A worker stays with its connection while that is kept alive, and a delayed or held request
// occupies one too, so this bounds how many connections are served at the same time.
constexpr int WorkerThreads = 16;

QString decode(const std::string &text)
{
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(text));
}

// The query items of a raw query; "+" stays a plus (the client encodes a space as %20).
QList<QPair<QString, QString>> parseQuery(const QString &query)
{
    // Splitting comes before decoding, so an encoded "&" or "=" stays inside its value, and only
    // the first "=" separates. For example "a=1&b&a=x%3Dy" gives (a, "1"), (b, ""), (a, "x=y"):
    // order and duplicates are kept.
    QList<QPair<QString, QString>> items;
    if (query.isEmpty())
        return items;
    for (const QString &part : query.split(QLatin1Char('&'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? part : part.left(eq);
        const QString value = eq < 0 ? QString() : part.mid(eq + 1);
        items.append({QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8())});
    }
    return items;
}

} // namespace

// One answer computed on the owner's thread for a waiting worker.
struct PbxRestServer::Pending {
    // The mutex guards both ready and reply; the waiting worker reads reply only after it has seen
    // ready set under the lock.
    std::mutex mutex;
    std::condition_variable done;
    bool ready = false;
    PbxRestReply reply;
};

PbxRestServer::PbxRestServer(PbxRestModel *model, QObject *parent)
    : QObject(parent), m_model(model), m_stopping(std::make_shared<std::atomic<bool>>(false))
{
}

PbxRestServer::~PbxRestServer()
{
    stop();
}

// Both paths are filled in before anything can fail. Without an existing pair this blocks the
// caller for up to 30 seconds while the openssl program, which must be installed, runs.
bool PbxRestServer::makeCertificate(const QString &folder, QString *certificatePath, QString *keyPath, QString *error)
{
    QDir().mkpath(folder);
    *certificatePath = QDir(folder).filePath(QStringLiteral("localhost.crt"));
    *keyPath = QDir(folder).filePath(QStringLiteral("localhost.key"));
    // An existing pair is reused, so a client that has accepted the certificate can keep it. If
    // either file is missing, both are made anew, because a key and certificate must belong
    // together.
    if (QFile::exists(*certificatePath) && QFile::exists(*keyPath))
        return true;
    QProcess openssl;
    // "-nodes" leaves the key unencrypted, so the server can load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                   QStringLiteral("-keyout"), *keyPath, QStringLiteral("-out"), *certificatePath});
    // waitForFinished is also false when the program could not be started; the message then has no
    // openssl output after its prefix.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    return true;
}

bool PbxRestServer::start(const Options &options, QString *error)
{
    stop();
    m_server = std::make_unique<httplib::SSLServer>(options.certificatePath.toLocal8Bit().constData(),
                                                    options.keyPath.toLocal8Bit().constData());
    if (!m_server->is_valid()) {
        if (error)
            *error = QStringLiteral("cannot load the certificate or key");
        m_server.reset();
        return false;
    }
    // httplib takes ownership of the pool returned here and deletes it when listening ends.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(WorkerThreads); };
    m_server->set_keep_alive_max_count(1000000);
    m_server->set_tcp_nodelay(true);
    m_server->set_payload_max_length(16 * 1024 * 1024);
    // The handler takes untyped pointers so that the header need not include httplib; serve()
    // casts them back.
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) { serve(&request, &response); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Patch(".*", handler);

    m_host = options.host;
    const std::string host = options.host.toStdString();
    // A requested port is used as it is or start fails; port 0 lets the system choose, and the
    // chosen number comes back. Binding here, before the thread starts, lets a failure be reported
    // to the caller.
    const int port = options.port ? (m_server->bind_to_port(host.c_str(), options.port) ? options.port : -1)
                                  : m_server->bind_to_any_port(host.c_str());
    if (port <= 0) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2").arg(options.host).arg(options.port);
        m_server.reset();
        return false;
    }
    m_port = quint16(port);
    m_stopping = std::make_shared<std::atomic<bool>>(false);
    // The thread holds a plain pointer to the server, so stop() has to join it before m_server is
    // reset.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // Listening begins on the other thread, so wait for it, at most 500 times 10 ms, or 5 seconds.
    for (int i = 0; i < 500 && !m_server->is_running(); ++i)
        QThread::msleep(10);
    TVX_LOG_INFO("PBX simulator REST on https://{}:{}{}", options.host, m_port, BasePath);
    return m_server->is_running();
}

void PbxRestServer::stop()
{
    if (!m_server)
        return;
    // The flag must be set before the join: workers waiting for an answer from this thread's event
    // loop, for a release or for a delay would otherwise keep the join waiting. They notice it at
    // their next poll, within about 50 ms.
    m_stopping->store(true);
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
    m_port = 0;
}

bool PbxRestServer::isRunning() const
{
    return m_server && m_server->is_running();
}

QString PbxRestServer::baseURL() const
{
    return QStringLiteral("https://%1:%2%3").arg(m_host).arg(m_port).arg(QLatin1String(BasePath));
}

QList<PbxRestServer::Request> PbxRestServer::requests() const
{
    // Returns a copy made under the lock, so the caller can read it while workers append more
    // records.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void PbxRestServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void PbxRestServer::injectFault(const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.append(fault);
}

void PbxRestServer::injectUnauthorizedOnce()
{
    std::lock_guard lock(m_mutex);
    m_unauthorizedOnce = true;
}

void PbxRestServer::clearInjections()
{
    // A request that is already delayed or held works on its own copy of the fault, so clearing
    // does not let it go; releaseHeld() does.
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_unauthorizedOnce = false;
}

int PbxRestServer::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void PbxRestServer::releaseHeld()
{
    std::lock_guard lock(m_mutex);
    // Counting releases instead of setting a flag frees the requests waiting now, while one held
    // later waits for the next release.
    ++m_releases;
    m_released.notify_all();
}

std::optional<PbxRestServer::Fault> PbxRestServer::takeFault(const QString &method, const QString &path)
{
    std::lock_guard lock(m_mutex);
    // The first match in injection order wins, so an earlier general fault hides a later specific
    // one.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((!it->method.isEmpty() && it->method != method) || (!it->path.isEmpty() && it->path != path))
            continue;
        // Copied before the erase, which invalidates the iterator. With times = 2 the first match
        // leaves 1 and the second removes the fault; -1 is not counted down and stays.
        const Fault fault = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Runs on a worker thread of the HTTP server.
void PbxRestServer::serve(const void *requestPtr, void *responsePtr)
{
    const auto &req = *static_cast<const httplib::Request *>(requestPtr);
    auto &res = *static_cast<httplib::Response *>(responsePtr);

    Request record;
    record.method = QString::fromStdString(req.method);
    record.target = QString::fromStdString(req.target);
    const int question = record.target.indexOf(QLatin1Char('?'));
    record.path = question < 0 ? record.target : record.target.left(question);
    record.query = question < 0 ? QString() : record.target.mid(question + 1);
    record.queryItems = parseQuery(record.query);
    for (const auto &[name, value] : req.headers)
        record.headers.insert(QString::fromStdString(name).toLower(), QString::fromStdString(value));
    record.body = QByteArray::fromStdString(req.body);
    for (const auto &[name, file] : req.files) {
        record.parts.append({QString::fromStdString(file.name), QString::fromStdString(file.filename),
                             QString::fromStdString(file.content_type), QByteArray::fromStdString(file.content)});
    }

    const QString base = QLatin1String(BasePath);
    // "/rest/users/5" becomes "/users/5". "/rest" alone and "/restful" give an empty string, which
    // is answered with 404 below unless an injected answer comes first.
    const QString relative = record.path.startsWith(base + QLatin1Char('/')) ? record.path.mid(base.size()) : QString();
    const auto fault = takeFault(record.method, relative);
    if (fault && fault->delayMs > 0) {
        // Sleeps in steps of 10 ms to notice a stop, so a delay of 25 ms takes three steps, about
        // 30 ms.
        for (int waited = 0; waited < fault->delayMs && !m_stopping->load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fault && fault->hold) {
        std::unique_lock lock(m_mutex);
        const quint64 release = m_releases;
        ++m_held;
        // The loop absorbs spurious wakeups, and the 50 ms limit is needed because stop() sets its
        // flag without notifying this condition.
        while (m_releases == release && !m_stopping->load())
            m_released.wait_for(lock, std::chrono::milliseconds(50));
        --m_held;
    }

    PbxRestReply reply;
    bool unauthorized = false;
    {
        // Testing and clearing under one lock gives the 401 to a single request even when several
        // arrive together. Requests without a token, such as the login, leave it pending.
        std::lock_guard lock(m_mutex);
        if (m_unauthorizedOnce && !record.header(QStringLiteral("authToken")).isEmpty()) {
            m_unauthorizedOnce = false;
            unauthorized = true;
        }
    }
    // An injected status wins over the one-off 401, and both win over the model, which then does
    // not see the request. A fault without a status, such as a pure delay, falls through to the
    // normal answer.
    if (fault && fault->status) {
        reply = {fault->status, fault->body, fault->contentType};
    } else if (unauthorized) {
        reply = PbxRestModel::error(401, QStringLiteral("Session expired"));
    } else if (relative.isEmpty()) {
        reply = PbxRestModel::error(404, QStringLiteral("Not found"));
    } else {
        // The model lives on the owner's thread: compute the answer there and wait for it.
        PbxRestCall call;
        call.method = record.method;
        // Split before decoding, so an encoded slash stays within its segment: "/users/a%2Fb"
        // gives "users" and "a/b".
        for (const QString &segment : relative.mid(1).split(QLatin1Char('/')))
            call.segments.append(decode(segment.toStdString()));
        // For a repeated name the last value reaches the model; the log record keeps them all.
        for (const auto &[name, value] : record.queryItems)
            call.query.insert(name, value);
        call.headers = record.headers;
        call.body = record.body;
        // Shared with the queued call, because on a stop this worker may leave before that call
        // has run.
        auto pending = std::make_shared<Pending>();
        QMetaObject::invokeMethod(
            this,
            [this, pending, call] {
                const PbxRestReply answer = m_model->handle(call);
                std::lock_guard lock(pending->mutex);
                pending->reply = answer;
                pending->ready = true;
                pending->done.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(pending->mutex);
        while (!pending->ready && !m_stopping->load())
            pending->done.wait_for(lock, std::chrono::milliseconds(50));
        // Without an answer the loop can only have ended through the stop flag.
        reply = pending->ready ? pending->reply : PbxRestModel::error(503, QStringLiteral("Shutting down"));
    }

    record.status = reply.status;
    {
        // Logged before the response goes out, so a client that has its answer can already find
        // the request in requests().
        std::lock_guard lock(m_mutex);
        m_requests.append(record);
    }
    QMetaObject::invokeMethod(
        this, [this, method = record.method, path = record.path] { emit requestReceived(method, path); }, Qt::QueuedConnection);

    res.status = reply.status;
    if (fault && fault->status) {
        for (auto it = fault->headers.constBegin(); it != fault->headers.constEnd(); ++it)
            res.set_header(it.key().toStdString().c_str(), it.value().toStdString());
    }
    if (fault && fault->truncateBody && reply.body.size() > 1) {
        // Announce the whole body, send half of it, then fail the write so the connection closes.
        const auto body = std::make_shared<std::string>(reply.body.toStdString());
        // The provider runs after this function has returned, hence the shared copy of the body. A
        // body of 10 bytes is announced as 10 and 5 are sent; a body of one byte or none is sent
        // normally, having no half to send.
        res.set_content_provider(body->size(), reply.contentType.toStdString(),
                                 [body](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset == 0)
                                         sink.write(body->data(), body->size() / 2);
                                     return false;
                                 });
        return;
    }
    if (!reply.body.isEmpty() || !reply.contentType.isEmpty())
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
}
