#include "RESTTrustPolicyManager.h"

#include "Log.h"
#include "Settings.h"
#include "TrustEvaluator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>
#include <memory>

namespace {

// A question to the user about a host's certificate, and the handshakes waiting for its answer.
struct Question {
    bool answered = false;
    bool accepted = false;
    QList<QPointer<QEventLoop>> loops; // waiters on the main thread
};

QMutex questionsMutex;
QWaitCondition questionAnswered; // waiters on other threads
QHash<QString, std::shared_ptr<Question>> questions;

// Asks the user unless a question for the host is open already, and waits for the answer. Without an answer (the
// application quit meanwhile) the chain is refused.
bool askUserAndWait(const ServerTrust &trust, const QString &host)
{
    std::shared_ptr<Question> question;
    bool asking = false;
    {
        QMutexLocker lock(&questionsMutex);
        question = questions.value(host);
        if (!question) {
            question = std::make_shared<Question>();
            questions.insert(host, question);
            asking = true;
        }
    }
    if (asking) {
        TrustEvaluator::evaluate(trust.chain, host, [host, question](bool accepted) {
            QList<QPointer<QEventLoop>> loops;
            {
                QMutexLocker lock(&questionsMutex);
                question->answered = true;
                question->accepted = accepted;
                loops = question->loops;
                if (questions.value(host) == question)
                    questions.remove(host);
            }
            questionAnswered.wakeAll();
            for (const QPointer<QEventLoop> &loop : loops)
                if (loop)
                    loop->quit();
        });
    }
    const bool mainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    QMutexLocker lock(&questionsMutex);
    if (mainThread) {
        // The answer comes on the main thread, so it cannot come between this check and the loop.
        if (!question->answered) {
            QEventLoop loop;
            question->loops.append(&loop);
            lock.unlock();
            loop.exec();
            lock.relock();
        }
    } else {
        while (!question->answered)
            questionAnswered.wait(&questionsMutex);
    }
    if (!question->answered)
        return false;
    if (asking)
        return question->accepted;
    lock.unlock();
    // Another handshake asked; its answer covers this chain only if it was about the same certificate.
    return TrustEvaluator::check(trust.chain, host) == TrustEvaluator::Verdict::Trusted;
}

} // namespace

RESTTrustPolicyManager::RESTTrustPolicyManager() : ServerTrustPolicyManager(QMap<QString, ServerTrustPolicy>())
{
}

std::optional<ServerTrustPolicy> RESTTrustPolicyManager::serverTrustPolicy(const QString &) const
{
    return ServerTrustPolicy::customEvaluation(&RESTTrustPolicyManager::evaluate);
}

bool RESTTrustPolicyManager::evaluate(const ServerTrust &trust, const QString &host)
{
    if (Settings::standard()->boolForKey(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey)))
        return true;
    switch (TrustEvaluator::check(trust.chain, host)) {
    case TrustEvaluator::Verdict::Trusted:
        return true;
    case TrustEvaluator::Verdict::Refused:
        TVX_LOG_WARNING("Refused the REST server certificate of {}", host);
        return false;
    case TrustEvaluator::Verdict::AskUser:
        return askUserAndWait(trust, host);
    }
    return false;
}
