// The call window's views on the offscreen platform: the tile's drawing (pixels where the turned-over rectangles
// land), the stack of tiles, the title bar, the door camera band against a loopback camera, typed keys as DTMF, and
// the windows controller's pool.
#include "CallEggView.h"
#include "CallEggViewController.h"
#include "CallEggsViewController.h"
#include "CallEggsViewModel.h"
#include "CallManagerWindowsController.h"
#include "CallRurerureViewController.h"
#include "CallTabsViewController.h"
#include "CallTabsViewModel.h"
#include "CallTitleBarViewController.h"
#include "CallViewController.h"
#include "CallViewModel.h"
#include "CallWindowDrawing.h"
#include "CallWindowTestSupport.h"
#include "ConferenceCallEggViewController.h"
#include "ConferenceParticipantEggViewController.h"
#include "ConnectionManager.h"
#include "DoorCamera.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXCallManagerAvatarImageView.h"
#include "TVXCallManagerButtons.h"
#include "TVXCallManagerPanel.h"
#include "TVXCallManagerWindowController.h"
#include "TVXMouseOverButton.h"
#include "TVXRurerureImageViewController.h"
#include "TVXTheme.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

QImage render(QWidget *widget)
{
    widget->ensurePolished();
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether two colours are alike (antialiasing and colour rounding aside).
bool near(QRgb a, const QColor &b, int tolerance = 6)
{
    const QColor c = QColor::fromRgba(a);
    return qAbs(c.red() - b.red()) <= tolerance && qAbs(c.green() - b.green()) <= tolerance &&
           qAbs(c.blue() - b.blue()) <= tolerance && qAbs(c.alpha() - b.alpha()) <= tolerance;
}

bool transparent(QRgb pixel)
{
    return qAlpha(pixel) == 0;
}

class Defaults {
public:
    Defaults() : settings(dir.filePath(QStringLiteral("defaults.conf")))
    {
        SettingsKeys::setupUserDefaults(&settings);
        settings.setValue(SettingsKeys::CallManagerStayOnTop, false);
    }
    QTemporaryDir dir;
    Settings settings;
};

// One call window with the stand-ins of the call model, showing a record.
struct OneCallWindow {
    explicit OneCallWindow(const CallRecord &call) : model(call)
    {
        auto *content = new CallViewController;
        content->setViewModel(&model);
        controller.setContentViewController(content);
        controller.showWindow();
    }
    StandInCallServices services;
    Defaults defaults;
    CallViewModel model;
    TVXCallManagerWindowController controller{&defaults.settings};
};

} // namespace

TEST(CallEggView, SocketsSeparatorAndCornersLandWhereTheRulesPutThemWithYCountedUpwards)
{
    TVXRegisterThemeImages();
    CallEggView view;
    view.resize(360, CallEggView::Height);
    view.setHasSeparatorLine(true);
    view.setStyle(CallEggStyleInc);

    // Only the big button: the single socket with its lower edge 10 points above the tile's bottom, at w - 64.
    view.setSmallButtonHidden(true);
    view.setBigButtonHidden(false);
    const QSize single = callWindowImage(QStringLiteral("callm_callbutton_socket_single")).size() /
                         callWindowImage(QStringLiteral("callm_callbutton_socket_single")).devicePixelRatio();
    EXPECT_EQ(view.singleSocketRect(), QRect(QPoint(360 - 64, 74 - 10 - single.height()), single));
    EXPECT_EQ(view.separatorRect(), QRect(80, 74 - 24, 360 - 152, 1));
    QImage image = render(&view);
    // The separator: one line 23 points above the bottom, from x 80.
    EXPECT_TRUE(near(image.pixel(120, 50), tvx_windowTitleColor())) << QColor(image.pixel(120, 50)).name().toStdString();
    EXPECT_FALSE(near(image.pixel(120, 49), tvx_windowTitleColor()));
    EXPECT_FALSE(near(image.pixel(120, 51), tvx_windowTitleColor()));
    EXPECT_TRUE(near(image.pixel(80 + 360 - 152 - 1, 50), tvx_windowTitleColor()));
    EXPECT_FALSE(near(image.pixel(80 + 360 - 152 + 1, 50), tvx_windowTitleColor()));
    const QRgb singleCentre = image.pixel(view.singleSocketRect().center());

    // The small button too: the pair socket 11 points above the bottom at w - 93, a shorter separator.
    view.setSmallButtonHidden(false);
    const QSize pair = callWindowImage(QStringLiteral("callm_callbutton_socket_pair")).size() /
                       callWindowImage(QStringLiteral("callm_callbutton_socket_pair")).devicePixelRatio();
    EXPECT_EQ(view.pairSocketRect(), QRect(QPoint(360 - 93, 74 - 11 - pair.height()), pair));
    image = render(&view);
    EXPECT_TRUE(near(image.pixel(80 + 360 - 180 - 1, 50), tvx_windowTitleColor()));
    EXPECT_FALSE(near(image.pixel(80 + 360 - 180 + 2, 50), tvx_windowTitleColor()));
    // The socket darkens the egg where it lies; without any button there is none.
    const QRgb pairLeft = image.pixel(view.pairSocketRect().left() + 8, view.pairSocketRect().center().y());
    view.setSmallButtonHidden(true);
    view.setBigButtonHidden(true);
    image = render(&view);
    const QRgb bare = image.pixel(view.pairSocketRect().left() + 8, view.pairSocketRect().center().y());
    EXPECT_LT(qGray(pairLeft), qGray(bare));
    EXPECT_LT(qGray(singleCentre), qGray(image.pixel(view.singleSocketRect().center())));

    // Top: the title colour in the upper corners with the side border lines there, the window colour below the
    // rounding (which covers the side lines from its end down).
    view.setPosition(CallEggPositionTop);
    image = render(&view);
    EXPECT_TRUE(near(image.pixel(3, 1), tvx_callManagerTitleBackgroundColor()));
    EXPECT_TRUE(near(image.pixel(0, 5), tvx_callManagerTitleBorderColor()));
    EXPECT_TRUE(near(image.pixel(359, 5), tvx_callManagerTitleBorderColor()));
    EXPECT_TRUE(near(image.pixel(0, 60), tvx_windowBackgroundColor()));
    EXPECT_TRUE(near(image.pixel(1, 73), tvx_windowBackgroundColor()));
    // Bottom: rounded lower corners, transparent outside them; the upper corners are square.
    view.setPosition(CallEggPositionBottom);
    image = render(&view);
    EXPECT_TRUE(transparent(image.pixel(0, 73)));
    EXPECT_TRUE(transparent(image.pixel(359, 73)));
    EXPECT_TRUE(near(image.pixel(1, 1), tvx_windowBackgroundColor()));
    EXPECT_TRUE(near(image.pixel(358, 1), tvx_windowBackgroundColor()));
    // Middle: the window colour all round.
    view.setPosition(CallEggPositionMiddle);
    image = render(&view);
    for (const QPoint corner : {QPoint(0, 0), QPoint(359, 0), QPoint(0, 73), QPoint(359, 73)})
        EXPECT_TRUE(near(image.pixel(corner), tvx_windowBackgroundColor()));
}

