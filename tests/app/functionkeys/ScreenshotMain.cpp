// Saves pictures of the function keys as PNG files in the folder given as the argument: the function-keys window
// with the simulator's sample keys (idle, talking, ringing and offline busy lamps, a quick dial, switches), the
// same grid narrow (one column) and with a drop highlight, and a call window's consult tab with its keys. Run it on an X server
// (scripts/screenshots starts a virtual one).
#include "AvatarLoader.h"
#include "CallTabViewControllers.h"
#include "CallTabViewModels.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "PbxModel.h"
#include "ServiceProtocols.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXConsultTabFunctionKeys.h"
#include "TVXContactSearch.h"
#include "TVXDialSuggestionsModel.h"
#include "TVXDialViewController.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXFunctionKeysWindowController.h"
#include "TVXHighlightView.h"
#include "TVXQABButtonsViewController.h"
#include "TVXQABStatusViewController.h"
#include "TVXQuickAccessBarViewController.h"
#include "TVXSuggestionsWindowController.h"
#include "TVXTheme.h"
#include "TestSupport.h"
#include "VCardFolderAddressBook.h"
#include "YXPConstants.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <cstdio>

namespace {

// The sample keys and a few more, as the server would list them, with avatars.
void loadKeys(TVXFunctionKeyController *controller)
{
    QVariantList keys = PbxModel::sampleFunctionKeys();
    const char *names[] = {"Alex Brown", "Chris Young", "Dana White", "Eli Stone", "Fran Moss", "Gil Hart"};
    for (int i = 0; i < 6; ++i)
        keys.append(
            PbxModel::functionKey(QStringLiteral("fkx%1").arg(i), YXPFunctionKeyTypeBusyLampField, QString::fromLatin1(names[i]),
                                  7 + i, i % 3 ? YXPFunctionKeyStateInactive : YXPFunctionKeyStateActive,
                                  {{YXPFunctionKeyKeyInternalPhoneNumber, QString::number(2010 + i)},
                                   {YXPFunctionKeyKeyUserState,
                                    PbxModel::userStateRecord(YXPTelephonyStateAvailable,
                                                              i % 2 ? YXPChatPresenceAway : YXPChatPresenceAvailable, i == 4)}}));
    keys.append(PbxModel::functionKey(QStringLiteral("fkp"), YXPFunctionKeyTypeParkAndOrbit, QStringLiteral("Park 1"), 13,
                                      YXPFunctionKeyStateInactive));
    controller->functionKeysChanged(keys);
    const quint32 colours[] = {0x9a5ab0, 0x4fae62, 0xd9822b, 0x2a7fd4};
    int c = 0;
    for (const YXIFunctionKeyRef &key : controller->functionKeys())
        if (key->isBLF())
            key->setImage(QImage::fromData(PbxModel::samplePicture(colours[c++ % 4])));
}

// A landscape photo of a person: a head and shoulders in the middle of a wide background.
QByteArray landscapePortrait()
{
    QImage image(160, 96, QImage::Format_RGB32);
    image.fill(QColor(0x3d6f8f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b4f66));
    painter.drawRect(0, 0, 40, 96);
    painter.drawRect(120, 0, 40, 96);
    painter.setBrush(QColor(0xe0b48a));
    painter.drawEllipse(QPointF(80, 40), 18, 22);
    painter.setBrush(QColor(0xc94f3d));
    painter.drawEllipse(QPointF(80, 112), 40, 40);
    painter.end();
    return TestSupport::pngData(image);
}

// Two unconditional redirects, one on, as the redirect part lists them.
class SampleRedirects : public RedirectSettingsControllerProtocol {
public:
    QVariantList redirectSettings() const override
    {
        const auto always = [](const char *called, const char *destination, bool enabled) {
            return QVariantMap{{YXPRedirectSettingKeyType, YXPRedirectSettingTypeAlways},
                               {YXPRedirectSettingKeyCalledNumber, QString::fromLatin1(called)},
                               {YXPRedirectSettingKeyEnabled, enabled},
                               {YXPRedirectSettingKeyDestinationType, YXPRedirectSettingDestinationTypePhoneNumber},
                               {YXPRedirectSettingKeyDestination, QString::fromLatin1(destination)}};
        };
        return {always("2001", "0170 5551234", true), always("2099", "100", false)};
    }
    void setRedirectSetting(const QVariantMap &) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TVXRegisterThemeImages(); // as the program does at launch
    TVXApplyTheme();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    // "status": only the bar's status part (run again on a denser screen, QT_SCALE_FACTOR=2).
    const bool statusOnly = argc > 2 && qstrcmp(argv[2], "status") == 0;
    QDir().mkpath(out.path());

