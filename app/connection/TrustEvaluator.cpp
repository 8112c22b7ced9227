/*
 * Runs a server's chain through Qt's verification and turns the outcome into acceptance, refusal
 * or a question to the user. PEM text is parsed into a chain first; then the setting that skips
 * the checks is read, and otherwise a pool thread runs evaluate(), which acts on the verdict of
 * check(). A failure the user may override goes over the main queue to ask(), and the answer
 * returns through a wrapper that records an acceptance in the shared State, where the next check()
 * for the same host string finds it. One mutex guards that State and is released before a prompt
 * or result callback runs.
 */
#include "TrustEvaluator.h"

#include "DispatchQueue.h"
#include "Log.h"
#include "ServiceRegistry.h"
#include "Settings.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QThreadPool>

namespace {

// What the user accepted for one host: that leaf certificate with those failures, nothing more.
struct Exception {
    QByteArray leafDigest;
    QSet<int> acceptedErrors;
    // Kept beside the digest because a digest cannot be turned back into the certificate that
    // acceptedCertificatePEM() hands out.
    QByteArray leafPEM;
};

// The mutex guards both the exceptions and the prompt, since worker threads and the main thread
// reach them.
struct State {
    QMutex mutex;
    QHash<QString, Exception> exceptionsByServer;
    TrustEvaluator::Prompt prompt;
};

State &state()
{
    // A function-local static is built on first use, and C++ makes that safe when several threads
    // arrive together.
    static State s;
    return s;
}

bool allowInvalidCertificates()
{
    return Settings::standard()->boolForKey(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey));
}

QByteArray digestOf(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Sha256);
}

// Failures a user may override: the chain is well-formed but not vouched for, out of date, or for another name.
bool isRecoverable(QSslError::SslError error)
{
    switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateExpired:
    case QSslError::CertificateNotYetValid:
    case QSslError::HostNameMismatch:
    case QSslError::InvalidPurpose:
        return true;
    default:
        return false;
    }
}

// On the main thread: the replacement prompt, else the front end's; without either the chain is refused.
void ask(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
         TrustEvaluator::Result answer)
{
    TVX_LOG_INFO("Asking whether to trust the certificate of {}", server);
    TrustEvaluator::Prompt prompt;
    {
        // The prompt is copied out so that the lock is gone when it runs: it may answer at once,
        // and the answer locks this same non-recursive mutex to store the exception.
        QMutexLocker lock(&state().mutex);
        prompt = state().prompt;
    }
    if (prompt) {
        prompt(chain, server, errors, std::move(answer));
    } else if (ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts()) {
        // The connection has no window: the question stands alone.
        prompts->askServerTrust(chain, server, errors, nullptr, std::move(answer));
    } else {
        TVX_LOG_WARNING("No user interface to ask about the certificate of {}: refused", server);
        // Answering here still completes the request, so a caller blocked in the synchronous form
        // is released.
        answer(false);
    }
}

} // namespace

TrustEvaluator::Verdict TrustEvaluator::check(const QList<QSslCertificate> &chain, const QString &server,
                                              QList<QSslError> *errorsOut)
{
    // Must come before any use of chain.first(); on this path errorsOut is left untouched.
    if (chain.isEmpty() || chain.first().isNull())
        return Verdict::Refused;
    const QList<QSslError> errors = QSslCertificate::verify(chain, server);
    if (errorsOut)
        *errorsOut = errors;
    if (errors.isEmpty())
        return Verdict::Trusted;

    std::optional<Exception> exception;
    {
        // Copies the entry under the lock, so the comparisons below need no lock and a concurrent
        // clearExceptions() cannot pull it away.
        QMutexLocker lock(&state().mutex);
        const auto it = state().exceptionsByServer.constFind(server);
        if (it != state().exceptionsByServer.constEnd())
            exception = it.value();
    }
    // The exception holds for one leaf only: a host that presents another certificate, even a
    // renewed one, leads to a new question.
    bool coveredByException = exception && exception->leafDigest == digestOf(chain.first());
    for (const QSslError &e : errors) {
        // Tested before the exception on every pass, so a failure outside the list refuses the
        // chain even if the user accepted this leaf earlier.
        if (!isRecoverable(e.error()))
            return Verdict::Refused;
        // Errors must be a subset of those accepted. With {SelfSignedCertificate} stored, a chain
        // that now also reports CertificateExpired clears the flag and yields AskUser. The loop
        // goes on, as a later error may still refuse the chain.
        if (coveredByException && !exception->acceptedErrors.contains(int(e.error())))
            coveredByException = false;
    }
    return coveredByException ? Verdict::Trusted : Verdict::AskUser;
}