TEST(CallEggView, ArtworkFollowsTheStyle)
{
    TVXRegisterThemeImages();
    CallEggView view;
    view.resize(360, CallEggView::Height);
    view.setSmallButtonHidden(true);
    view.setBigButtonHidden(true);
    QHash<int, QRgb> centre;
    for (int style : {CallEggStyleActive, CallEggStyleInc, CallEggStylePassive}) {
        view.setStyle(style);
        centre.insert(style, render(&view).pixel(180, 37));
    }
    // Active is green, the incoming egg light and neutral, the passive one dark.
    EXPECT_GT(qGreen(centre[CallEggStyleActive]), qRed(centre[CallEggStyleActive]) + 10);
    EXPECT_GT(qGray(centre[CallEggStyleInc]), 180);
    EXPECT_LT(qGray(centre[CallEggStylePassive]), 100);
}

TEST(CallEggView, ArtworkStretchesToEachWidthItIsPaintedAt)
{
    TVXRegisterThemeImages();
    // Widths painted in turn, each twice: the artwork drawn for one width never serves another.
    for (const int width : {360, 240, 360, 300, 240}) {
        CallEggView view;
        view.resize(width, CallEggView::Height);
        view.setSmallButtonHidden(true);
        view.setBigButtonHidden(true);
        view.setStyle(CallEggStyleActive);
        const QImage image = render(&view);
        // Green artwork just inside its right end (3 points in from the tile's edge), background outside it.
        const QRgb inside = image.pixel(width - 3 - 12, 37);
        EXPECT_GT(qGreen(inside), qRed(inside) + 10) << width;
        EXPECT_TRUE(near(image.pixel(width - 1, 37), tvx_windowBackgroundColor(), 12)) << width;
        EXPECT_EQ(render(&view), image) << width;
    }
}

TEST(CallManagerAvatarImageView, EachPictureIsDrawnRoundAndItsOwn)
{
    const auto picture = [](const QColor &colour, const QSize &size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        return image;
    };
    const struct {
        QColor colour;
        QSize size; // of the picture, not of the view
    } cases[] = {{Qt::red, {80, 80}}, {Qt::blue, {120, 60}}, {Qt::red, {80, 80}}, {Qt::green, {60, 120}}};
    TVXCallManagerAvatarImageView view;
    for (const auto &c : cases) {
        view.setImage(picture(c.colour, c.size));
        const QImage image = render(&view);
        EXPECT_TRUE(near(image.pixel(28, 28), c.colour)) << c.colour.name().toStdString();
        EXPECT_TRUE(transparent(image.pixel(1, 1))) << "round";
        EXPECT_TRUE(transparent(image.pixel(54, 54))) << "round";
    }
    // A picture changed in place is another picture.
    QImage changing = picture(Qt::yellow, {56, 56});
    view.setImage(changing);
    render(&view);
    changing.fill(Qt::cyan);
    view.setImage(changing);
    EXPECT_TRUE(near(render(&view).pixel(28, 28), QColor(Qt::cyan)));
    view.setImage(QImage());
    EXPECT_TRUE(transparent(render(&view).pixel(28, 28)));
}

TEST(ElidingLabel, MeasuresAndCutsItsTextAnewAfterANewTextOrFont)
{
    QWidget window;
    auto *label = new TVXElidingLabel(&window);
    label->setText(QStringLiteral("Jordan"));
    const int shortWidth = label->sizeHint().width();
    EXPECT_EQ(shortWidth, label->fontMetrics().horizontalAdvance(QStringLiteral("Jordan")));
    label->setText(QStringLiteral("Jordan Lee of the accounts department"));
    const int longWidth = label->sizeHint().width();
    EXPECT_GT(longWidth, shortWidth);
    QFont larger = label->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    label->setFont(larger);
    EXPECT_GT(label->sizeHint().width(), longWidth * 3 / 2);

    // Cut at its end where narrower than its text, whole again once its text fits.
    label->setFont(QFont());
    label->resize(longWidth / 2, label->sizeHint().height());
    EXPECT_TRUE(label->isElided());
    const QImage cut = render(label);
    label->setText(QStringLiteral("Jo"));
    EXPECT_FALSE(label->isElided());
    EXPECT_NE(render(label), cut);
    label->resize(longWidth * 2, label->height());
    label->setText(QStringLiteral("Jordan Lee of the accounts department"));
    EXPECT_FALSE(label->isElided());
}

TEST(MouseOverButton, AButtonShownLightsUpOnlyUnderThePointerInsideTheWindowThePointerIsIn)
{
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    auto *button = new TVXMouseOverButton(&window);
    button->setGeometry(10, 10, 40, 40);
    button->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(button->mapToGlobal(button->rect().center()));

    // The pointer rests over the button's place, but its window has had no enter: not lit (the window's enter
    // event lights it).
    window.setAttribute(Qt::WA_UnderMouse, false);
    button->show();
    EXPECT_FALSE(button->isMouseOver());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(button->isMouseOver());

    // Inside the window the pointer is in, a button shown under it lights up, and one shown elsewhere does not.
    button->hide();
    window.setAttribute(Qt::WA_UnderMouse, true);
    button->show();
    EXPECT_TRUE(button->isMouseOver());
    button->hide();
    QCursor::setPos(window.mapToGlobal(QPoint(150, 80)));
    button->show();
    EXPECT_FALSE(button->isMouseOver());
}

