// The connection's prompts as widgets: modal alerts that return only when dismissed, the error alert's recovery
// options, the certificate question asked by the trust evaluator through the registry, and the same question as a
// sheet of a window.
#include "ConnectionPrompts.h"
#include "CertificateTrustDialog.h"
#include "EnvProcess.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Clicks the button titled `button` in the next alert that shows, from inside the box's own modal loop,
// and remembers what the box showed.
class Answerer : public QObject {
public:
    // Must exist before the blocking call it answers, since nothing after that call runs until the
    // alert is closed. The timer fires inside the alert's loop.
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
        // The cast gives null both when no modal widget is active and when it is of another class.
        // In either case the next tick tries again.
        auto *box = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the click, so a later tick cannot answer a second alert.
        m_poll.stop();
        // The contents are copied before the click, because the box may be gone once it has been
        // answered.
        style = box->style();
        text = box->text();
        informativeText = box->informativeText();
        // Button texts can hold "&" to mark a shortcut key, so "&OK" has to be compared as "OK".
        // The mark is removed from a copy and the button keeps its text.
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

// A self-signed certificate for localhost, made afresh; empty when it cannot be made.
QList<QSslCertificate> selfSignedChain()
{
    // The directory and the key in it are deleted on return. The certificate has been read into
    // memory by then.
    QTemporaryDir dir;
    QString error;
    if (!EnvProcess::makeCertificate(dir.filePath("self.crt"), dir.filePath("self.key"), "DNS:localhost", &error)) {
        // Records the failure but does not end the test, so callers check for an empty chain
        // themselves before they use it.
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    return QSslCertificate::fromPath(dir.filePath("self.crt"));
}

} // namespace

TEST(ConnectionPrompts, AlertsReturnOnlyWhenDismissed)
{
    ConnectionPrompts prompts;
    // Pairs each style of the protocol with the one the alert window must show, as the two are
    // separate enums.
    const struct {
        ConnectionPromptsProtocol::AlertStyle style;
        TVXAlertStyle icon;
    } table[] = {{ConnectionPromptsProtocol::AlertStyle::Informational, TVXAlertStyle::informational},
                 {ConnectionPromptsProtocol::AlertStyle::Warning, TVXAlertStyle::warning}};
    for (const auto &row : table) {
        Answerer user("OK");
        prompts.runAlert(row.style, "Softphone not available", "text");
        // True straight after the call only if the call ran the alert's loop to its end. A call
        // that returned at once would leave it false.
        EXPECT_TRUE(user.answered) << "returned before the user answered";
        EXPECT_EQ(user.style, row.icon);
        EXPECT_EQ(user.text.toStdString(), "Softphone not available");
        EXPECT_EQ(user.informativeText.toStdString(), "text");
    }
}

TEST(ConnectionPrompts, ErrorAlertAnswersTheChosenRecoveryOption)
{
    ConnectionPrompts prompts;
    // This domain and code bring the recovery options with them. The plain error further down has
    // none.
    const Error tooOld(YXPErrorDomain, YXPErrorCodeServerNotSupported);
    const struct {
        const char *button;
        int chosen;
    } table[] = {{"Open Preferences", 0}, {"Cancel", 1}};
    for (const auto &row : table) {
        Answerer user(row.button);
        // The result is the position of the chosen option: 0 for "Open Preferences" and 1 for
        // "Cancel".
        EXPECT_EQ(prompts.presentError(tooOld), row.chosen) << row.button;
        EXPECT_EQ(user.buttons, (QStringList{"Open Preferences", "Cancel"}));
        EXPECT_EQ(user.text, tooOld.localizedDescription());
        EXPECT_EQ(user.informativeText, tooOld.localizedRecoverySuggestion());
    }
    // Without recovery options: an OK button, and no option chosen.
    Answerer user("OK");
    // With no options to choose from the result is -1, which cannot be mistaken for the first
    // option at 0.
    EXPECT_EQ(prompts.presentError(Error("x", 1, "Something failed")), -1);
    EXPECT_EQ(user.buttons, QStringList{"OK"});
}

TEST(ConnectionPrompts, TrustEvaluatorAsksThroughTheRegisteredPrompts)
{
    const QList<QSslCertificate> chain = selfSignedChain();
    ASSERT_FALSE(chain.isEmpty());
    Settings::standard()->removeObject(TrustEvaluator::AllowInvalidCertificatesKey);
    ConnectionPrompts prompts;
    // The evaluator reaches the prompts through this registration. It points to a local object, so
    // it is withdrawn at the end of the test.
    ServiceRegistry::setConnectionPrompts(&prompts);

    for (const bool accept : {false, true}) {
        // Each round has to ask afresh, so no stored exception may answer it.
        TrustEvaluator::clearExceptions();
        std::optional<bool> answer;
        // Returns while the question is still open, which is why the dialog is looked for and
        // clicked afterwards, and the answer waited for.
        TrustEvaluator::evaluateTrust(chain, "pbx.example.com", [&](bool ok) { answer = ok; });
        CertificateTrustDialog *dialog = nullptr;
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            // The dialog is not handed out by the call, so it is found among the application's
            // top-level windows.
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
        // SHA-256 gives 32 bytes, so the text is 32 pairs of hex digits with colons between them,
        // 95 characters in all.
        const QString digest = QString::fromLatin1(chain.first().digest(QCryptographicHash::Sha256).toHex(':')).toUpper();
        // mid(9) drops the label "SHA-256: ", and trimmed() the indent of the second row. Each row
        // holds 16 pairs, or 47 characters, and the colon lost at the line break is put back: 47 +
        // 1 + 47 = 95.
        EXPECT_EQ(first->mid(9) + ":" + (first + 1)->trimmed(), digest);
        QLabel *details = dialog->detailsLabel();
        EXPECT_TRUE(details->isVisible());
        EXPECT_FALSE(details->wordWrap());
        // Without word wrap a line wider than the label would be cut off, so each one is measured
        // in the label's own font.
        for (const QString &line : lines)
            EXPECT_GE(details->width(), QFontMetrics(details->font()).horizontalAdvance(line)) << line.toStdString();
        // The label's corner is converted to the dialog's coordinates first. A wide enough label
        // could still reach past the dialog's edge.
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
        // A PEM is stored for the server only after an acceptance. A refusal leaves nothing behind
        // that could answer a later handshake.
        EXPECT_EQ(TrustEvaluator::acceptedCertificatePEM("pbx.example.com").has_value(), accept);
    }
    ServiceRegistry::setConnectionPrompts(nullptr);
}

// The browser's question: a sheet of the window it is given, hanging from its title bar, with the texts of the
// trust question; every end answers once, false unless "Continue" ended it, the window going away included. Without
// a window it stands alone.
TEST(ConnectionPrompts, TrustQuestionIsASheetOfItsWindowAnsweredOnce)
{
    const QList<QSslCertificate> chain = selfSignedChain();
    ASSERT_FALSE(chain.isEmpty());
    ConnectionPrompts prompts;
    // The ways a sheet can end. Only the first may answer true.
    enum class End { Continue, Cancel, Escape, Close, WindowDeleted };
    const struct {
        End end;
        bool trusted;
    } table[] = {
        {End::Continue, true}, {End::Cancel, false}, {End::Escape, false}, {End::Close, false}, {End::WindowDeleted, false}};
    for (const auto &row : table) {
        SCOPED_TRACE(int(row.end));
        // On the heap, because one of the rows deletes the window while its sheet is open.
        auto *window = new TVXThemeWindow;
        window->setGeometry(200, 150, 760, 480);
        window->show();
        // A list and not a single value, so that a second answer would show up as a second entry.
        QList<bool> answers;
        prompts.askServerTrust(chain, "intranet.example.com", {}, window, [&](bool trusted) { answers << trusted; });
        auto *sheet = qobject_cast<CertificateTrustDialog *>(TestSupport::waitForSheet(window));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->parentWidget(), window);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        // The sheet's top edge lies just below the title bar, one pixel further down. The window's
        // point is converted to screen coordinates, since the sheet is a window of its own.
        EXPECT_EQ(sheet->pos().y(), window->mapToGlobal(QPoint(0, TVXThemeWindow::TitlebarHeight + 1)).y());
        EXPECT_EQ(sheet->text().toStdString(), "Tolvanex BQC Client can't verify the identity of \"intranet.example.com\".");
        EXPECT_EQ(sheet->informativeText().toStdString(),
                  "The certificate for this server was signed by an unknown certifying authority. You might be connecting to "
                  "a server that is pretending to be \"intranet.example.com\" which could put your confidential "
                  "information at risk. Would you like to connect to the server anyway?");
        QStringList buttons;
        for (QAbstractButton *b : sheet->buttons())
            buttons << b->text();
        EXPECT_EQ(buttons, (QStringList{"Continue", "Cancel"}));
        // Becomes null when the dialog is destroyed. The plain pointer must not be used after the
        // switch, as the sheet may no longer exist.
        QPointer<CertificateTrustDialog> alive(sheet);
        switch (row.end) {
        case End::Continue:
            sheet->acceptButton()->click();
            break;
        case End::Cancel:
            EXPECT_TRUE(TestSupport::answerSheet(window, "Cancel"));
            break;
        case End::Escape: {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Sent straight to the sheet, so the result does not depend on which window has the
            // keyboard focus.
            QApplication::sendEvent(sheet, &escape);
            break;
        }
        case End::Close:
            sheet->close();
            break;
        case End::WindowDeleted:
            delete window;
            // Set to null so that the delete at the end of the loop does nothing for this row.
            window = nullptr;
            break;
        }
        // Either outcome counts: deleting the window destroys its child sheet at once, while the
        // other ends may first only hide it.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); })) << "the sheet stays";
        // Closed, it goes: its deletion answers nothing more.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        // Lets queued calls run, so an answer still on its way is counted by the comparison below.
        EXPECT_TRUE(TestSupport::drainMainQueue());
        EXPECT_EQ(answers, QList<bool>{row.trusted});
        delete window;
    }

    // No window: the question stands alone, application-modal.
    std::optional<bool> answer;
    // The same question with a null window. It must have no parent and block the whole
    // application, as there is no window to block.
    prompts.askServerTrust(chain, "intranet.example.com", {}, nullptr, [&](bool trusted) { answer = trusted; });
    auto *alone = qobject_cast<CertificateTrustDialog *>(TestSupport::waitForSheet(nullptr));
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->parentWidget(), nullptr);
    EXPECT_EQ(alone->windowModality(), Qt::ApplicationModal);
    // Ends the question without a button, which has to count as a refusal.
    alone->reject();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}
