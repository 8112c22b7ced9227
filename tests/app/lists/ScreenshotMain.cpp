// Saves pictures of the lists as PNG files in the folder given as the argument: the call list (also docked in a
// narrow pane), the voicemail list with a message playing, the fax list, the redirect window (always and time-out
// redirects), the Mobrix window and its phone editor, and the quick access bar's redirect part listing the redirects.
// The connection is shown as up (state 2) and the rows are the simulator's kind of records. Run it on an X server
// (scripts/screenshots starts a virtual one).
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXCallListViewController.h"
#include "TVXFMCPhoneValidator.h"
#include "TVXFMCViewController.h"
#include "TVXFaxListViewController.h"
#include "TVXListWindowController.h"
#include "TVXQuickAccessBarViewController.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXRedirectSettingsController.h"
#include "TVXRedirectViewController.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "TVXVoicemailListViewController.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdio>

namespace {

// Taken once, so every record's time is an offset from the same instant and the rows keep their
// spacing however long the run takes. Dates in the pictures follow the day of the run.
const QDateTime Now = QDateTime::currentDateTime();

QVariantMap call(int i, const char *name, const char *number, const QString &direction, const QString &result, int minutesAgo,
                 int duration, const QString &group = {})
{
    // Any direction other than inbound is laid out as outbound.
    const bool inbound = direction == YXPCallListEntryDirectionInbound;
    return {{YXPCallListEntryKeyID, QStringLiteral("c%1").arg(i)},
            {YXPCallListEntryKeyCallerNumber, inbound ? QString::fromLatin1(number) : QStringLiteral("2001")},
            {YXPCallListEntryKeyCalledNumber, inbound ? QStringLiteral("2001") : QString::fromLatin1(number)},
            {YXPCallListEntryKeyCallDescription, QString::fromLatin1(name)},
            {YXPCallListEntryKeyStartTime, Now.addSecs(-60 * minutesAgo)},
            {YXPCallListEntryKeyDuration, duration},
            {YXPCallListEntryKeyDirection, direction},
            {YXPCallListEntryKeyResult, result},
            {YXPCallListEntryKeyGroupID, group}};
}

// Six calls of the last two days, in and out, answered and missed, two of them in the group "Sales".
QVector<TVXListEntryPtr> callEntries()
{
    // The last numbers are minutes before Now and the duration: 1500 minutes put call 5 at 25
    // hours ago, 2900 put call 6 a little over 48 hours back. Missed calls carry duration 0. The
    // id "g1" must match the group that main() announces to the connection manager.
    const QVariantMap calls[] = {
        call(1, "Jordan Lee", "+4930987654", YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered, 12, 95),
        call(2, "Robin Miller", "2002", YXPCallListEntryDirectionOutbound, YXPCallListEntryResultMissed, 47, 0),
        call(3, "Sam Carter", "2003", YXPCallListEntryDirectionInbound, YXPCallListEntryResultMissed, 130, 0, "g1"),
        call(4, "Alex Brown", "+4940555120", YXPCallListEntryDirectionOutbound, YXPCallListEntryResultAnswered, 300, 1325),
        call(5, "Dana White", "+493022334455", YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered, 1500, 3725,
             "g1"),
        call(6, "Chris Young", "2010", YXPCallListEntryDirectionOutbound, YXPCallListEntryResultAnswered, 2900, 61),
    };
    QVector<TVXListEntryPtr> entries;
    for (const QVariantMap &c : calls)
        entries.append(TVXCallListEntry::callListEntryWithDictionary(c));
    return entries;
}

// Builds a complete WAV file in memory: a 44-byte header followed by a 440 Hz tone, mono, 16 bits,
// 8000 samples a second. Numbers are written with qToLittleEndian because the format asks for that
// byte order whatever the machine uses.
QByteArray toneWav(double seconds)
{
    // A fraction of a sample is cut off. For 20 seconds this gives 160000 samples, so 320000 bytes
    // of sound and 320044 bytes in all.
    const int rate = 8000, samples = int(rate * seconds);
    QByteArray data(44 + samples * 2, '\0');
    char *d = data.data();
    memcpy(d, "RIFF", 4);
    // The RIFF size leaves out the tag and the size field themselves, the first 8 bytes: 44 - 8 =
    // 36 plus the sound, 320036 for 20 seconds.
    qToLittleEndian<quint32>(36 + samples * 2, d + 4);
    // Two four-letter tags in one copy; the space after "fmt" belongs to the tag. The length of 8
    // keeps the string's closing zero out of the header.
    memcpy(d + 8, "WAVEfmt ", 8);
    // Length of the format block that follows, from offset 20 to 35.
    qToLittleEndian<quint32>(16, d + 16);
    // Format 1 is plain PCM, and the next field is the channel count. Changing the channels also
    // means changing the byte rate, the frame size and the buffer length, which all assume one.
    qToLittleEndian<quint16>(1, d + 20);
    qToLittleEndian<quint16>(1, d + 22);
    qToLittleEndian<quint32>(rate, d + 24);
    // Bytes per second: 8000 samples of 2 bytes are 16000. The next two fields, 2 bytes per frame
    // and 16 bits per sample, have to agree with it.
    qToLittleEndian<quint32>(rate * 2, d + 28);
    qToLittleEndian<quint16>(2, d + 32);
    qToLittleEndian<quint16>(16, d + 34);
    memcpy(d + 36, "data", 4);
    // Bytes of sound only, without the header; it must match the samples written below.
    qToLittleEndian<quint32>(samples * 2, d + 40);
    // Sample i sits at byte 44 + 2 * i. The peak of 2000 is about 6 percent of the 16-bit range,
    // so the tone is quiet and the cast to qint16 can't overflow.
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(2000 * std::sin(2 * M_PI * 440 * i / rate)), d + 44 + 2 * i);
    return data;
}