void TrustEvaluator::evaluate(const QList<QSslCertificate> &chain, const QString &server, Result result)
{
    QList<QSslError> errors;
    switch (check(chain, server, &errors)) {
    case Verdict::Trusted:
        result(true);
        return;
    case Verdict::Refused:
        TVX_LOG_WARNING("Refused the certificate of {}", server);
        result(false);
        return;
    case Verdict::AskUser:
        break;
    }
    const QByteArray leaf = digestOf(chain.first());
    const QByteArray leafPEM = chain.first().toPem();
    // A set of codes only: the same failure on two certificates of the chain counts once, and
    // which certificate had it is not kept.
    QSet<int> failures;
    for (const QSslError &e : errors)
        failures.insert(int(e.error()));
    Result wrapped = [server, leaf, leafPEM, failures, result](bool accepted) {
        if (accepted) {
            // The exception is stored before result runs, so a reconnect started from result
            // already finds it. A refusal stores nothing, and the next attempt asks again.
            QMutexLocker lock(&state().mutex);
            // Replaces an earlier exception of the host; accepted failures are not merged.
            state().exceptionsByServer.insert(server, Exception{leaf, failures, leafPEM});
        }
        result(accepted);
    };
    DispatchQueue::main()->async([chain, server, errors, wrapped] { ask(chain, server, errors, wrapped); });
}

void TrustEvaluator::evaluateTrust(const QList<QSslCertificate> &chain, const QString &server, Result result)
{
    if (allowInvalidCertificates()) {
        result(true);
        return;
    }
    QThreadPool::globalInstance()->start([chain, server, result] { evaluate(chain, server, result); });
}

void TrustEvaluator::evaluateTrustWithCertificatesPEM(const QString &pem, const QString &server, Result result)
{
    // Parsed before the setting is looked at: text without a single certificate is refused even
    // when invalid certificates are allowed.
    const QList<QSslCertificate> chain = certificates(pem);
    if (chain.isEmpty()) {
        result(false);
        return;
    }
    evaluateTrust(chain, server, std::move(result));
}

bool TrustEvaluator::syncEvaluateTrustWithCertificatesPEM(const QString &pem, const QString &server)
{
    const QList<QSslCertificate> chain = certificates(pem);
    if (chain.isEmpty())
        return false;
    if (allowInvalidCertificates())
        return true;
    // Shared ownership keeps the semaphore alive until release() has returned on the other thread,
    // although acquire() may already have let this function return and drop its own references.
    auto answer = std::make_shared<std::atomic_bool>(false);
    auto done = std::make_shared<QSemaphore>();
    QThreadPool::globalInstance()->start([chain, server, answer, done] {
        evaluate(chain, server, [answer, done](bool accepted) {
            *answer = accepted;
            // Released after the answer is written, so the waiting thread reads the final value.
            done->release();
        });
    });
    done->acquire();
    return *answer;
}

QList<QSslCertificate> TrustEvaluator::certificates(const QString &pem)
{
    static const QString Begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    static const QString End = QStringLiteral("-----END CERTIFICATE-----");
    QList<QSslCertificate> result;
    int pos = 0;
    for (;;) {
        const int begin = pem.indexOf(Begin, pos);
        if (begin < 0)
            break;
        // Text before a BEGIN line is skipped. With the 27-character marker at position 0, the
        // body starts at 27.
        const int bodyStart = begin + Begin.size();
        int end = pem.indexOf(End, bodyStart);
        if (end < 0)
            end = pem.size(); // no END: the rest of the text is the body
        const QString body = pem.mid(bodyStart, end - bodyStart).trimmed();
        if (body.isEmpty())
            break; // an empty block ends the chain
        // The next search starts at the END marker, or at the end of the text when there was none,
        // which ends the loop.
        pos = end;
        QByteArray base64;
        // Keeps only the ASCII characters of the base64 alphabet, which drops the line breaks
        // inside the body.
        for (const QChar c : body) {
            if (c.isLetterOrNumber() ? c.unicode() < 128
                                     : (c == QLatin1Char('+') || c == QLatin1Char('/') || c == QLatin1Char('=')))
                base64 += char(c.unicode());
        }
        const auto decoded = QByteArray::fromBase64Encoding(base64);
        if (!decoded)
            continue;
        const QSslCertificate certificate(*decoded, QSsl::Der);
        // A block that is no certificate is left out and parsing goes on, so the result may hold
        // fewer entries than the text has blocks.
        if (!certificate.isNull())
            result.append(certificate);
    }
    return result;
}

void TrustEvaluator::setPrompt(Prompt prompt)
{
    QMutexLocker lock(&state().mutex);
    state().prompt = std::move(prompt);
}

std::optional<QByteArray> TrustEvaluator::acceptedCertificatePEM(const QString &server)
{
    QMutexLocker lock(&state().mutex);
    const auto it = state().exceptionsByServer.constFind(server);
    if (it == state().exceptionsByServer.constEnd())
        return std::nullopt;
    return it->leafPEM;
}

void TrustEvaluator::clearExceptions()
{
    QMutexLocker lock(&state().mutex);
    // Only the exceptions go; a replaced prompt stays in place.
    state().exceptionsByServer.clear();
}