TEST(CallEggViewController, FollowsItsModelAndActsOnIt)
{
    StandInCallServices services;
    CallEggViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging,
                                      {{YXPCallKeyCallerName, QStringLiteral("Robin Miller")},
                                       {YXPCallKeyCallerNumber, QStringLiteral("2002")},
                                       {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001")}}}));
    CallEggViewController egg;
    egg.resize(360, CallEggView::Height);
    egg.setViewModel(&model);
    egg.show();
    EXPECT_EQ(egg.remoteNameLabel()->text(), "Robin Miller");
    EXPECT_EQ(egg.remoteNumberLabel()->text(), "2002");
    // A ringing call on a desk phone: only the big hang-up, on the single socket.
    EXPECT_TRUE(egg.isSmallButtonHidden());
    EXPECT_TRUE(egg.bigHangupButton()->isVisible());
    EXPECT_FALSE(egg.acceptButton()->isVisible());
    EXPECT_TRUE(egg.singleSocketRect().contains(egg.bigHangupButton()->geometry().center()));
    QTest::mouseClick(egg.bigHangupButton(), Qt::LeftButton);
    EXPECT_EQ(services.calls.requests, QStringList{QStringLiteral("hangup c1")});

    // It rings on the softphone now: accept beside the small hang-up, on the pair socket.
    services.calls.softphone.ring(QStringLiteral("c1"));
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateIncoming, {{YXPCallKeyCallerNumber, QStringLiteral("2002")}}));
    EXPECT_FALSE(egg.isSmallButtonHidden());
    EXPECT_TRUE(egg.acceptButton()->isVisible());
    EXPECT_TRUE(egg.pairSocketRect().contains(egg.acceptButton()->geometry().center()));
    EXPECT_TRUE(egg.pairSocketRect().contains(egg.smallHangupButton()->geometry().center()));
    EXPECT_FALSE(egg.acceptButton()->geometry().intersects(egg.smallHangupButton()->geometry()));
    services.calls.requests.clear();
    QTest::mouseClick(egg.acceptButton(), Qt::LeftButton);
    EXPECT_EQ(services.calls.requests, QStringList{QStringLiteral("answer c1")});
    // The avatar drags the call.
    EXPECT_EQ(egg.avatarImageView()->pasteboardWriter(), &model);

    // A name cut short shows whole in its tool tip; a text that fits has none.
    const QString longName = QStringLiteral("Maximiliane Alexandra Musterfrau-Beispielhausen");
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateIncoming,
                             {{YXPCallKeyCallerName, longName}, {YXPCallKeyCallerNumber, QStringLiteral("2002")}}));
    const auto askToolTip = [](QWidget *label) {
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &help);
    };
    askToolTip(egg.remoteNumberLabel());
    EXPECT_FALSE(QToolTip::isVisible());
    askToolTip(egg.remoteNameLabel());
    EXPECT_TRUE(egg.remoteNameLabel()->isElided());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), longName);
    QToolTip::hideText();
}

TEST(CallEggViewController, CallingBackAnEndedCallClosesItsWindow)
{
    OneCallWindow one(callRecord(QStringLiteral("c1"), YXPCallStateHangup, {{YXPCallKeyCallerNumber, QStringLiteral("2002")}}));
    struct Closed : TVXCallManagerWindowControllerDelegate {
        QList<std::optional<QString>> ids;
        void callManagerWillClose(const std::optional<QString> &id) override { ids.append(id); }
    } delegate;
    one.controller.setDelegate(&delegate);
    CallEggViewController *egg = one.controller.contentViewController()->callEggsViewController()->primaryCallEggViewController();
    ASSERT_TRUE(egg->acceptButton()->isVisible());
    QTest::mouseClick(egg->acceptButton(), Qt::LeftButton);
    EXPECT_EQ(one.services.calls.requests, QStringList{QStringLiteral("placeCall 2002")});
    EXPECT_FALSE(one.controller.window()->isVisible());
    EXPECT_EQ(delegate.ids, (QList<std::optional<QString>>{QStringLiteral("c1")}));
}

