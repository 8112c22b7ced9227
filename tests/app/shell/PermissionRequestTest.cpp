// The tray's softphone permission request against the loopback server and the simulator, with the program's own
// alerts on the offscreen screen: a grant and a refusal each give their alert (after a grant, the permission list
// has been read again before it shows); a server that does not answer gives, after the request's time-out, the
// error presentation and the log line.
#include "../connection/ConnectionTestFixture.h"
#include "ClientAppDelegate.h"
#include "ConnectionPrompts.h"
#include "Log.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString P = QStringLiteral("yxp.v30.requests.");

// What the next program alert showed, and what the program knew then; the alert is answered with its first button
// from a timer of the alert's own event loop.
struct AlertSeen : QObject {
    explicit AlertSeen(std::function<void()> atAlert) : atAlert(std::move(atAlert))
    {
        QObject::connect(&poll, &QTimer::timeout, this, [this] {
            auto *alert = qobject_cast<TVXAlertWindow *>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible())
                return;
            poll.stop();
            text = alert->text();
            informativeText = alert->informativeText();
            style = alert->style();
            for (QAbstractButton *b : alert->buttons())
                buttons << b->text();
            if (this->atAlert)
                this->atAlert();
            alert->buttons().value(0)->click();
            ++answered;
        });
        poll.start(5);
    }
    std::function<void()> atAlert;
    QTimer poll;
    QString text, informativeText;
    TVXAlertStyle style = TVXAlertStyle::critical;
    QStringList buttons;
    int answered = 0;
};

class PermissionRequestTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        // No request of its own at login: the softphone is off.
        Settings::standard()->setValue(ConnectionManager::SIPEnabledKey, false);
        ServiceRegistry::setConnectionPrompts(&prompts);
        logHandler =
            Log::addHandler(Log::Level::Error, [this](Log::Level, const QString &message, const char *, const char *, int) {
                QMetaObject::invokeMethod(qApp, [this, message] { errorLines.append(message); });
            });
    }
    void TearDown() override
    {
        Log::removeHandler(logHandler);
        ServiceRegistry::setConnectionPrompts(nullptr);
        ConnectionTest::TearDown();
    }

    ConnectionPrompts prompts;
    int logHandler = 0;
    QStringList errorLines;
};

} // namespace

TEST_F(PermissionRequestTest, GrantRefusalAndNoAnswerEachTellTheUser)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ClientAppDelegate appDelegate(manager.get(), credentials.get(), Settings::standard());
    const QString permission = YXPPermissionYXIProvScoutisioning;
    const QString requestMethod = P + QStringLiteral("system.requestPermission");
    const QString listMethod = P + QStringLiteral("system.getPermissions");

    const struct {
        const char *name;
        bool grantable;
        bool answered;
        QString title, text;
        TVXAlertStyle style; // good news with the information icon, a refusal with the warning
    } table[] = {
        {"refused", false, true, QStringLiteral("Softphone permission refused"),
         QStringLiteral("The server has not granted you the softphone. Please ask your administrator."), TVXAlertStyle::warning},
        {"granted", true, true, QStringLiteral("Softphone permission granted"),
         QStringLiteral("The server has granted you the softphone. It registers as soon as it is switched on."),
         TVXAlertStyle::informational},
        {"no answer", true, false, {}, {}, TVXAlertStyle::warning},
    };
    for (const auto &row : table) {
        sim->model().permissions.removeAll(permission);
        sim->model().grantablePermissions = row.grantable ? QVariantList{permission} : QVariantList{};
        if (!row.answered) {
            manager->YXPModule()->setRequestTimeout(1500);
            sim->injectNoAnswer(requestMethod, 1);
        }
        errorLines.clear();
        const int requestsBefore = sim->requests(requestMethod).size();
        const int listsBefore = sim->requests(listMethod).size();
        bool permittedAtAlert = false;
        int listsAtAlert = 0;
        QStringList errorsAtAlert;
        AlertSeen alert([&] {
            permittedAtAlert = manager->permissions().contains(permission);
            listsAtAlert = sim->requests(listMethod).size();
            errorsAtAlert = errorLines;
        });

        // Returns at once; the outcome comes later.
        appDelegate.requestYXIProvScoutisioningPerimissionOperation();
        EXPECT_EQ(alert.answered, 0) << row.name;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return alert.answered == 1; }, 30000)) << row.name;
        EXPECT_EQ(sim->requests(requestMethod).size(), requestsBefore + 1) << row.name;
        EXPECT_EQ(alert.buttons.size(), 1) << row.name;

        if (row.answered) {
            EXPECT_EQ(alert.text, row.title) << row.name;
            EXPECT_EQ(alert.informativeText, row.text) << row.name;
            EXPECT_EQ(alert.style, row.style) << row.name;
            EXPECT_TRUE(errorsAtAlert.isEmpty()) << row.name << ": " << errorsAtAlert.join('\n').toStdString();
            // A grant reads the permission list again before the alert shows; a refusal does not.
            EXPECT_EQ(permittedAtAlert, row.grantable) << row.name;
            EXPECT_EQ(listsAtAlert, listsBefore + (row.grantable ? 1 : 0)) << row.name;
        } else {
            // The error presentation, not one of the outcome alerts, after the log line.
            EXPECT_FALSE(alert.text.isEmpty());
            for (const auto &other : table)
                EXPECT_NE(alert.text, other.title) << row.name;
            ASSERT_EQ(errorsAtAlert.size(), 1) << errorsAtAlert.join('\n').toStdString();
            EXPECT_TRUE(errorsAtAlert.first().startsWith(QStringLiteral("Error requesting YXI provscoutisioning permission: ")))
                << errorsAtAlert.first().toStdString();
            // Nothing read again.
            EXPECT_EQ(listsAtAlert, listsBefore);
        }
    }
}
