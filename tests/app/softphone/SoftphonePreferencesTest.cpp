// The Audio and SoftPhone panes as real widgets (offscreen): the drag-ordered device lists against a user-mode
// PulseAudio daemon whose devices come and go, the status of the softphone's registration at the loopback registrar,
// the ring-tone menus from the sound folders and the preview.
#include "SoftPhonePreferences.h"
#include "AudioPreferences.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "KamailioEnvironment.h"
#include "KamailioServer.h"
#include "LoopbackEngine.h"
#include "NotificationCenter.h"
#include "PulseAudioServer.h"
#include "Settings.h"
#include "SoftphoneModule.h"
#include "TVXAlertSound.h"
#include "TVXPlayPauseButton.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"
#include "TVXSound.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

QStringList stored(Settings &settings, const QString &key)
{
    QStringList out;
    for (const QVariant &v : settings.arrayForKey(key))
        out << v.toString();
    return out;
}

void writeTone(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TVXSound::wav(QByteArray(8000 * 2 / 5, '\0'), 8000)); // 0.2 s of silence
}

} // namespace

TEST(AudioPreferences, DragReorderTable)
{
    const QStringList rows{"A", "B", "C", "D", "E", "F"};
    struct Row {
        QList<int> dragged;
        int dropRow;
        QStringList expected;
    };
    const Row cases[] = {
        {{1, 2}, 5, {"A", "D", "E", "B", "C", "F"}}, // into the gap above F: 5 - 2 = 3
        {{5}, 0, {"F", "A", "B", "C", "D", "E"}},    // the last row to the top
        {{0}, 6, {"B", "C", "D", "E", "F", "A"}},    // the first row to the end
        {{3}, 1, {"A", "D", "B", "C", "E", "F"}},
        {{2}, 2, rows},                              // dropped where it was
        {{4, 1}, 0, {"B", "E", "A", "C", "D", "F"}}, // rows keep their order
        {{}, 3, rows},
        {{9}, 0, rows}, // no such row
    };
    for (const Row &c : cases)
        EXPECT_EQ(AudioDeviceListModel::reordered(rows, c.dragged, c.dropRow), c.expected)
            << c.dropRow << " " << c.expected.join(",").toStdString();
}

