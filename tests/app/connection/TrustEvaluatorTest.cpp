/*
 * Follows a server's certificate chain to a yes or no. The evaluator can answer from the setting
 * that allows invalid certificates, from the system's trust, from an exception stored for that
 * host and certificate, or by asking the user through a replaceable prompt. A scripted prompt
 * plays the user here and records each host it was asked about, so the tests can tell a silent
 * answer from a question. Exceptions, the setting, the prompt and the default SSL configuration
 * are shared by the whole process, so every change to them has to be undone or cleared between
 * tests.
 */
#include "RecordingPrompts.h"
#include "Settings.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Certificates made with openssl for this run: a self-signed one for localhost, and a private CA with a
// localhost certificate it signed.
class Certificates {
public:
    // The order is fixed: signing the leaf needs the CA's key and certificate as well as the
    // leaf's request, so those are made first.
    Certificates()
    {
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30", "-subj",
             "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout", path("self.key"), "-out", path("self.crt")});
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30", "-subj",
             "/CN=Tolvanex Test CA", "-keyout", path("ca.key"), "-out", path("ca.crt")});
        run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=localhost", "-keyout",
             path("leaf.key"), "-out", path("leaf.csr")});
        // The request carries no alternative name, so localhost is added at signing through this
        // extension file. It is closed before openssl reads it, which flushes the text to disk.
        QFile ext(path("leaf.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost\n");
        ext.close();
        run({"x509", "-req", "-in", path("leaf.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"), "-CAcreateserial", "-days",
             "30", "-extfile", path("leaf.ext"), "-out", path("leaf.crt")});
    }

    QString pem(const QString &name) const
    {
        QFile f(path(name));
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }
    QList<QSslCertificate> chain(const QString &name) const { return QSslCertificate::fromPath(path(name)); }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void run(const QStringList &args)
    {
        QProcess p;
        p.start("openssl", args);
        // Each command has to finish before the next one reads its output. A non-zero exit is
        // recorded as a test failure with openssl's own message, and the remaining commands still
        // run.
        p.waitForFinished(30000);
        if (p.exitCode() != 0)
            ADD_FAILURE() << p.readAllStandardError().toStdString();
    }
    // Although declared last, the folder exists before the constructor body runs. It is deleted
    // with the object, so the files last as long as the static instance below.
    QTemporaryDir m_dir;
};

// The set is made on first use and shared by the later tests, so openssl runs once per process.
// Initialising a local static is thread-safe, which matters because a worker thread calls this
// too.
const Certificates &certificates()
{
    static Certificates c;
    return c;
}

// A prompt that records the question and answers with a preset decision.
struct ScriptedUser {
    // Read when the prompt runs, not when it is installed, so a test can change its mind between
    // two evaluations.
    bool answer = false;
    QStringList askedFor;
    ScriptedUser()
    {
        // The prompt captures this, so the object must stay where it is while installed. The
        // destructor takes the prompt out again; otherwise a later test would call into a dead
        // object.
        TrustEvaluator::setPrompt([this](const QList<QSslCertificate> &, const QString &server, const QList<QSslError> &,
                                         TrustEvaluator::Result result) {
            // Holds for evaluations started on a worker thread too: the question must reach the
            // main thread, where a user interface may be shown.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            askedFor << server;
            result(answer);
        });
    }
    ~ScriptedUser() { TrustEvaluator::setPrompt({}); }
};

class Trust : public ::testing::Test {
protected:
    void SetUp() override
    {
        TrustEvaluator::clearExceptions();
        Settings::standard()->removeObject(TrustEvaluator::AllowInvalidCertificatesKey);
    }

    // The callback shares ownership of the answer, so one that arrives after the wait has timed
    // out still writes to live memory. A timeout returns an empty optional, which equals neither
    // true nor false and so fails either expectation.
    std::optional<bool> evaluate(const QList<QSslCertificate> &chain, const QString &server)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        TrustEvaluator::evaluateTrust(chain, server, [answer](bool ok) { *answer = ok; });
        TestSupport::waitUntil([&] { return answer->has_value(); });
        return *answer;
    }
};

} // namespace

TEST_F(Trust, AllowInvalidCertificatesAnswersAtOnceWithoutAsking)
{
    ScriptedUser user;
    Settings::standard()->setValue(TrustEvaluator::AllowInvalidCertificatesKey, true);
    bool answered = false;
    // Calls the evaluator directly because evaluate() waits and would hide a late answer.
    TrustEvaluator::evaluateTrust(certificates().chain("self.crt"), "localhost", [&](bool ok) { answered = ok; });
    EXPECT_TRUE(answered) << "before evaluateTrust returns";
    EXPECT_TRUE(user.askedFor.isEmpty());
}

TEST_F(Trust, AcceptedCertificateIsRememberedForThatHostStringOnly)
{
    ScriptedUser user;
    user.answer = true;
    const auto chain = certificates().chain("self.crt");
    EXPECT_EQ(evaluate(chain, "localhost"), true);
    EXPECT_EQ(evaluate(chain, "localhost"), true);
    EXPECT_EQ(user.askedFor, QStringList{"localhost"}) << "the second evaluation uses the stored exception";

    user.answer = false;
    EXPECT_EQ(evaluate(chain, "127.0.0.1"), false) << "the same server under another name asks again";
    EXPECT_EQ(user.askedFor, (QStringList{"localhost", "127.0.0.1"}));
}