TEST(CallEggsViewController, StacksTheListInOrderAndReplacesTheStackOnlyWhenItDiffers)
{
    StandInCallServices services;
    const QString room = QStringLiteral("room9");
    services.conferences.records = {participantRecord(QStringLiteral("leg"), room), participantRecord(QStringLiteral("A"), room),
                                    participantRecord(QStringLiteral("B"), room)};
    CallEggsViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    CallEggsViewController controller;
    controller.setViewModel(&model);
    // At once, before any change.
    EXPECT_EQ(controller.childViewControllers(),
              (QList<QWidget *>{controller.primaryCallEggViewController(), controller.tabsViewController()}));
    EXPECT_EQ(controller.primaryCallEggViewController()->eggPosition(), CallEggPositionTop);
    const int changes = controller.stackChanges();
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    EXPECT_EQ(controller.stackChanges(), changes);

    // A conference: the conference tile, the participants (the last one not at the bottom: the tab area ends it).
    model.setCall(callRecord(QStringLiteral("leg"), YXPCallStateConferenceActive, {{YXPCallKeyConferenceRoomID, room}}));
    const QList<QWidget *> children = controller.childViewControllers();
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(children.at(0), static_cast<QWidget *>(controller.conferenceCallEggViewController()));
    EXPECT_EQ(children.at(3), static_cast<QWidget *>(controller.tabsViewController()));
    auto *first = qobject_cast<ConferenceParticipantEggViewController *>(children.at(1));
    auto *second = qobject_cast<ConferenceParticipantEggViewController *>(children.at(2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->eggPosition(), CallEggPositionMiddle);
    EXPECT_EQ(second->eggPosition(), CallEggPositionMiddle);
    EXPECT_FALSE(controller.primaryCallEggViewController()->isVisibleTo(&controller));

    // A participant that leaves and comes back is shown by the same controller.
    services.conferences.post(services.conferences.records.mid(0, 2));
    EXPECT_EQ(controller.childViewControllers().size(), 3);
    services.conferences.post({participantRecord(QStringLiteral("leg"), room), participantRecord(QStringLiteral("A"), room),
                               participantRecord(QStringLiteral("B"), room)});
    EXPECT_EQ(controller.childViewControllers().at(2), static_cast<QWidget *>(second));

    // No model: the stack stays.
    const QList<QWidget *> kept = controller.childViewControllers();
    controller.setViewModel(nullptr);
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    EXPECT_EQ(controller.childViewControllers(), kept);
}

TEST(CallEggsViewController, AConnectedConsultationEndsWithItsTileAtTheBottom)
{
    StandInCallServices services;
    services.calls.list = {callRecord(QStringLiteral("c1"), YXPCallStateParked)};
    CallEggsViewModel model(
        callRecord(QStringLiteral("c2"), YXPCallStateConnected, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c1")}}));
    CallEggsViewController controller;
    controller.resize(360, 200);
    controller.setViewModel(&model);
    ASSERT_EQ(controller.childViewControllers().size(), 3);
    EXPECT_EQ(controller.childViewControllers().at(2), static_cast<QWidget *>(controller.consultationCallEggViewController()));
    EXPECT_EQ(controller.consultationCallEggViewController()->eggPosition(), CallEggPositionBottom);
    // Once it is no longer last, it is in the middle again.
    model.setCall(
        callRecord(QStringLiteral("c2"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c1")}}));
    EXPECT_EQ(controller.consultationCallEggViewController()->eggPosition(), CallEggPositionMiddle);
}

// Every tab button the window shows carries its image (its title under the pointer); what a state does not offer
// leaves its place free instead of showing an empty button, so the offered ones keep their places.
TEST(CallTabsViewController, EachShownButtonHasItsImageInEveryStateAndKeepsItsPlace)
{
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    const QStringList permissions = manager->permissions();
    manager->setPermissions({YXPPermissionYXIProvScoutisioning, YXPPermissionInstantMessaging});
    const QString room = QStringLiteral("room-7");
    const QVariantMap chat{{YXPCallKeyJabberID, QStringLiteral("max@localhost")}};
    const QVariantMap inRoom{{YXPCallKeyConferenceRoomID, room}, {YXPCallKeyConferenceAdmin, true}};
    const struct {
        const char *name;
        // The records the window follows, in order, the last one shown; then the other calls of the call model.
        QList<CallRecord> records;
        QList<CallRecord> others;
        QStringList shown;
    } states[] = {
        {"ringing", {callRecord(QStringLiteral("c1"), YXPCallStateRinging)}, {}, {"Redirect", "Voicemail", "Extras"}},
        {"connected", {callRecord(QStringLiteral("c1"), YXPCallStateConnected)}, {}, {"Consult", "Conference", "Extras"}},
        {"held",
         {callRecord(QStringLiteral("c1"), YXPCallStateConnected), callRecord(QStringLiteral("c1"), YXPCallStateParked)},
         {},
         {"Extras"}},
        {"held, opened so", {callRecord(QStringLiteral("c1"), YXPCallStateParked)}, {}, {"Extras"}},
        {"held with a chat partner",
         {callRecord(QStringLiteral("c1"), YXPCallStateConnected, chat),
          callRecord(QStringLiteral("c1"), YXPCallStateParked, chat)},
         {},
         {"Interaction", "Extras"}},
        {"consult",
         {callRecord(QStringLiteral("c1"), YXPCallStateParked, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c2")}})},
         {callRecord(QStringLiteral("c2"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c1")}})},
         {"Transfer", "Conference", "Extras"}},
        {"conference",
         {callRecord(QStringLiteral("c1"), YXPCallStateConferenceActive, inRoom)},
         {},
         {"Consult", "Conference", "Extras"}},
    };
    std::optional<QRect> extrasPlace;
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        OneCallWindow one(state.records.first());
        one.services.calls.list = state.others;
        one.services.calls.list.append(state.records.last());
        one.services.conferences.records = {participantRecord(QStringLiteral("c1"), room),
                                            participantRecord(QStringLiteral("p1"), room)};
        for (const CallRecord &record : state.records)
            one.model.setCall(record);
        QWidget *window = one.controller.window();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->isVisible(); }));
        CallTabsViewController *tabs = one.controller.contentViewController()->callEggsViewController()->tabsViewController();
        QStringList shown;
        for (int i = 0; i < CallTabsViewModel::ButtonCount; ++i) {
            TVXCallManagerTabButton *button = tabs->button(i);
            if (!button->isVisibleTo(window))
                continue;
            shown.append(button->text());
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
            ASSERT_FALSE(button->icon().isNull()) << button->text().toStdString();
            // The icon is drawn on the background where the button shows it.
            const QImage drawn = render(button);
            const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
            const QPoint inIcon = button->imageRect().topLeft();
            int inked = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (qAlpha(icon.pixel(x, y)) > 200 && near(drawn.pixel(inIcon + QPoint(x, y)), icon.pixel(x, y), 24))
                        ++inked;
            EXPECT_GT(inked, 10) << button->text().toStdString();
        }
        EXPECT_EQ(shown, state.shown);
        const QRect extras = tabs->button(3)->geometry();
        EXPECT_EQ(extras, extrasPlace.value_or(extras));
        extrasPlace = extras;
    }
    manager->setPermissions(permissions);
}

TEST(CallTitleBar, ShowsTheModelAndDrawsTopAndSideBorders)
{
    StandInCallServices services;
    services.calls.connected.insert(QStringLiteral("c1"), QDateTime::currentDateTimeUtc().addSecs(-75));
    CallTitleViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyRecorded, true}}));
    CallTitleBarViewController bar;
    bar.resize(360, CallTitleBarViewController::Height);
    bar.setViewModel(&model);
    bar.show();
    EXPECT_EQ(bar.height(), 22);
    EXPECT_EQ(bar.descriptionLabel()->text(), "Active Call");
    EXPECT_TRUE(bar.recordingView()->isVisible());
    EXPECT_TRUE(bar.durationLabel()->text().startsWith(QLatin1String("1:1")));
    const QImage image = render(&bar);
    EXPECT_TRUE(near(image.pixel(100, 0), tvx_callManagerTitleBorderColor()));
    EXPECT_TRUE(near(image.pixel(0, 10), tvx_callManagerTitleBorderColor()));
    EXPECT_TRUE(near(image.pixel(359, 10), tvx_callManagerTitleBorderColor()));
    EXPECT_TRUE(near(image.pixel(100, 21), tvx_callManagerTitleBackgroundColor()));
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateHangup, {{YXPCallKeyDuration, QStringLiteral("59000")}}));
    EXPECT_EQ(bar.durationLabel()->text(), "0:59");
    EXPECT_FALSE(bar.recordingView()->isVisible());
}

class DoorCameraBand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(camera.start());
        TVXRurerureImageViewController::setReloadInterval(300);
        window.resize(360, 200);
        band = new CallRurerureViewController(&window);
        band->setGeometry(0, 0, 360, CallRurerureViewController::Height);
        window.show();
    }
    void TearDown() override { TVXRurerureImageViewController::setReloadInterval(2000); }

    CallRecord door(const QString &url) const
    {
        return callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyRurerureCamURL, url}});
    }
    TVXRurerureImageViewController *image() const { return band->rurerureImageViewController(); }

    DoorCamera camera;
    QWidget window;
    CallRurerureViewController *band = nullptr;
};

TEST_F(DoorCameraBand, HiddenWithoutCameraReplacedOnANewAddressKeptOnTheSame)
{
    CallRurerureViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    band->setViewModel(&model);
    EXPECT_FALSE(band->isVisible());
    EXPECT_FALSE(image());
    EXPECT_EQ(camera.requests(), 0);

    // The address comes with a later record: shown, loading at once.
    model.setCall(door(camera.url()));
    EXPECT_TRUE(band->isVisible());
    ASSERT_TRUE(image());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !image()->image().isNull(); }));
    EXPECT_FALSE(image()->isErrorShown());
    // Reloaded by its timer.
    const int loaded = camera.requests();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return camera.requests() >= loaded + 2; }));

    TVXRurerureImageViewController *first = image();
    model.setCall(door(camera.url()));
    EXPECT_EQ(image(), first);
    model.setCall(door(camera.url(QStringLiteral("/camera.jpg?second"))));
    EXPECT_NE(image(), nullptr);
    EXPECT_EQ(image()->URL(), QUrl(camera.url(QStringLiteral("/camera.jpg?second"))));

    // A file address is not loaded: no band at all.
    model.setCall(door(QStringLiteral("file:///etc/hostname")));
    EXPECT_FALSE(band->isVisible());
    EXPECT_FALSE(image());
}