    ConnectionManager manager;
    ServiceRegistry::setConnectionManager(&manager);
    TVXFunctionKeyController controller(&manager);
    controller.setRetryDelay(3600 * 1000);
    manager.YXPModule()->setRequestTimeout(10);
    manager.setConnectionState(TVXConnectionStateConnected);
    // The first list request fails (no server here); the keys come as the server's list event would bring them.
    TestSupport::waitUntil([&] { return !controller.isLoading() && controller.retryTimer()->isActive(); }, 5000);
    loadKeys(&controller);

    bool ok = true;
    if (!statusOnly) {
        TVXFunctionKeysWindowController window(&controller);
        window.setGeometry(40, 40, 720, 330);
        window.show();
        ok = TestSupport::saveWindowPicture(&window, out.filePath(QStringLiteral("functionkeys-window.png"))) && ok;

        window.setGeometry(40, 40, 300, 460);
        TVXFunctionKeysViewController *grid = window.functionKeysViewController();
        if (TVXFunctionKeyCollectionViewItem *item = grid->itemAt(2)) {
            item->view()->highlightView()->setTitle(QObject::tr("Consult"));
            item->setHighlightState(3);
        }
        ok = TestSupport::saveWindowPicture(&window, out.filePath(QStringLiteral("functionkeys-narrow.png"))) && ok;
        window.hide();

        // The consult tab of a connected call with Robin: his key left out, the others with their transfer buttons.
        ClientContext::program().setService<TVXFunctionKeyController>(&controller);
        TVXInstallConsultTabFunctionKeys();
        CallConferenceConsultTabViewController tab;
        CallConferenceConsultTabViewModel consult(QVariantMap{{YXPCallKeyID, QStringLiteral("c1")},
                                                              {YXPCallKeyState, YXPCallStateConnected},
                                                              {YXPCallKeyJabberID, QStringLiteral("robin@localhost")}});
        consult.setState(CallConferenceConsultTabViewModel::State::Consult);
        tab.setViewModel(&consult);
        tab.setWindowTitle(QStringLiteral("Consult"));
        tab.setGeometry(40, 40, 360, 240);
        tab.show();
        ok = TestSupport::saveWindowPicture(&tab, out.filePath(QStringLiteral("callwindow-consult-tab.png"))) && ok;
        tab.hide();
        ClientContext::program().setService<TVXFunctionKeyController>(nullptr);
    }