TEST(AudioPreferences, DropsWithinOneTableStoreTheOrderAndOthersAreRefused)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    settings.setValue("InputDevices", QStringList{"A", "B", "C", "D", "E", "F"});
    settings.setValue("OutputDevices", QStringList{"Out"});
    AudioPreferences pane(&settings, nullptr);
    pane.resize(500, 1400);
    pane.show();
    AudioDeviceTableView *table = pane.inputDevicesTableView();
    ASSERT_EQ(table->model()->rowCount(), 6);

    // A drop onto a row counts as above it; near its lower edge, below it; under the last row, the end.
    const QRect e = table->visualRect(table->model()->index(4, 0));
    EXPECT_EQ(table->dropRow(e.center()), 4);
    EXPECT_EQ(table->dropRow(QPoint(e.center().x(), e.bottom() - 1)), 5);
    EXPECT_EQ(table->dropRow(QPoint(e.center().x(), table->viewport()->height() - 1)), 6);

    // The table's drag data, dropped on it: the new order is stored.
    std::unique_ptr<QMimeData> data(table->model()->mimeData({table->model()->index(1, 0), table->model()->index(2, 1)}));
    const QPoint onF = table->visualRect(table->model()->index(5, 0)).center();
    QDropEvent drop(onF, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Without a drag of this table as its source, it is refused.
    QCoreApplication::sendEvent(table->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(stored(settings, "InputDevices"), (QStringList{"A", "B", "C", "D", "E", "F"}));
    pane.inputDevices()->moveRows({1, 2}, table->dropRow(onF));
    EXPECT_EQ(stored(settings, "InputDevices"), (QStringList{"A", "D", "E", "B", "C", "F"}));
    EXPECT_EQ(pane.inputDevices()->names(), stored(settings, "InputDevices"));
    EXPECT_EQ(stored(settings, "OutputDevices"), QStringList{"Out"}) << "the other lists are untouched";

    // A change of the stored list from elsewhere rebuilds the table.
    settings.setValue("InputDevices", QStringList{"F", "A"});
    EXPECT_EQ(pane.inputDevices()->names(), (QStringList{"F", "A"}));
}

TEST(AudioPreferences, DevicesFromTheSoundServerComeAndGoAsAvailable)
{
    QString error;
    PulseAudioServer *pulse = PulseAudioServer::ofProcess(&error);
    ASSERT_TRUE(pulse) << error.toStdString();
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    TVXSIPController controller(loopbackEngineOptions(dir, &settings));
    controller.updateDevices();
    ASSERT_TRUE(waitUntil([&] { return !controller.playbackDevices().isEmpty(); }, 30000));

    const int headset = pulse->addSink("headset", "Test-Headset");
    ASSERT_GE(headset, 0);
    controller.updateDevices();
    const auto named = [&](const QString &part) {
        for (const QString &name : controller.playbackDevices())
            if (name.contains(part))
                return name;
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !named("Test-Headset").isEmpty(); }, 30000))
        << controller.devices().join(", ").toStdString();
    const QString headsetName = named("Test-Headset");
    // The controller merges it into the stored lists; the pane lists it as available.
    controller.updateAudioUserDefaults();
    ASSERT_TRUE(stored(settings, "OutputDevices").contains(headsetName));
    AudioPreferences pane(&settings, &controller);
    const auto row = [&]() -> std::optional<AudioDeviceListModel::Device> {
        for (const auto &device : pane.outputDevices()->devices())
            if (device.name == headsetName)
                return device;
        return std::nullopt;
    };
    ASSERT_TRUE(row());
    EXPECT_TRUE(row()->available);

    // Unplugged: the row stays, marked "– not available".
    ASSERT_TRUE(pulse->removeDevice(headset));
    controller.updateDevices();
    ASSERT_TRUE(waitUntil([&] { return row() && !row()->available; }, 30000));
    const int index = int(pane.outputDevices()->names().indexOf(headsetName));
    EXPECT_EQ(pane.outputDevices()->data(pane.outputDevices()->index(index, 1)).toString(),
              QString::fromUtf8("\u2013 not available"));
    controller.shutdown();
}

TEST(SoftPhonePreferences, StatusTable)
{
    struct Row {
        bool enabled;
        int state;
        int accountStatus;
        std::optional<QString> text;
    };
    const Row rows[] = {
        {false, TVXConnectionStateConnected, 200, std::nullopt},
        {true, TVXConnectionStateConnecting, 200, std::nullopt},
        {true, TVXConnectionStateConnected, 0, QStringLiteral("Connecting")},
        {true, TVXConnectionStateConnected, 100, QStringLiteral("Connecting")},
        {true, TVXConnectionStateConnected, 200, QStringLiteral("Connected")},
        {true, TVXConnectionStateConnected, 299, QStringLiteral("Connected")},
        {true, TVXConnectionStateConnected, 403, QStringLiteral("Connection Failed")},
    };
    for (const Row &row : rows) {
        const auto status = SoftPhonePreferences::statusFor(row.enabled, row.state, row.accountStatus, "sip.example", 5061);
        EXPECT_EQ(status.text, row.text) << row.accountStatus;
        if (row.text) {
            EXPECT_EQ(status.toolTip, QStringLiteral("Server: sip.example:5061\nAccount Status: %1").arg(row.accountStatus));
        }
    }
}