TEST_F(DoorCameraBand, FailedLoadsShowTheErrorOverTheLastGoodImage)
{
    CallRurerureViewModel model(door(camera.url()));
    band->setViewModel(&model);
    ASSERT_TRUE(image());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !image()->image().isNull(); }));
    // Hostile answers too: longer than read (with its length, or chunked without one), a picture wider than decoded.
    for (DoorCamera::Answer answer : {DoorCamera::Answer::NotFound, DoorCamera::Answer::NotAnImage, DoorCamera::Answer::TooLong,
                                      DoorCamera::Answer::TooLongChunked, DoorCamera::Answer::TooWide}) {
        SCOPED_TRACE(int(answer));
        camera.setAnswer(answer);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return image()->isErrorShown(); }));
        // Later failures leave the last good image in place.
        const QImage last = image()->image();
        const int loads = image()->loadCount();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return image()->loadCount() > loads + 1; }));
        EXPECT_TRUE(image()->isErrorShown());
        EXPECT_FALSE(last.isNull());
        EXPECT_EQ(image()->image(), last);
        camera.setAnswer(DoorCamera::Answer::Picture);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !image()->isErrorShown(); }));
    }
    // An answer that does not come before the next tick: the tick cancels the load, which counts as failed.
    camera.setAnswer(DoorCamera::Answer::SlowPicture);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return image()->isErrorShown(); }));
    camera.setAnswer(DoorCamera::Answer::Picture);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !image()->isErrorShown(); }, 15000));
}

TEST_F(DoorCameraBand, LoadsOnlyWhileOnScreen)
{
    CallRurerureViewModel model(door(camera.url()));
    band->setViewModel(&model);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return camera.requests() > 0; }));
    window.hide();
    EXPECT_FALSE(image()->timer()->isActive());
    const int loads = image()->loadCount();
    image()->loadImage();
    EXPECT_EQ(image()->loadCount(), loads);
    window.show();
    EXPECT_EQ(image()->loadCount(), loads + 1);
    EXPECT_TRUE(image()->timer()->isActive());
}

TEST(CallManagerWindow, TypedKeysAreTonesExceptRepeatsAndShortcuts)
{
    OneCallWindow one(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    StandInCallServices &services = one.services;
    CallViewModel &model = one.model;
    QWidget *window = one.controller.window();
    QTest::keyClick(window, Qt::Key_5, Qt::NoModifier);
    QTest::keyClick(window, Qt::Key_5, Qt::ControlModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"), true);
    QApplication::sendEvent(window, &repeat);
    QTest::keyClick(window, Qt::Key_X, Qt::NoModifier);
    QTest::keyClick(window, Qt::Key_NumberSign, Qt::NoModifier, 0);
    EXPECT_EQ(services.calls.requests, (QStringList{QStringLiteral("play c1 5"), QStringLiteral("play c1 #")}));

    // A ringing call takes no tones.
    services.calls.requests.clear();
    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    QTest::keyClick(window, Qt::Key_1, Qt::NoModifier);
    EXPECT_TRUE(services.calls.requests.isEmpty());
}

TEST(CallManagerWindow, ClosesOnlyOnceItsCallHasEndedAndItsLevelFollowsTheSetting)
{
    OneCallWindow one(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    StandInCallServices &services = one.services;
    CallViewModel &model = one.model;
    Defaults &defaults = one.defaults;
    TVXCallManagerPanel *window = one.controller.window();
    EXPECT_FALSE(window->validateClose());
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->hasCloseButtonWindow() && window->closeButtonWindow()->isVisible());

    // The hang-up shortcut reaches the call's tile.
    EXPECT_TRUE(window->hangup());
    EXPECT_EQ(services.calls.requests, QStringList{QStringLiteral("hangup c1")});

    EXPECT_FALSE(window->staysOnTop());
    defaults.settings.setValue(SettingsKeys::CallManagerStayOnTop, true);
    EXPECT_TRUE(window->staysOnTop());
    EXPECT_TRUE(window->isVisible());

    model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateHangup));
    EXPECT_TRUE(window->validateClose());
    window->close();
    EXPECT_FALSE(window->isVisible());

    // A window that shows no call has no ended call either.
    TVXCallManagerWindowController empty(&defaults.settings);
    empty.setContentViewController(new CallViewController);
    EXPECT_FALSE(empty.windowShouldClose());
    EXPECT_FALSE(empty.window()->validateClose());
}

TEST(CallManagerWindowsController, ThreeWindowsAndTheFirstClosedMovesTheOthersUp)
{
    StandInCallServices services;
    Defaults defaults;
    CallManagerWindowsController windows(&defaults.settings);
    // Nothing shows before the call model's first change.
    EXPECT_TRUE(windows.windowControllers().isEmpty());
    const auto incoming = [](const QString &id, const QString &state) {
        return callRecord(id, state, {{YXPCallKeyCallerNumber, QStringLiteral("030") + id}});
    };
    services.calls.post({incoming(QStringLiteral("a"), YXPCallStateConnected), incoming(QStringLiteral("b"), YXPCallStateRinging),
                         incoming(QStringLiteral("c"), YXPCallStateRinging)});
    // The windows open one per turn of the event loop.
    const auto opened = [&] { return TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }); };
    ASSERT_TRUE(opened());
    ASSERT_EQ(windows.windowControllers().size(), 3);
    const auto shown = [&] {
        QStringList ids;
        for (TVXCallManagerWindowController *controller : windows.windowControllers())
            ids.append(controller->window()->isVisible() && controller->call() ? CallProtocol(*controller->call()).id()
                                                                               : QStringLiteral("-"));
        return ids.join(' ');
    };
    EXPECT_EQ(shown(), "a b c");
    TVXCallManagerWindowController *first = windows.windowControllers().at(0);

    // The first call ends: the user closes its window (it would stay, being an ended answered call... with the
    // rule off).
    defaults.settings.setValue(SettingsKeys::CloseCallManagerOnHangup, false);
    services.calls.post({incoming(QStringLiteral("a"), YXPCallStateHangup), incoming(QStringLiteral("b"), YXPCallStateRinging),
                         incoming(QStringLiteral("c"), YXPCallStateRinging)});
    EXPECT_EQ(shown(), "a b c");
    first->window()->close();
    EXPECT_EQ(windows.closedCalls(), QSet<QString>{QStringLiteral("a")});
    services.calls.post(services.calls.list);
    ASSERT_TRUE(opened());
    EXPECT_EQ(shown(), "b c -");
    EXPECT_EQ(windows.windowControllers().at(0), first);
    EXPECT_EQ(windows.windowControllers().size(), 3);
    // The hidden window is emptied.
    EXPECT_FALSE(windows.windowControllers().at(2)->call());

    // No window for incoming calls at all: every window goes at the next change.
    defaults.settings.setValue(SettingsKeys::OpenCallManagerForIncomingCall, false);
    services.calls.post(services.calls.list);
    EXPECT_EQ(shown(), "- - -");
}