TEST_F(Trust, RejectionStoresNothing)
{
    ScriptedUser user;
    const auto chain = certificates().chain("self.crt");
    EXPECT_EQ(evaluate(chain, "localhost"), false);
    EXPECT_EQ(evaluate(chain, "localhost"), false);
    EXPECT_EQ(user.askedFor.size(), 2);
}

TEST_F(Trust, ExceptionCoversOnlyTheAcceptedCertificate)
{
    ScriptedUser user;
    user.answer = true;
    EXPECT_EQ(evaluate(certificates().chain("self.crt"), "localhost"), true);
    // The user now refuses, so a true result could only come from the exception stored for the
    // first certificate. The private CA is not in the default configuration here, so the leaf
    // needs the user as well.
    user.answer = false;
    EXPECT_EQ(evaluate(certificates().chain("leaf.crt"), "localhost"), false) << "another certificate for the same host";
    EXPECT_EQ(user.askedFor.size(), 2);
}

TEST_F(Trust, ChainTrustedBySystemPassesSilentlyAndNamesTheHost)
{
    ScriptedUser user;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The default configuration applies to the whole process, so it is put back further down. The
    // checks in between are EXPECT, not ASSERT, so a failing one cannot skip the restore.
    const QSslConfiguration saved = config;
    config.addCaCertificates(certificates().chain("ca.crt"));
    QSslConfiguration::setDefaultConfiguration(config);

    EXPECT_EQ(TrustEvaluator::check(certificates().chain("leaf.crt"), "localhost"), TrustEvaluator::Verdict::Trusted);
    EXPECT_EQ(evaluate(certificates().chain("leaf.crt"), "localhost"), true);
    EXPECT_TRUE(user.askedFor.isEmpty());
    EXPECT_EQ(TrustEvaluator::check(certificates().chain("leaf.crt"), "pbx.example.com"), TrustEvaluator::Verdict::AskUser)
        << "the host the caller names is checked";

    QSslConfiguration::setDefaultConfiguration(saved);
    // An empty chain has nothing a user could accept, so the verdict is Refused and not AskUser.
    EXPECT_EQ(TrustEvaluator::check({}, "localhost"), TrustEvaluator::Verdict::Refused);
}

TEST_F(Trust, PemChainsParseInTextOrder)
{
    const QString self = certificates().pem("self.crt"), ca = certificates().pem("ca.crt");
    const auto both = TrustEvaluator::certificates("leading text\n" + self + "\nbetween\n" + ca + "trailing");
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0], certificates().chain("self.crt").first());
    EXPECT_EQ(both[1], certificates().chain("ca.crt").first());

    // An empty block and an undecodable one differ: the first stops parsing, so the valid
    // certificate after it is lost, while the second is passed over and leaves one result.
    EXPECT_TRUE(TrustEvaluator::certificates("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n" + self).isEmpty())
        << "an empty first block ends the chain";
    EXPECT_TRUE(TrustEvaluator::certificates("no markers at all").isEmpty());
    QString unterminated = self;
    unterminated.remove("-----END CERTIFICATE-----");
    EXPECT_EQ(TrustEvaluator::certificates(unterminated).size(), 1) << "BEGIN without END takes the rest";
    EXPECT_EQ(TrustEvaluator::certificates("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n" + self).size(), 1)
        << "an undecodable block is skipped";
}

TEST_F(Trust, SyncEvaluationWaitsForTheUserOffTheMainThread)
{
    ScriptedUser user;
    user.answer = true;
    // -1 means the worker has not finished; the bool it stores becomes 0 or 1.
    std::atomic<int> result{-1};
    QThread *worker = QThread::create([&] { result = TrustEvaluator::syncEvaluateTrustWithCertificatesPEM(certificates().pem("self.crt"), "localhost"); });
    worker->start();
    // This wait has to come before worker->wait(): the worker is blocked until the prompt has run
    // on this thread, and a plain join would stop both.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.load() != -1; }));
    worker->wait();
    delete worker;
    EXPECT_EQ(result.load(), 1);
    // Called on the main thread itself, which works because text without a certificate is refused
    // with no question to wait for.
    EXPECT_FALSE(TrustEvaluator::syncEvaluateTrustWithCertificatesPEM("garbage", "localhost"));
}

TEST_F(Trust, WithoutAUserToAskAChainThatNeedsTheUserIsRefused)
{
    // No user interface at all, then one that declines: refused either way, and nothing is remembered.
    EXPECT_EQ(evaluate(certificates().chain("self.crt"), "localhost"), false);
    {
        // The scope ends the recording prompts before the final check, which shows that neither
        // refusal left an exception for the host.
        RecordingPrompts prompts;
        EXPECT_EQ(evaluate(certificates().chain("self.crt"), "localhost"), false);
    }
    EXPECT_FALSE(TrustEvaluator::acceptedCertificatePEM("localhost"));
}