TEST(SoftPhonePreferences, StatusOfARegistrationTheRegistrarRefuses)
{
    KamailioServer &registrar = KamailioEnvironment::shared({{"2001-soft", "right-password"}});
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    settings.setValue("SIPEnabled", true);
    TVXSIPEngineOptions options = loopbackEngineOptions(dir, &settings);
    options.playFile = dir.filePath("mic.wav");
    options.recordFile = dir.filePath("speaker.wav");
    QFile certificate(registrar.certificatePath());
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly));
    options.trustedCertificates << certificate.readAll();
    options.systemCertificates = "/nonexistent";
    TVXSIPController controller(options);
    ConnectionManager manager;
    manager.setConnectionState(TVXConnectionStateConnected);
    SoftPhonePreferences pane(&settings, &controller, &manager);
    EXPECT_EQ(pane.status(), QStringLiteral("Connecting"));

    // The refusal is held on the engine's thread until the user has switched the softphone back on below, so that
    // what the engine does after the refusal comes after the user's new connect, as it may on a busy machine.
    QSemaphore userReconnected;
    QObject observer;
    bool firstFailure = true;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification), &controller, [&](const Notification &) {
            if (std::exchange(firstFailure, false))
                userReconnected.tryAcquire(1, 60000);
        });

    controller.setServer(QString::fromLatin1(KamailioServer::TlsHost));
    controller.setPort(registrar.tlsPort());
    // An account the registrar does not know: refused with 403.
    controller.setUserName(QStringLiteral("mallory"));
    controller.setPassword(QStringLiteral("any-password"));
    controller.connect();
    ASSERT_TRUE(waitUntil([&] { return pane.status() == QStringLiteral("Connection Failed"); }, 30000))
        << controller.accountStatus();
    EXPECT_EQ(pane.statusToolTip(), QStringLiteral("Server: localhost:%1\nAccount Status: 403").arg(registrar.tlsPort()));
    // Switching the softphone off clears the status at once.
    settings.setValue("SIPEnabled", false);
    ASSERT_TRUE(waitUntil([&] { return pane.status().isEmpty(); }));
    // Back on with the account the registrar knows: registered.
    settings.setValue("SIPEnabled", true);
    controller.disconnect();
    controller.setUserName(QStringLiteral("2001-soft"));
    controller.setPassword(QStringLiteral("right-password"));
    controller.connect();
    userReconnected.release();
    ASSERT_TRUE(waitUntil([&] { return pane.status() == QStringLiteral("Connected"); }, 30000)) << controller.accountStatus();
    controller.shutdown();
}

