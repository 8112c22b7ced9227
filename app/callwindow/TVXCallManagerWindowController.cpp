/*
 * Decides where one call window goes on the screen and answers its panel about closing, typed keys
 * and hanging up. The call is not stored here: call(), keyDown() and hangup() look it up through
 * the panel's content on each use, so they follow whatever content is set at that moment.
 * showWindow() places a hidden window by way of place(), which gathers the frames of the other
 * visible call panels, and placeAmong(), which adds the screen and the areas to keep clear before
 * placement() works out the corner.
 */
#include "TVXCallManagerWindowController.h"

#include "CallEggViewController.h"
#include "CallEggsViewController.h"
#include "CallViewController.h"
#include "CallViewModel.h"
#include "CallWindowSettingsKeys.h"
#include "ConferenceCallEggViewController.h"
#include "ConferenceCallEggViewModel.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXThemeWindow.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

TVXCallManagerWindowController::TVXCallManagerWindowController(Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_window(std::make_unique<TVXCallManagerPanel>())
{
    m_window->setDelegate(this);
    // The level follows the setting from the start.
    connect(this->settings(), &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(CallWindowSettingsKeys::CallManagerStayOnTop))
            applyStayOnTop();
    });
    applyStayOnTop();
}

TVXCallManagerWindowController::~TVXCallManagerWindowController()
{
    // m_window is destroyed after this body has run, so the panel lets go of its delegate first;
    // an event during its destruction would otherwise call into a controller that is already half
    // gone.
    m_window->setDelegate(nullptr);
}

Settings *TVXCallManagerWindowController::settings() const
{
    return m_settings ? m_settings : ServiceRegistry::userDefaults();
}

CallViewController *TVXCallManagerWindowController::contentViewController() const
{
    // The cast gives null both for an empty panel and for content of another class, so callers
    // test the result before using it.
    return qobject_cast<CallViewController *>(m_window->contentView());
}

void TVXCallManagerWindowController::setContentViewController(QWidget *controller)
{
    m_window->setContentView(controller);
}

std::optional<CallRecord> TVXCallManagerWindowController::call() const
{
    CallViewController *content = contentViewController();
    if (!content || !content->viewModel())
        return std::nullopt;
    return content->viewModel()->call();
}

void TVXCallManagerWindowController::applyStayOnTop()
{
    m_window->setStayOnTop(settings()->boolForKey(CallWindowSettingsKeys::CallManagerStayOnTop));
}

void TVXCallManagerWindowController::showWindow()
{
    // A window already on screen keeps its position, which the user may have chosen by dragging.
    // The size has to be settled before place(), because the left edge is worked out from the
    // width.
    if (!m_window->isVisible()) {
        m_window->adjustSize();
        place();
    }
    m_window->show();
    m_window->raise();
}

void TVXCallManagerWindowController::orderOut()
{
    m_window->hide();
}

void TVXCallManagerWindowController::close()
{
    m_window->close();
}

// For a usable area of 1000 × 800 at the origin and a window of 300 × 200, the first try is (680,
// 20). Windows already in that column push it to y = 225 and then 430; the next try, 635, would
// end below 800, so the window goes to the top of the next column at x = 680 - 300 - 5 = 375.
QPoint TVXCallManagerWindowController::placement(const QRect &visibleFrame, const QSize &size, const QList<QRect> &otherWindows,
                                                 const QList<QRect> &keepClear)
{
    const QPoint topRight(visibleFrame.x() + visibleFrame.width() - size.width() - 20, visibleFrame.y() + 20);
    // The areas to keep clear come first, so a frame that overlaps both kinds is moved relative to
    // them before any call window is considered.
    const QList<QRect> taken = keepClear + otherWindows;
    QRect frame(topRight, size);
    // Each step moves the window down or to the left; the count only guards against a screen full of windows.
    for (int step = 0; step < 10000; ++step) {
        const auto hit = std::find_if(taken.cbegin(), taken.cend(), [&](const QRect &other) { return other.intersects(frame); });
        if (hit == taken.cend())
            break;
        QRect below = frame;
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1 before the gap
        // of 5: a window at y = 20 and 200 high has its bottom at 219, and the next one starts at
        // 225.
        below.moveTop(hit->bottom() + 1 + 5);
        if (visibleFrame.contains(below)) {
            frame = below;
        } else {
            frame.moveTopLeft(QPoint(hit->x() - size.width() - 5, topRight.y()));
        }
    }
    return frame.topLeft();
}

void TVXCallManagerWindowController::place()
{
    QList<QRect> others;
    // The window itself is left out, or it would dodge its own old frame; hidden panels take up no
    // room.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget != m_window.get() && qobject_cast<TVXCallManagerPanel *>(widget) && widget->isVisible())
            others.append(widget->frameGeometry());
    placeAmong(others);
}

void TVXCallManagerWindowController::placeAmong(const QList<QRect> &otherWindows)
{
    const QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A click meant for the bar's buttons must not land on a call window that has just come up over them.
    const QList<QRect> keepClear = TVXThemeWindow::framesToKeepClear(m_window.get());
    // availableGeometry() is in desktop coordinates, and placement() adds its origin, so a second
    // monitor that starts at x = 1920 works like the first.
    m_window->move(placement(screen->availableGeometry(), m_window->size(), otherWindows, keepClear));
}

bool TVXCallManagerWindowController::windowShouldClose()
{
    // A window without a call (emptied by the pool) has no ended call to close for.
    const std::optional<CallRecord> record = call();
    return record && CallProtocol(*record).state() == YXPCallStateHangup;
}

void TVXCallManagerWindowController::windowWillClose()
{
    if (!m_delegate)
        return;
    // The ID is read from the content, so the content must still be in the panel when the panel
    // announces its closing.
    const std::optional<CallRecord> record = call();
    m_delegate->callManagerWillClose(record ? std::optional<QString>(CallProtocol(*record).id()) : std::nullopt);
}

// True means the tone was taken; a window without a call model, or text the model does not play,
// gives false and the key is passed on. Shift is not filtered out, so a * or # typed with it still
// counts.
bool TVXCallManagerWindowController::keyDown(QKeyEvent *event)
{
    // Held keys and shortcuts are not tones.
    if (event->isAutoRepeat() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    CallViewController *content = contentViewController();
    return content && content->viewModel() && content->viewModel()->playDTMFWithCharacters(event->text());
}

bool TVXCallManagerWindowController::hangup()
{
    CallViewController *content = contentViewController();
    if (!content || !content->viewModel())
        return false;
    CallEggsViewController *eggs = content->callEggsViewController();
    const QList<QWidget *> children = eggs->childViewControllers();
    // Being among the children decides which tile is asked, as the primary tile can exist without
    // being one. A tile without a model is passed over, and the conference tile is tried next.
    if (children.contains(eggs->primaryCallEggViewController()) && eggs->primaryCallEggViewController()->viewModel()) {
        eggs->primaryCallEggViewController()->hangup();
        return true;
    }
    ConferenceCallEggViewController *conference = eggs->conferenceCallEggViewController();
    if (conference && children.contains(conference) && conference->viewModel()) {
        // The room's administrator ends the conference; a member leaves it.
        if (conference->viewModel()->isAdmin())
            conference->hangup();
        else
            conference->leave();
        return true;
    }
    return false;
}