// The shown windows stand in one column from the top right, each 5 points below the one before it.
::testing::AssertionResult inOneColumn(const QList<TVXCallManagerWindowController *> &controllers)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect previous;
    for (TVXCallManagerWindowController *controller : controllers) {
        const QRect frame = controller->window()->frameGeometry();
        if (!controller->window()->isVisible())
            continue;
        const QPoint expected(screen.right() - 20 - frame.width() + 1,
                              previous.isNull() ? screen.top() + 20 : previous.bottom() + 1 + 5);
        if (frame.topLeft() != expected)
            return ::testing::AssertionFailure()
                   << "window at (" << frame.x() << ", " << frame.y() << ") " << frame.width() << "x" << frame.height()
                   << ", expected at (" << expected.x() << ", " << expected.y() << ")";
        previous = frame;
    }
    return ::testing::AssertionSuccess();
}

TEST(CallManagerWindowsController, TheColumnFollowsWindowsGrowingShrinkingAndClosing)
{
    const auto tabs = [](CallManagerWindowsController &windows, int i) {
        return windows.callViewModels().at(i)->callEggsViewModel()->callTabsViewModel();
    };
    const auto incoming = [](const QString &id, const QString &state) {
        return callRecord(id, state, {{YXPCallKeyCallerNumber, QStringLiteral("030") + id}});
    };
    struct Case {
        const char *name;
        int window;
        // Changes the window's size or closes it.
        std::function<void(CallManagerWindowsController &, StandInCallServices &)> change;
        bool grows;
    };
    const QList<Case> cases{
        {"the first grows", 0,
         [&](CallManagerWindowsController &windows, StandInCallServices &) {
             tabs(windows, 0)->toggle(CallTabsViewModel::SelectedTab::Extras);
         },
         true},
        {"the middle grows", 1,
         [&](CallManagerWindowsController &windows, StandInCallServices &) {
             tabs(windows, 1)->toggle(CallTabsViewModel::SelectedTab::Mailbox);
         },
         true},
        {"the first shrinks", 0,
         [&](CallManagerWindowsController &windows, StandInCallServices &) { tabs(windows, 0)->closeTab(); }, false},
        {"the middle closes", 1,
         [&](CallManagerWindowsController &windows, StandInCallServices &services) {
             services.calls.post({incoming(QStringLiteral("a"), YXPCallStateConnected),
                                  incoming(QStringLiteral("b"), YXPCallStateHangup),
                                  incoming(QStringLiteral("c"), YXPCallStateRinging)});
             windows.windowControllers().at(1)->window()->close();
         },
         false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        StandInCallServices services;
        Defaults defaults;
        defaults.settings.setValue(SettingsKeys::CloseCallManagerOnHangup, false);
        CallManagerWindowsController windows(&defaults.settings);
        services.calls.post({incoming(QStringLiteral("a"), YXPCallStateConnected),
                             incoming(QStringLiteral("b"), YXPCallStateRinging),
                             incoming(QStringLiteral("c"), YXPCallStateRinging)});
        // The windows open one per turn of the event loop.
        const auto opened = [&] { return TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }); };
        ASSERT_TRUE(opened());
        ASSERT_EQ(windows.windowControllers().size(), 3);
        if (!test.grows && test.window == 0) {
            // Shrinking starts from an open tab.
            const int closed = windows.windowControllers().at(0)->window()->height();
            tabs(windows, 0)->toggle(CallTabsViewModel::SelectedTab::Extras);
            ASSERT_TRUE(TestSupport::waitUntil([&] { return windows.windowControllers().at(0)->window()->height() > closed; }));
        }
        EXPECT_TRUE(inOneColumn(windows.windowControllers()));
        TVXCallManagerPanel *window = windows.windowControllers().at(test.window)->window();
        const int before = window->height();
        test.change(windows, services);
        if (window->isVisible()) {
            ASSERT_TRUE(
                TestSupport::waitUntil([&] { return test.grows ? window->height() > before : window->height() < before; }));
        }
        EXPECT_TRUE(inOneColumn(windows.windowControllers()));
        // The next change of the call list keeps the column, the closed call's window shown again at its place.
        services.calls.post(services.calls.list);
        ASSERT_TRUE(opened());
        EXPECT_TRUE(inOneColumn(windows.windowControllers()));
    }
}

// A burst of calls touches each window when its own call arrives or changes, never at every other call's event.
TEST(CallManagerWindowsController, ABurstOfCallsTouchesEachWindowOnlyForItsOwnCall)
{
    constexpr int Calls = 20;
    StandInCallServices services;
    Defaults defaults;
    CallManagerWindowsController windows(&defaults.settings);
    const auto call = [](int i, const QString &state) {
        return callRecord(QStringLiteral("c%1").arg(i), state, {{YXPCallKeyCallerNumber, QStringLiteral("030%1").arg(i)}});
    };
    struct Step {
        const char *name;
        QString state; // the state each call takes in turn
        int expected;  // updates of each window after the step
    };
    const QList<Step> steps{{"the calls ring one after the other", YXPCallStateRinging, 1},
                            {"each is answered in turn", YXPCallStateConnected, 2}};
    const auto each = [](int updates) {
        QList<int> counts;
        for (int i = 0; i < Calls; ++i)
            counts.append(updates);
        return counts;
    };
    QList<CallRecord> list;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        for (int i = 0; i < Calls; ++i) {
            if (i < list.size())
                list[i] = call(i, step.state);
            else
                list.append(call(i, step.state));
            services.calls.post(list);
        }
        // The windows open one per turn of the event loop.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
        ASSERT_EQ(windows.windowControllers().size(), Calls);
        EXPECT_EQ(windows.windowUpdateCounts(), each(step.expected));
    }
    // The same list again changes no window.
    services.calls.post(list);
    EXPECT_EQ(windows.windowUpdateCounts(), each(2));
}