// Gives the window its size and a fixed place, shows it and returns the result of saving its
// picture. The window stays visible, so the caller hides it. It may already be on screen, as in
// the voicemail scene.
bool show(TVXListWindowController &window, const QString &path, const QSize &size = {760, 360})
{
    window.resize(size);
    window.move(20, 20);
    window.show();
    return TestSupport::saveWindowPicture(&window, path);
}

} // namespace

// Draws the scenes one after another on the same connection manager and cache. The exit code is 0
// when all went well, 1 when a step set ok to false and 2 when the folder is missing from the
// command line.
int main(int argc, char *argv[])
{
    // Has to exist before any widget. It also takes Qt's own options out of argc and argv, which
    // is why the argument count is checked only afterwards and argv[1] is then the folder.
    QApplication app(argc, argv);
    TVXApplyTheme();
    if (argc < 2) {
        std::fprintf(stderr, "usage: lists_screenshots OUTPUT-DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too, and an existing folder is no error.
    QDir().mkpath(out.path());
    // Declared before the cache that uses its path, so it is destroyed, and the folder removed,
    // after the cache has gone.
    QTemporaryDir cacheDir;
    TVXCacheManager cache(cacheDir.path());
    // The registry is handed the address of a local variable here, as it is for the connection
    // manager below; both entries are cleared at the end of main().
    ServiceRegistry::setCacheManager(&cache);
    Settings settings(out.filePath(QStringLiteral(".lists-settings.conf")));
    ConnectionManager manager;
    ServiceRegistry::setConnectionManager(&manager);
    manager.groupSettingsChanged(
        {QVariantMap{{YXPGroupSettingKeyID, QStringLiteral("g1")}, {YXPGroupSettingKeyName, QStringLiteral("Sales")}}});
    // Collects the result of all scenes. Each save stands to the left of "&& ok" so that it still
    // runs after an earlier failure; the other way round, one failed picture would skip all the
    // later ones.
    bool ok = true;

    // The call list.
    {
        auto *view = new TVXCallListViewController(&manager, &settings);
        TVXListWindowController window(view);
        manager.setConnectionState(TVXConnectionStateConnected);
        view->model()->setEntries(callEntries());
        // Selects a row so that the picture shows the selection as well.
        view->tableView()->selectRow(1);
        ok = show(window, out.filePath(QStringLiteral("call-list-window.png"))) && ok;
        window.hide();
        // Puts the shared manager back, so the next scene starts from the same state as this one.
        manager.setConnectionState(TVXConnectionStateNone);
    }

    // The call list docked in a narrow pane beside the fax list: the filter's segments on a row of their own.
    {
        TVXQuickAccessBarWindowController controller;
        TVXQuickAccessBarWindow *container = controller.window();
        // The container gets its size and is shown before anything is docked, because the docking
        // points are worked out from the width and height of its area.
        container->setGeometry(20, 20, 780, 420);
        container->show();
        manager.setConnectionState(TVXConnectionStateConnected);
        auto *calls = new TVXCallListViewController(&manager, &settings);
        calls->model()->setEntries(callEntries());
        // Both windows are declared after the container's controller and so are destroyed before
        // it.
        std::unique_ptr<TVXListWindowController> callWindow(new TVXListWindowController(calls));
        std::unique_ptr<TVXListWindowController> faxWindow(
            new TVXListWindowController(new TVXFaxListViewController(&manager, &settings)));
        TVXWindowDockingAreaView *area = container->windowDockingAreaView();
        // Docks a window in the pane found at the fraction fx of the area's width, halfway down.
        // In an area 780 wide, 0.5 gives x = 390 and 0.98 gives x = 764. The pane is then named
        // after the window's identifier and the window is marked as docked.
        const auto dock = [&](TVXDockableWindow *docked, qreal fx) {
            docked->setContainerWindow(container);
            TVXWindowContainerView *pane =
                area->windowContainerForPoint(QPoint(int(area->width() * fx), area->height() / 2), docked);
            pane->setDockedWindow(docked);
            pane->setObjectName(TVXWindowContainerView::identifierForWindow(docked->identifier()));
            docked->setDocked(true);
        };
        // The order matters: the fax list goes to the middle first, then a point close to the
        // right edge gives the call list its pane beside it.
        dock(faxWindow.get(), 0.5);
        dock(callWindow.get(), 0.98);
        // Saved directly, since show() takes only list windows and would also change the size.
        ok = TestSupport::saveWindowPicture(container, out.filePath(QStringLiteral("call-list-docked-narrow.png"))) && ok;
        container->hide();
        manager.setConnectionState(TVXConnectionStateNone);
    }

    // The voicemail list with a message playing.
    {
        auto *view = new TVXVoicemailListViewController(&manager, &settings);
        TVXListWindowController window(view);
        manager.setConnectionState(TVXConnectionStateConnected);
        // Holds the sound files and lasts until the end of the scene, so they are still there
        // while the message plays.
        QTemporaryDir download;
        QVector<TVXListEntryPtr> entries;
        const char *names[] = {"Jordan Lee", "Sam Carter", "Front Desk"};
        const char *numbers[] = {"+4930987654", "2003", "2100"};
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("vm%1").arg(i + 1);
            QFile file(download.filePath(id));
            if (file.open(QIODevice::WriteOnly))
                file.write(toneWav(20));
            // Closing writes out buffered data, so the file is complete before the cache is told
            // about it.
            file.close();
            // Files the sound under the same id as the record below, which is what links the two.
            cache.setVoicemailFile(QUrl::fromLocalFile(file.fileName()), id);
            // The messages are 50, 100 and 150 minutes old with durations of 20, 27 and 34. Each
            // file holds 20 seconds of tone, so the duration fits the first message, the one that
            // gets played.
            entries.append(
                TVXVoicemail::voicemailWithDictionary({{YXPVoicemailListEntryKeyID, id},
                                                       {YXPVoicemailListEntryKeyCallerNumber, QString::fromLatin1(numbers[i])},
                                                       {YXPVoicemailListEntryKeyCallDescription, QString::fromLatin1(names[i])},
                                                       {YXPVoicemailListEntryKeyMailboxID, QStringLiteral("mb1")},
                                                       {YXPVoicemailListEntryKeyMailboxName, QStringLiteral("Alex")},
                                                       {YXPVoicemailListEntryKeyFolder, YXPVoicemailListFolderInbox},
                                                       {YXPVoicemailListEntryKeyStartTime, Now.addSecs(-3000 * (i + 1))},
                                                       {YXPVoicemailListEntryKeyDuration, 20 + 7 * i}}));
        }
        view->model()->setEntries(entries);
        // Shown here already, because playback starts before the picture is taken.
        window.resize(760, 300);
        window.show();
        // The list holds plain entries; playing and reading the progress need the recording type.
        auto playing = std::dynamic_pointer_cast<TVXRecording>(entries.first());
        // The tone lasts 20 seconds, so a progress of 0.3 comes after about 6 seconds, well within
        // the limit of 15000 given to the wait.
        view->play(playing);
        // A third of the message played, as the ring shows it.
        TestSupport::waitUntil([&] { return playing->playbackProgress() > 0.3; }, 15000);
        // The wait can also end by running out of time, so playback is checked separately. The
        // picture is still taken, but the run ends with exit code 1.
        if (!playing->isPlaying()) {
            std::fprintf(stderr, "The voicemail did not play (no sound output?).\n");
            ok = false;
        }
        ok = show(window, out.filePath(QStringLiteral("voicemail-list-window.png")), {760, 300}) && ok;
        view->play(playing);
        window.hide();
        manager.setConnectionState(TVXConnectionStateNone);
    }

    // The fax list.
    {
        auto *view = new TVXFaxListViewController(&manager, &settings);
        TVXListWindowController window(view);
        manager.setConnectionState(TVXConnectionStateConnected);
        QVector<TVXListEntryPtr> entries;
        // The rows differ on purpose: a complete fax, a partial one, and one without a name, which
        // leaves only the number to identify the sender. The last field is the age in hours.
        const struct {
            const char *name;
            const char *number;
            bool partial;
            int hours;
        } faxes[] = {{"Miller & Sons", "+4930111222", false, 1},
                     {"Harbour Office", "+4940777100", true, 5},
                     {"", "+4989123456", false, 27}};
        int i = 0;
        for (const auto &f : faxes)
            entries.append(
                TVXFaxListEntry::faxListEntryWithDictionary({{YXPFaxListEntryKeyID, QStringLiteral("fax%1").arg(++i)},
                                                             {YXPFaxListEntryKeyCallerNumber, QString::fromLatin1(f.number)},
                                                             {YXPFaxListEntryKeyCalledNumber, QStringLiteral("2001")},
                                                             {YXPFaxListEntryKeyCallDescription, QString::fromLatin1(f.name)},
                                                             {YXPFaxListEntryKeyFolder, YXPFaxListFolderNew},
                                                             {YXPFaxListEntryKeyIsPartial, f.partial},
                                                             {YXPFaxListEntryKeyReceptionTime, Now.addSecs(-3600 * f.hours)}}));
        view->model()->setEntries(entries);
        ok = show(window, out.filePath(QStringLiteral("fax-list-window.png")), {700, 260}) && ok;
        window.hide();
        manager.setConnectionState(TVXConnectionStateNone);
    }

    // Redirects: the window and the bar's redirect part.
    const auto redirect = [](const QString &type, const char *line, bool enabled, const QString &destinationType,
                             const char *number, const QString &group = {}) {
        // The number fills both the current and the last used destination; voicemail redirects
        // pass an empty one. The mailbox and the timeout of 20 are set on every record, whatever
        // its type.
        return QVariantMap{{YXPRedirectSettingKeyType, type},
                           {YXPRedirectSettingKeyCalledNumber, QString::fromLatin1(line)},
                           {YXPRedirectSettingKeyGroupID, group},
                           {YXPRedirectSettingKeyEnabled, enabled},
                           {YXPRedirectSettingKeyDestinationType, destinationType},
                           {YXPRedirectSettingKeyDestination, QString::fromLatin1(number)},
                           {YXPRedirectSettingKeyLastDestinationMailbox, QStringLiteral("mb1")},
                           {YXPRedirectSettingKeyLastDestinationNumber, QString::fromLatin1(number)},
                           {YXPRedirectSettingKeyMailboxes, QVariantList{QStringLiteral("mb1")}},
                           {YXPRedirectSettingKeyTimeout, 20}};
    };
    // Stays connected through the redirect, bar and Mobrix scenes; the state is reset only at the
    // end of main().
    manager.setConnectionState(TVXConnectionStateConnected);
    TVXRedirectSettingsController redirects(&manager);
    // Two redirects of the type always, one for busy and one for time-out, mixing enabled with
    // disabled and phone numbers with voicemail. The window and the bar both read this one
    // controller.
    redirects.redirectSettingsChanged(
        {redirect(YXPRedirectSettingTypeAlways, "2001", true, YXPRedirectSettingDestinationTypePhoneNumber, "01705551234"),
         redirect(YXPRedirectSettingTypeAlways, "2100", false, YXPRedirectSettingDestinationTypeVoicemail, "", "g1"),
         redirect(YXPRedirectSettingTypeBusy, "2001", true, YXPRedirectSettingDestinationTypeVoicemail, ""),
         redirect(YXPRedirectSettingTypeTimeout, "2001", false, YXPRedirectSettingDestinationTypePhoneNumber, "2003")});
    {
        auto *view = new TVXRedirectViewController(&redirects, &manager);
        TVXListWindowController window(view);
        ok = show(window, out.filePath(QStringLiteral("redirect-window.png")), {700, 200}) && ok;
        window.hide();
        // Time-out redirects: the time-out column third.
        view->filterControl()->setSelectedSegment(2);
        // The control's segment and the list's filter are set by separate calls. Both need the
        // same index, or the highlighted segment would not match the rows.
        view->filter(2);
        ok = show(window, out.filePath(QStringLiteral("redirect-window-timeout.png")), {700, 200}) && ok;
        window.hide();
    }
    {
        // The bar isn't given the redirect controller in its constructor, so it is registered as a
        // service before the bar is created.
        ClientContext::program().setService<RedirectSettingsControllerProtocol>(&redirects);
        // A file of its own, apart from the settings that the list windows use.
        Settings barSettings(out.filePath(QStringLiteral(".bar-settings.conf")));
        TVXQuickAccessBarViewController bar(&barSettings);
        QWidget *barView = bar.view();
        barView->setWindowTitle(QStringLiteral("Quick Access Bar"));
        // The width is fixed and the bar itself says how high it must be for it.
        barView->setGeometry(0, 40, 1020, barView->heightForWidth(1020));
        barView->show();
        ok = TestSupport::saveWindowPicture(barView, out.filePath(QStringLiteral("quickaccessbar-redirects.png"))) && ok;
        barView->hide();
        // The service is a pointer to a local of main(), so it is taken back once the picture is
        // done.
        ClientContext::program().setService<RedirectSettingsControllerProtocol>(nullptr);
    }

    // Mobrix phones and the editor.
    {
        auto *view = new TVXFMCViewController(&manager);
        TVXListWindowController window(view);
        // Starts from the default entry and changes only what differs: Saturday and Sunday off,
        // 08:00 to 18:00. The keys not set here keep their default values.
        QVariantMap weekdays = TVXFMCDefaultScheduleEntry();
        weekdays.insert(YXPFMCScheduleEntryKeySaturday, false);
        weekdays.insert(YXPFMCScheduleEntryKeySunday, false);
        weekdays.insert(YXPFMCScheduleEntryKeyTimeBegin, QStringLiteral("08:00"));
        weekdays.insert(YXPFMCScheduleEntryKeyTimeEnd, QStringLiteral("18:00"));
        QVariantMap weekend = TVXFMCDefaultScheduleEntry();
        // The counterpart of the entry above: Monday to Friday are switched off and the hours
        // become 10:00 to 14:00.
        for (const QString &day : {YXPFMCScheduleEntryKeyMonday, YXPFMCScheduleEntryKeyTuesday, YXPFMCScheduleEntryKeyWednesday,
                                   YXPFMCScheduleEntryKeyThursday, YXPFMCScheduleEntryKeyFriday})
            weekend.insert(day, false);
        weekend.insert(YXPFMCScheduleEntryKeyTimeBegin, QStringLiteral("10:00"));
        weekend.insert(YXPFMCScheduleEntryKeyTimeEnd, QStringLiteral("14:00"));
        // An active phone with two schedules and an inactive one with the default schedule, so
        // both states appear in the list. The delay is passed as text, not as a number.
        const QVariantList phones{QVariantMap{{YXPFMCPhoneKeyFMCID, QStringLiteral("fmc1")},
                                              {YXPFMCPhoneKeyNumber, QStringLiteral("+491701234567")},
                                              {YXPFMCPhoneKeyActive, true},
                                              {YXPFMCPhoneKeyDelay, QStringLiteral("5")},
                                              {YXPFMCPhoneKeySchedules, QVariantList{weekdays, weekend}}},
                                  QVariantMap{{YXPFMCPhoneKeyFMCID, QStringLiteral("fmc2")},
                                              {YXPFMCPhoneKeyNumber, QStringLiteral("+491609876543")},
                                              {YXPFMCPhoneKeyActive, false},
                                              {YXPFMCPhoneKeyDelay, QStringLiteral("0")},
                                              {YXPFMCPhoneKeySchedules, QVariantList{TVXFMCDefaultScheduleEntry()}}}};
        view->model()->setPhones(phones);
        ok = show(window, out.filePath(QStringLiteral("mobrix-window.png")), {620, 220}) && ok;
        // Opens the editor on the first phone, the one with two schedules, using the same map as
        // the list.
        view->editFMCPhone(phones.first().toMap());
        if (TVXEditFMCPhoneViewController *editor = view->editViewController()) {
            // A sheet of the window: the window's picture shows it hanging from the title bar.
            TestSupport::waitUntilPainted(editor);
            // Saved without show(), as the window is already on screen in its final size with the
            // sheet open.
            ok = TestSupport::saveWindowPicture(&window, out.filePath(QStringLiteral("mobrix-phone-editor.png"))) && ok;
            // Closes the sheet as cancelled, before its window is hidden.
            editor->reject();
        }
        window.hide();
    }
    manager.setConnectionState(TVXConnectionStateNone);
    // The manager and the cache are locals, so the registry drops its pointers before they are
    // destroyed on return.
    ServiceRegistry::setConnectionManager(nullptr);
    ServiceRegistry::setCacheManager(nullptr);
    return ok ? 0 : 1;
}