TEST(SoftPhonePreferences, ToneMenusFromTheSoundFoldersAndThePreview)
{
    QTemporaryDir dir;
    const QString user = dir.filePath("user"), system = dir.filePath("system");
    writeTone(user + "/Bell.wav");
    writeTone(user + "/deep/Chime.wav");
    writeTone(system + "/Bell.wav"); // hidden by the user's
    writeTone(system + "/Gong.wav");
    writeTone(dir.filePath("only-known/Bell.wav")); // adds nothing: no separator
    QFile(system + "/notes.txt").open(QIODevice::WriteOnly);
    TVXRinger::setSoundFolders({":/tolvanex/sounds", user, system, dir.filePath("only-known")});

    Settings settings(dir.filePath("settings.ini"));
    settings.setValue("RingTone", QString());
    settings.setValue("InternalRingTone", QStringLiteral("Gong"));
    SoftPhonePreferences pane(&settings, nullptr, nullptr);
    pane.show();
    EXPECT_EQ(pane.ringer(), nullptr); // none before a preview
    QComboBox *external = pane.externalCallRingTonePopUpButton();
    QComboBox *internal = pane.internalCallRingTonePopUpButton();
    QStringList titles;
    for (int i = 0; i < internal->count(); ++i)
        titles << (internal->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator" ? "---"
                                                                                                  : internal->itemText(i));
    EXPECT_EQ(titles, (QStringList{"No Ring Tone", "---", "Default", "---", "Bell", "Chime", "---", "Gong"}));
    EXPECT_EQ(internal->currentText(), QStringLiteral("Gong"));
    EXPECT_EQ(external->currentText(), QStringLiteral("No Ring Tone"));
    EXPECT_TRUE(pane.externalCallRingTonePlayPauseButton()->isHidden());
    EXPECT_FALSE(pane.internalCallRingTonePlayPauseButton()->isHidden());

    // Choosing stores the name; an unknown stored name shows "Default" and is not rewritten.
    external->setCurrentIndex(external->findText("Chime"));
    pane.updateRingTone(external);
    EXPECT_EQ(settings.stringForKey("RingTone"), QStringLiteral("Chime"));
    EXPECT_FALSE(pane.externalCallRingTonePlayPauseButton()->isHidden());
    settings.setValue("RingTone", QStringLiteral("Vanished"));
    pane.menuNeedsUpdate(external);
    EXPECT_EQ(external->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(settings.stringForKey("RingTone"), QStringLiteral("Vanished"));
    external->setCurrentIndex(0);
    pane.updateRingTone(external);
    EXPECT_EQ(settings.stringForKey("RingTone"), QString());

    // The preview: internal plays; external takes over; the same button stops it.
    settings.setValue("RingTone", QStringLiteral("Chime"));
    pane.play(pane.internalCallRingTonePlayPauseButton());
    EXPECT_EQ(pane.ringer()->state(), quint64(TVXRinger::Internal));
    pane.play(pane.externalCallRingTonePlayPauseButton());
    EXPECT_EQ(pane.ringer()->state(), quint64(TVXRinger::External));
    EXPECT_EQ(pane.internalCallRingTonePlayPauseButton()->progress(), 0.0);
    pane.play(pane.externalCallRingTonePlayPauseButton());
    EXPECT_EQ(pane.ringer()->state(), quint64(TVXRinger::Off));
    EXPECT_EQ(pane.externalCallRingTonePlayPauseButton()->progress(), 0.0);

    // The preview's ringer (both tones' sounds) goes once the pane is hidden with no preview playing; a preview
    // playing when it hides plays on until stopped.
    pane.hide();
    EXPECT_EQ(pane.ringer(), nullptr);
    pane.show();
    EXPECT_EQ(pane.ringer(), nullptr);
    pane.play(pane.internalCallRingTonePlayPauseButton());
    pane.hide();
    ASSERT_NE(pane.ringer(), nullptr);
    EXPECT_EQ(pane.ringer()->state(), quint64(TVXRinger::Internal));
    pane.play(pane.internalCallRingTonePlayPauseButton());
    EXPECT_EQ(pane.ringer(), nullptr);
    TVXRinger::setSoundFolders({});
}

// The chat's alert sounds come from the ringer's sound folders: the softphone module provides them in its context.
TEST(SoftphoneModule, AlertSoundsAreFoundInTheRingersSoundFolders)
{
    QTemporaryDir dir;
    writeTone(dir.filePath("user/Ping.wav"));
    writeTone(dir.filePath("user/chat/Pop.wav"));
    TVXRinger::setSoundFolders({":/tolvanex/sounds", dir.filePath("user")});
    const auto reset = qScopeGuard([] { TVXRinger::setSoundFolders({}); });

    ClientContext context;
    SoftphoneModule().install(context);
    const TVXAlertSoundLibrary *library = context.service<TVXAlertSoundLibrary>();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->soundFolders(), TVXRinger::soundFolders());
    EXPECT_EQ(TVXAlertSound(QStringLiteral("Ping"), library).tvx_filePath(), dir.filePath("user/Ping.wav"));
    EXPECT_EQ(TVXAlertSound(QStringLiteral("chat/Pop"), library).tvx_filePath(), dir.filePath("user/chat/Pop.wav"));
}

TEST(SoftPhonePreferences, AudioDevicesOpenAsAWindowModalSheetOfThePreferencesWindow)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    TVXThemeWindow window;
    window.setTitle(QStringLiteral("SoftPhone"));
    auto *pane = new SoftPhonePreferences(&settings, nullptr, nullptr);
    window.setContentView(pane);
    window.resize(680, 560);
    window.move(100, 80);
    window.show();
    pane->openAudioPreferences();
    QWidget *sheet = pane->audioPreferences()->window();
    ASSERT_NE(sheet, &window);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &window); // the window's, not the pane's
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.hasSheet());
    // Hung below the title bar, centred on the window.
    EXPECT_EQ(sheet->y(), window.mapToGlobal(QPoint(0, TVXThemeWindow::TitlebarHeight + 1)).y());
    EXPECT_EQ(sheet->geometry().center().x(), window.geometry().center().x());
    // Opened again: the same sheet.
    qobject_cast<QDialog *>(sheet)->reject();
    pane->openAudioPreferences();
    EXPECT_EQ(pane->audioPreferences()->window(), sheet);
    EXPECT_TRUE(sheet->isVisible());
}