// The windows of calls that arrive together open after the change, one at a time in position order, each with the
// call its position has when its turn comes: a call that ended meanwhile gets no window, a call the user closed
// meanwhile none again, and no call shows twice.
TEST(CallManagerWindowsController, WindowsOpenAfterTheChangeInOrderWithTheCallsOfTheirTurn)
{
    const auto ringing = [](const QString &id) {
        return callRecord(id, YXPCallStateRinging, {{YXPCallKeyCallerNumber, QStringLiteral("030") + id}});
    };
    const auto ended = [](const QString &id) {
        return callRecord(id, YXPCallStateHangup, {{YXPCallKeyCallerNumber, QStringLiteral("030") + id}});
    };
    struct Case {
        const char *name;
        QList<CallRecord> first; // posted at once
        QList<CallRecord> then;  // posted before any window opened
        QStringList shown;       // the calls shown at last, in window order
    };
    const QList<Case> cases{
        {"three ring", {ringing("a"), ringing("b"), ringing("c")}, {}, {"a", "b", "c"}},
        {"the middle one ends first",
         {ringing("a"), ringing("b"), ringing("c")},
         {ringing("a"), ended("b"), ringing("c")},
         {"a", "c"}},
        {"all end first", {ringing("a"), ringing("b")}, {ended("a"), ended("b")}, {}},
        {"a fourth comes", {ringing("a"), ringing("b")}, {ringing("a"), ringing("b"), ringing("d")}, {"a", "b", "d"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        StandInCallServices services;
        Defaults defaults;
        CallManagerWindowsController windows(&defaults.settings);
        // Every window that goes on screen, and the call it shows then.
        struct Shows : QObject {
            CallManagerWindowsController *pool = nullptr;
            QStringList calls;
            QList<QObject *> windows;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() != QEvent::Show || !qobject_cast<TVXCallManagerPanel *>(watched))
                    return false;
                windows.append(watched);
                for (TVXCallManagerWindowController *controller : pool->windowControllers())
                    if (controller->window() == watched)
                        calls.append(controller->call() ? CallProtocol(*controller->call()).id() : QStringLiteral("-"));
                return false;
            }
        } shows;
        shows.pool = &windows;
        qApp->installEventFilter(&shows);
        services.calls.post(test.first);
        if (!test.then.isEmpty())
            services.calls.post(test.then);
        // Nothing opens within the change itself.
        EXPECT_TRUE(shows.calls.isEmpty());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
        qApp->removeEventFilter(&shows);
        EXPECT_EQ(shows.calls, test.shown);
        QList<QObject *> inOrder;
        for (int i = 0; i < test.shown.size() && i < windows.windowControllers().size(); ++i)
            inOrder.append(windows.windowControllers().at(i)->window());
        EXPECT_EQ(shows.windows, inOrder);
        EXPECT_EQ(windows.windowControllers().size(), test.shown.size());
        EXPECT_TRUE(inOneColumn(windows.windowControllers()));
    }

    // The user closes an ended call's window while the windows of new calls wait: it stays closed.
    StandInCallServices services;
    Defaults defaults;
    defaults.settings.setValue(SettingsKeys::CloseCallManagerOnHangup, false);
    CallManagerWindowsController windows(&defaults.settings);
    services.calls.post({ringing("a")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    services.calls.post({ended("a")});
    services.calls.post({ended("a"), ringing("b"), ringing("c")});
    windows.windowControllers().at(0)->window()->close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    EXPECT_FALSE(windows.windowControllers().at(0)->window()->isVisible());
    services.calls.post(services.calls.list);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    QStringList shown;
    for (TVXCallManagerWindowController *controller : windows.windowControllers())
        if (controller->window()->isVisible())
            shown.append(CallProtocol(*controller->call()).id());
    EXPECT_EQ(shown, (QStringList{"b", "c"}));
}

TEST(CallManagerWindowsController, AConsultationSharesItsMainCallsWindow)
{
    StandInCallServices services;
    Defaults defaults;
    CallManagerWindowsController windows(&defaults.settings);
    services.calls.post(
        {callRecord(QStringLiteral("a"), YXPCallStateParked, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("b")}}),
         callRecord(QStringLiteral("b"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("a")}})});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    ASSERT_EQ(windows.windowControllers().size(), 1);
    CallViewController *content = windows.windowControllers().at(0)->contentViewController();
    EXPECT_EQ(content->callEggsViewController()->childViewControllers().size(), 3);
}

// A window whose tiles or tab change takes its new size at once, before it is painted again: a consultation handed
// over (the held call ends while its consultation stays a moment), a tab opened and closed. Laid out a step at a
// time, it would show a frame at its old size with its content spread over it, the gaps black on a desktop without
// a compositor.
TEST(CallManagerWindowsController, AWindowTakesItsNewSizeBeforeItIsPaintedAgain)
{
    StandInCallServices services;
    Defaults defaults;
    CallManagerWindowsController windows(&defaults.settings);
    const auto consulting = [](const QString &id, const QString &state, const QString &other) {
        return callRecord(id, state, {{YXPCallKeyReferenceOfConsultation, other}});
    };
    const CallRecord consultation = consulting(QStringLiteral("b"), YXPCallStateConsult, QStringLiteral("a"));
    services.calls.post({consulting(QStringLiteral("a"), YXPCallStateParked, QStringLiteral("b")), consultation});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    TVXCallManagerPanel *window = windows.windowControllers().at(0)->window();
    ASSERT_TRUE(TestSupport::drainMainQueue());
    const int consulted = window->height();

    // No event is handled between the change and each look.
    services.calls.post({consulting(QStringLiteral("a"), YXPCallStateHangup, QStringLiteral("b")), consultation});
    EXPECT_EQ(window->height(), consulted - CallEggView::Height);
    const int alone = window->height();
    CallTabsViewModel *tabs = windows.callViewModels().at(0)->callEggsViewModel()->callTabsViewModel();
    tabs->toggle(CallTabsViewModel::SelectedTab::Extras);
    EXPECT_GT(window->height(), alone);
    tabs->closeTab();
    EXPECT_EQ(window->height(), alone);
    EXPECT_EQ(window->contentView()->geometry(), window->rect());
}