    // The quick access bar in one row, and wrapped onto two rows in a narrower window; the user's picture is a
    // landscape one, shown round from its middle.
    QTemporaryDir cacheDir;
    TVXCacheManager cache(cacheDir.path());
    manager.avatarLoader()->setCacheManager(&cache);
    cache.setImageData(landscapePortrait(), QStringLiteral("avatar-me"));
    TestSupport::waitUntil([&] { return !cache.imageForHash(QStringLiteral("avatar-me")).isNull(); }, 5000);
    QVariantMap state = PbxModel::userStateRecord(YXPTelephonyStateAvailable, YXPChatPresenceAvailable, true);
    state.insert(YXPUserStateKeyChatPresenceMessage, QStringLiteral("In the office until 5"));
    state.insert(YXPUserStateKeyAvatarHash, QStringLiteral("avatar-me"));
    manager.setUserState(state);
    Settings settings(out.filePath(QStringLiteral(".bar-settings.conf")));
    settings.registerDefaults({{QStringLiteral("QABButtonsShowText"), true}});
    settings.setValue(QStringLiteral("VXFunctionKeysWindowVisible"), true);
    SampleRedirects redirects;
    ClientContext::program().setService<RedirectSettingsControllerProtocol>(&redirects);
    TVXQuickAccessBarViewController bar(&settings);
    QWidget *barView = bar.view();
    barView->setWindowTitle(QStringLiteral("Quick Access Bar"));
    barView->setGeometry(0, 40, 1020, barView->heightForWidth(1020));
    barView->show();
    if (!TestSupport::waitUntilPainted(barView))
        return 1;
    // The status part alone, its avatar at the screen's density.
    for (TVXQABSubviewViewContoller *part : bar.contentViewControllers())
        if (auto *status = qobject_cast<TVXQABStatusViewController *>(part)) {
            const QString path = out.filePath(
                QStringLiteral("quickaccessbar-status-scale%1.png").arg(qRound(status->view()->devicePixelRatioF())));
            ok = TestSupport::savePicture(status->view()->grab(), path) && ok;
        }
    if (!statusOnly) {
        ok = TestSupport::saveWindowPicture(barView, out.filePath(QStringLiteral("quickaccessbar.png"))) && ok;
        barView->setGeometry(0, 40, 700, barView->heightForWidth(700));
        ok = TestSupport::saveWindowPicture(barView, out.filePath(QStringLiteral("quickaccessbar-wrapped.png"))) && ok;

        // The dial field offering the numbers of the keys whose name holds the typed text (its list under the bar).
        barView->setGeometry(0, 40, 1020, barView->heightForWidth(1020));
        TVXQABDialViewController *dialPart = nullptr;
        for (TVXQABSubviewViewContoller *part : bar.contentViewControllers())
            if (!dialPart)
                dialPart = qobject_cast<TVXQABDialViewController *>(part);
        if (dialPart) {
            TVXDialViewController *dial = dialPart->dialViewController();
            dial->suggestionsModel()->setFunctionKeyController(&controller);
            dial->searchField()->setFocus();
            QTest::keyClicks(dial->searchField(), QStringLiteral("r"));
            QTest::keyClicks(dial->searchField(), QStringLiteral("o"));
            QWidget *list = dial->suggestions()->popup();
            if (TestSupport::waitUntil([&] { return list->isVisible(); }) && TestSupport::waitUntilPainted(list)) {
                const QRect area = barView->geometry().united(list->geometry()).adjusted(0, 0, 0, 8);
                const QString path = out.filePath(QStringLiteral("quickaccessbar-dial-suggestions.png"));
                ok =
                    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path) &&
                    ok;
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "the dial field offered nothing\n");
                ok = false;
            }
            list->hide();

            // A name no key has: the contacts of the user's address book (a vCard folder), the second one chosen.
            QTemporaryDir folder;
            const auto card = [&](const char *name, const QByteArray &body) {
                QFile file(folder.filePath(QString::fromLatin1(name)));
                if (file.open(QIODevice::WriteOnly))
                    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n");
            };
            card("1.vcf", "UID:anna\r\nN:Berg;Anna;;;\r\nORG:Acme\r\nTEL;TYPE=work:0301234567\r\nTEL;TYPE=cell:01715550100\r\n");
            card("2.vcf", "UID:bernd\r\nN:Becker;Bernd;;;\r\nTEL:2002\r\n");
            card("3.vcf", "UID:bettina\r\nN:Engel;Bettina;;;\r\nORG:Example GmbH\r\nTEL;TYPE=home:030555\r\n");
            VCardFolderAddressBook book(folder.path());
            TVXContactSearch search(&book);
            dial->setSources(&search, nullptr);
            dial->searchField()->clear();
            QTest::keyClicks(dial->searchField(), QStringLiteral("be"));
            TVXSuggestionsWindowController *contacts = dial->suggestionsWindowController();
            if (TestSupport::waitUntil([&] { return contacts->isShown() && contacts->menu()->items().size() == 3; })) {
                QTest::keyClick(dial->searchField(), Qt::Key_Down);
                QTest::keyClick(dial->searchField(), Qt::Key_Down);
                TestSupport::waitUntilPainted(contacts->window());
                QApplication::processEvents();
                const QRect area = barView->geometry().united(contacts->window()->frameGeometry()).adjusted(0, 0, 0, 8);
                const QString path = out.filePath(QStringLiteral("quickaccessbar-dial-contacts.png"));
                ok =
                    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path) &&
                    ok;
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "the dial field suggested no contacts\n");
                ok = false;
            }
            contacts->cancelSuggestions();
        }
    }
    QFile::remove(out.filePath(QStringLiteral(".bar-settings.conf")));
    ServiceRegistry::setConnectionManager(nullptr);
    ClientContext::program().setService<RedirectSettingsControllerProtocol>(nullptr);
    return ok ? 0 : 1;
}
