// The connection's prompts as widgets: modal alerts that return only when dismissed, the error alert's recovery
// options, and the certificate question asked by the trust evaluator through the registry.
#include "ConnectionPrompts.h"
#include "CertificateTrustDialog.h"
#include "EnvProcess.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Clicks the button titled `button` in the next alert that shows, from inside the box's own modal loop,
// and remembers what the box showed.
class Answerer : public QObject {
public:
    explicit Answerer(const QString &button) : m_button(button)
    {
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { answer(); });
        m_poll.start(5);
    }
    bool answered = false;
    std::optional<TVXAlertStyle> style;
    QString text;
    QString informativeText;
    QStringList buttons;

private:
    void answer()
    {
        auto *box = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_poll.stop();
        style = box->style();
        text = box->text();
        informativeText = box->informativeText();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text().remove(QLatin1Char('&'));
        for (QAbstractButton *b : box->buttons())
            if (b->text().remove(QLatin1Char('&')) == m_button)
                b->click();
        answered = true;
    }
    QString m_button;
    QTimer m_poll;
};

} // namespace

TEST(ConnectionPrompts, AlertsReturnOnlyWhenDismissed)
{
    ConnectionPrompts prompts;
    const struct {
        ConnectionPromptsProtocol::AlertStyle style;
        TVXAlertStyle icon;
    } table[] = {{ConnectionPromptsProtocol::AlertStyle::Informational, TVXAlertStyle::informational},
                 {ConnectionPromptsProtocol::AlertStyle::Warning, TVXAlertStyle::warning}};
    for (const auto &row : table) {
        Answerer user("OK");
        prompts.runAlert(row.style, "Softphone not available", "text");
        EXPECT_TRUE(user.answered) << "returned before the user answered";
        EXPECT_EQ(user.style, row.icon);
        EXPECT_EQ(user.text.toStdString(), "Softphone not available");
        EXPECT_EQ(user.informativeText.toStdString(), "text");
    }
}

TEST(ConnectionPrompts, ErrorAlertAnswersTheChosenRecoveryOption)
{
    ConnectionPrompts prompts;
    const Error tooOld(YXPErrorDomain, YXPErrorCodeServerNotSupported);
    const struct {
        const char *button;
        int chosen;
    } table[] = {{"Open Preferences", 0}, {"Cancel", 1}};
    for (const auto &row : table) {
        Answerer user(row.button);
        EXPECT_EQ(prompts.presentError(tooOld), row.chosen) << row.button;
        EXPECT_EQ(user.buttons, (QStringList{"Open Preferences", "Cancel"}));
        EXPECT_EQ(user.text, tooOld.localizedDescription());
        EXPECT_EQ(user.informativeText, tooOld.localizedRecoverySuggestion());
    }
    // Without recovery options: an OK button, and no option chosen.
    Answerer user("OK");
    EXPECT_EQ(prompts.presentError(Error("x", 1, "Something failed")), -1);
    EXPECT_EQ(user.buttons, QStringList{"OK"});
}

TEST(ConnectionPrompts, TrustEvaluatorAsksThroughTheRegisteredPrompts)
{
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(EnvProcess::makeCertificate(dir.filePath("self.crt"), dir.filePath("self.key"), "DNS:localhost", &error))
        << error.toStdString();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(dir.filePath("self.crt"));
    Settings::standard()->removeObject(TrustEvaluator::AllowInvalidCertificatesKey);
    ConnectionPrompts prompts;
    ServiceRegistry::setConnectionPrompts(&prompts);

    for (const bool accept : {false, true}) {
        TrustEvaluator::clearExceptions();
        std::optional<bool> answer;
        TrustEvaluator::evaluateTrust(chain, "pbx.example.com", [&](bool ok) { answer = ok; });
        CertificateTrustDialog *dialog = nullptr;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<CertificateTrustDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        EXPECT_TRUE(dialog->text().contains("\"pbx.example.com\""));
        EXPECT_TRUE(dialog->informativeText().contains("pretending to be \"pbx.example.com\""));
        EXPECT_TRUE(dialog->detailedText().contains("SHA-256"));
        // The program's alert, sized to its text: the fingerprint in two rows of sixteen colon groups, uncut.
        const QStringList lines = dialog->detailedText().split('\n');
        const auto first = std::find_if(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith("SHA-256: "); });
        ASSERT_NE(first, lines.cend());
        ASSERT_NE(first + 1, lines.cend());
        const QString digest = QString::fromLatin1(chain.first().digest(QCryptographicHash::Sha256).toHex(':')).toUpper();
        EXPECT_EQ(first->mid(9) + ":" + (first + 1)->trimmed(), digest);
        QLabel *details = dialog->detailsLabel();
        EXPECT_TRUE(details->isVisible());
        EXPECT_FALSE(details->wordWrap());
        for (const QString &line : lines)
            EXPECT_GE(details->width(), QFontMetrics(details->font()).horizontalAdvance(line)) << line.toStdString();
        EXPECT_TRUE(dialog->rect().contains(QRect(details->mapTo(dialog, QPoint()), details->size())));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Verify Certificate"));
        if (accept) {
            dialog->acceptButton()->click();
        } else {
            for (QAbstractButton *b : dialog->buttons())
                if (b != dialog->acceptButton())
                    b->click();
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, accept);
        EXPECT_EQ(TrustEvaluator::acceptedCertificatePEM("pbx.example.com").has_value(), accept);
    }
    ServiceRegistry::setConnectionPrompts(nullptr);
}