// Windows are made ahead while nothing happens; the first call takes one, and the pool makes another. A window that
// showed a consultation with a tab open, emptied when its calls went, shows the next call as a window made for it
// does: its title and tiles, and no tab of the last call.
TEST(CallManagerWindowsController, APooledWindowShowsTheNextCallWithNothingOfTheLastOne)
{
    StandInCallServices services;
    Defaults defaults;
    CallManagerWindowsController windows(&defaults.settings);
    const int spares = CallManagerWindowsController::SpareWindows;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows.spareWindowCount() == spares; }));
    EXPECT_TRUE(windows.windowControllers().isEmpty());

    services.calls.post(
        {callRecord(QStringLiteral("a"), YXPCallStateConnected,
                    {{YXPCallKeyCallerNumber, QStringLiteral("030111")},
                     {YXPCallKeyCallerName, QStringLiteral("Ada Stone")},
                     {YXPCallKeyReferenceOfConsultation, QStringLiteral("b")}}),
         callRecord(QStringLiteral("b"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("a")}})});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    ASSERT_EQ(windows.windowControllers().size(), 1);
    EXPECT_EQ(windows.spareWindowCount(), spares - 1);
    TVXCallManagerWindowController *pooled = windows.windowControllers().at(0);
    CallViewController *content = pooled->contentViewController();
    EXPECT_EQ(content->callEggsViewController()->childViewControllers().size(), 3);
    windows.callViewModels().at(0)->callEggsViewModel()->callTabsViewModel()->toggle(CallTabsViewModel::SelectedTab::Extras);
    CallTabsViewController *tabs = content->callEggsViewController()->tabsViewController();
    ASSERT_TRUE(tabs->tabsBackgroundView()->isVisible());
    // The pool makes up for the window taken.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows.spareWindowCount() == spares; }));

    services.calls.post({});
    EXPECT_FALSE(pooled->window()->isVisible());
    EXPECT_FALSE(pooled->call());

    const CallRecord next =
        callRecord(QStringLiteral("c"), YXPCallStateRinging,
                   {{YXPCallKeyCallerNumber, QStringLiteral("030222")}, {YXPCallKeyCallerName, QStringLiteral("Ben Ortiz")}});
    services.calls.post({next});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !windows.isOpeningWindows(); }));
    ASSERT_EQ(windows.windowControllers().size(), 1);
    ASSERT_EQ(windows.windowControllers().at(0), pooled);
    ASSERT_TRUE(pooled->window()->isVisible());
    ASSERT_TRUE(pooled->call());
    EXPECT_EQ(CallProtocol(*pooled->call()).id(), QStringLiteral("c"));

    OneCallWindow fresh(next);
    CallViewController *made = fresh.controller.contentViewController();
    EXPECT_EQ(content->titleBarViewController()->descriptionLabel()->text(),
              made->titleBarViewController()->descriptionLabel()->text());
    EXPECT_FALSE(content->titleBarViewController()->descriptionLabel()->text().isEmpty());
    CallEggsViewController *eggs = content->callEggsViewController();
    CallEggsViewController *madeEggs = made->callEggsViewController();
    EXPECT_EQ(eggs->childViewControllers().size(), madeEggs->childViewControllers().size());
    EXPECT_EQ(eggs->primaryCallEggViewController()->remoteNameLabel()->text(), QStringLiteral("Ben Ortiz"));
    EXPECT_EQ(eggs->primaryCallEggViewController()->remoteNameLabel()->text(),
              madeEggs->primaryCallEggViewController()->remoteNameLabel()->text());
    EXPECT_EQ(eggs->primaryCallEggViewController()->remoteNumberLabel()->text(),
              madeEggs->primaryCallEggViewController()->remoteNumberLabel()->text());
    EXPECT_FALSE(tabs->tabsBackgroundView()->isVisible());
    for (int i = 0; i < CallTabsViewModel::ButtonCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tabs->button(i)->text(), madeEggs->tabsViewController()->button(i)->text());
        EXPECT_EQ(tabs->button(i)->isEnabled(), madeEggs->tabsViewController()->button(i)->isEnabled());
        EXPECT_EQ(tabs->button(i)->isChecked(), madeEggs->tabsViewController()->button(i)->isChecked());
    }
    EXPECT_EQ(pooled->window()->size(), fresh.controller.window()->size());
}

TEST(CallManagerWindow, TheCloseButtonShowsOverAnEndedCallsWindowAndClosesIt)
{
    OneCallWindow one(callRecord(QStringLiteral("c1"), YXPCallStateConnected));
    struct Closed : TVXCallManagerWindowControllerDelegate {
        QList<std::optional<QString>> ids;
        void callManagerWillClose(const std::optional<QString> &id) override { ids.append(id); }
    } delegate;
    one.controller.setDelegate(&delegate);
    TVXCallManagerPanel *window = one.controller.window();
    window->move(100, 100);
    QCursor::setPos(window->geometry().center());
    // While the call lasts, the pointer over the window shows nothing.
    window->mouseMoved();
    EXPECT_FALSE(window->hasCloseButtonWindow());

    // The call ends under a resting pointer: its next move over a tile shows the button.
    one.model.setCall(callRecord(QStringLiteral("c1"), YXPCallStateHangup));
    EXPECT_FALSE(window->hasCloseButtonWindow());
    QWidget *tile = one.controller.contentViewController()->callEggsViewController()->primaryCallEggViewController();
    QTest::mouseMove(tile, tile->rect().center() + QPoint(1, 1));
    ASSERT_TRUE(window->hasCloseButtonWindow());
    TVXCloseButtonWindow *close = window->closeButtonWindow();
    EXPECT_TRUE(close->isVisible());
    // Centred on the window's top left corner.
    EXPECT_EQ(close->pos(), window->geometry().topLeft() - QPoint(17, 17));
    EXPECT_EQ(close->size(), QSize(34, 34));
    // Round also where the desktop has no transparency.
    EXPECT_TRUE(close->mask().contains(QPoint(17, 17)));
    EXPECT_FALSE(close->mask().contains(QPoint(2, 2)));

    // The pointer leaves for another place: the button goes.
    QCursor::setPos(QPoint(5, 5));
    window->mouseMoved();
    EXPECT_FALSE(close->isVisible());

    QCursor::setPos(window->geometry().center());
    window->mouseMoved();
    QTest::mouseClick(close->button(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(close->isVisible());
    EXPECT_EQ(delegate.ids, (QList<std::optional<QString>>{QStringLiteral("c1")}));
}

// A call window moves by a drag on its background: a click starts no move and leaves nothing on the pointer.
TEST(CallManagerPanel, AClickOnTheBackgroundStartsNoMoveADragDoes)
{
    TVXCallManagerPanel window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    int systemMoves = 0;
    window.windowDrag().setSystemMove([&] { return ++systemMoves, false; });
    const auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, window.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    };
    const QPoint start = window.pos();
    send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {20, 20}, Qt::NoButton);
    send(QEvent::MouseMove, {80, 60}, Qt::NoButton);
    EXPECT_EQ(systemMoves, 0);
    EXPECT_EQ(window.pos(), start);

    send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
    send(QEvent::MouseMove, {80, 60}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {80, 60}, Qt::NoButton);
    send(QEvent::MouseMove, {120, 90}, Qt::NoButton);
    EXPECT_EQ(systemMoves, 1);
    EXPECT_EQ(window.pos(), start + QPoint(60, 40)); // no window manager: it followed the drag, and stopped
}
