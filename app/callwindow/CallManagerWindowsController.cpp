/*
 * Opens, refreshes, places and hides the call windows as the call lists change. A notification
 * runs callsDidChange, which filters the calls by the settings, then setCalls, which hands them to
 * view models by position, then updateWindowControllers, which refreshes open windows and hides
 * surplus ones. Windows still to open are left to openNextWindow, driven by a zero timer so that
 * event handling goes on between them; spares are built ahead on a timer of their own. The
 * position ties call, view model and window together, so these lists must keep the same order.
 */
#include "CallManagerWindowsController.h"

#include "CCBSCallController.h"
#include "CallConstants.h"
#include "CallControllerProtocol.h"
#include "CallViewController.h"
#include "CallViewModel.h"
#include "CallWindowSettingsKeys.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "YXPConstants.h"

#include <QEvent>
#include <utility>

CallManagerWindowsController::CallManagerWindowsController(Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    // An interval of zero fires once the event loop has handled what is pending, which gives each
    // step of opening a window its own turn.
    m_openTimer.setSingleShot(true);
    m_openTimer.setInterval(0);
    connect(&m_openTimer, &QTimer::timeout, this, &CallManagerWindowsController::openNextWindow);
    m_spareTimer.setSingleShot(true);
    m_spareTimer.setInterval(SpareDelayMs);
    connect(&m_spareTimer, &QTimer::timeout, this, &CallManagerWindowsController::makeSpareWindow);
    m_spareTimer.start();
    // Either list's change applies the rules again; nothing is shown before the first change.
    NotificationCenter *center = NotificationCenter::defaultCenter();
    m_callsObserver =
        center->addObserver(this, CallControllerCallsDidChangeNotification, [this](const Notification &) { callsDidChange(); });
    m_ccbsCallsObserver = center->addObserver(this, CCBSCallControllerCCBSCallsDidChangeNotification,
                                              [this](const Notification &) { callsDidChange(); });
}

CallManagerWindowsController::~CallManagerWindowsController()
{
    NotificationCenter::defaultCenter()->removeObserver(m_callsObserver);
    NotificationCenter::defaultCenter()->removeObserver(m_ccbsCallsObserver);
    // Emptied first: a window going away is not placed around.
    qDeleteAll(std::exchange(m_windowControllers, {}));
    qDeleteAll(std::exchange(m_spareWindows, {}));
}

Settings *CallManagerWindowsController::settings() const
{
    return m_settings ? m_settings : ServiceRegistry::userDefaults();
}

CallManagerWindowsController::Rules CallManagerWindowsController::rules() const
{
    // Read at each change of the calls, so a changed setting takes effect with the next one. The
    // values must stay in the order of the Rules members.
    Settings *defaults = settings();
    return {defaults->boolForKey(CallWindowSettingsKeys::OpenCallManagerForIncomingCall),
            defaults->boolForKey(CallWindowSettingsKeys::OpenCallManagerForOutgoingCall),
            defaults->boolForKey(CallWindowSettingsKeys::CloseCallManagerOnHangup),
            defaults->boolForKey(CallWindowSettingsKeys::CloseCallManagerOnMissedCall)};
}

QList<CallRecord> CallManagerWindowsController::callsToShow(const QList<CallRecord> &calls, const Rules &rules,
                                                            const QSet<QString> &closedCalls, const QSet<QString> &missedCalls,
                                                            const std::function<bool(const CallRecord &)> &hasAvailableCCBS)
{
    QList<CallRecord> shown;
    for (const CallRecord &record : calls) {
        const CallProtocol call(record);
        if (closedCalls.contains(call.id()))
            continue;
        if (!rules.openForIncomingCalls && !call.isCaller())
            continue;
        if (!rules.openForOutgoingCalls && call.isCaller())
            continue;
        const bool ended = call.state() == YXPCallStateHangup;
        const bool missed = missedCalls.contains(call.id());
        // The two closing rules split ended calls by whether they were missed. With closeOnHangup
        // alone, a call that was not missed goes when it ends, unless its CCBS booking is
        // available, and a missed one stays.
        if (rules.closeOnHangup && ended && !missed && !hasAvailableCCBS(record))
            continue;
        if (rules.closeOnMissedCall && ended && missed)
            continue;
        // A consultation call listed after the call it consults shares its window.
        const QString consulted = call.referenceOfConsultation();
        // Only calls already accepted are searched. With B consulting A, the list A, B gives one
        // window and B, A gives two; if A was filtered out, B gets a window of its own.
        if (!consulted.isEmpty() && std::any_of(shown.cbegin(), shown.cend(),
                                                [&](const CallRecord &other) { return CallProtocol(other).id() == consulted; }))
            continue;
        shown.append(record);
    }
    return shown;
}

void CallManagerWindowsController::callsDidChange()
{
    // Spare windows wait for a quiet moment.
    if (m_spareTimer.isActive())
        m_spareTimer.start();
    CallControllerProtocol *calls = ServiceRegistry::callController();
    if (!calls)
        return;
    CCBSCallControllerProtocol *bookings = ServiceRegistry::ccbsCallController();
    const auto hasAvailableCCBS = [bookings](const CallRecord &call) {
        const std::optional<QVariantMap> booking = bookings ? bookings->ccbsCall(call) : std::nullopt;
        return booking && CCBSCallProtocol(*booking).ccbsCallState() == YXPCCBSCallStateAvailable;
    };
    const QList<CallRecord> all = calls->calls();
    // The unfiltered list goes along because a consulting call without a window of its own still
    // counts as a change of the one it shares.
    setCalls(callsToShow(all, rules(), m_closedCalls, calls->missedCalls(), hasAvailableCCBS), all);
}

// View models are matched by position, not by call. Every model follows its call; a window counts as changed when
// its call or a call consulting it changed.
void CallManagerWindowsController::setCalls(const QList<CallRecord> &calls, const QList<CallRecord> &all)
{
    QList<CallViewModel *> viewModels;
    QList<QVariantList> shownCalls;
    QSet<int> changed;
    for (int i = 0; i < calls.size(); ++i) {
        const QString id = CallProtocol(calls.at(i)).id();
        // The call and those consulting it, compared as whole records. If B consults A and only B
        // changes, the list A, B differs from the stored one and A's window counts as changed.
        QVariantList shown{calls.at(i)};
        for (const CallRecord &other : all)
            if (CallProtocol(other).referenceOfConsultation() == id && CallProtocol(other).id() != id)
                shown.append(other);
        if (i >= m_shownCalls.size() || m_shownCalls.at(i) != shown)
            changed.insert(i);
        shownCalls.append(shown);
        // When A drops out of A, B, C, model 0 takes B and model 1 takes C, both count as changed,
        // and model 2 goes.
        if (i < m_callViewModels.size()) {
            m_callViewModels.at(i)->setCall(calls.at(i));
            viewModels.append(m_callViewModels.at(i));
        } else {
            viewModels.append(new CallViewModel(calls.at(i), this));
        }
    }
    m_shownCalls = shownCalls;
    // Deleted later, as a window may still show the model until updateWindowControllers detaches
    // it.
    for (int i = calls.size(); i < m_callViewModels.size(); ++i)
        m_callViewModels.at(i)->deleteLater();
    m_callViewModels = viewModels;
    updateWindowControllers(changed);
}

bool CallManagerWindowsController::waitsToOpen(int i) const
{
    if (i >= m_callViewModels.size())
        return false;
    if (i >= m_windowControllers.size())
        return true;
    // A window the user closed meanwhile stays closed: the next change drops its call.
    return !m_windowControllers.at(i)->window()->isVisible() &&
           !m_closedCalls.contains(CallProtocol(m_callViewModels.at(i)->call()).id());
}

void CallManagerWindowsController::updateWindowControllers(const QSet<int> &changed)
{
    bool toOpen = false;
    for (int i = 0; i < m_callViewModels.size(); ++i) {
        // A window not shown opens in its turn, with the call its position has then.
        if (waitsToOpen(i)) {
            toOpen = true;
            continue;
        }
        // The index is valid: a position without a window was waiting and was skipped above. A
        // hidden window that gets here belongs to a call the user closed.
        TVXCallManagerWindowController *controller = m_windowControllers.at(i);
        CallViewController *content = controller->contentViewController();
        // A shown window whose call stays as it was is left alone.
        if (!controller->window()->isVisible() ||
            (!changed.contains(i) && (!content || content->viewModel() == m_callViewModels.at(i))))
            continue;
        showWindow(i);
    }
    // Surplus windows are emptied and hidden but stay in the list for the next call at their
    // position. Those already hidden and empty are skipped.
    for (int i = m_callViewModels.size(); i < m_windowControllers.size(); ++i) {
        TVXCallManagerWindowController *controller = m_windowControllers.at(i);
        if (!controller->window()->isVisible() &&
            !(controller->contentViewController() && controller->contentViewController()->viewModel()))
            continue;
        controller->orderOut();
        if (CallViewController *content = controller->contentViewController())
            content->setViewModel(nullptr);
        controller->close();
        TVX_LOG_DEBUG("Call manager window {} is hidden", i);
    }
    if (toOpen && !m_openTimer.isActive())
        m_openTimer.start();
}

void CallManagerWindowsController::openNextWindow()
{
    int i = 0;
    while (i < m_callViewModels.size() && !waitsToOpen(i))
        ++i;
    if (i == m_callViewModels.size())
        return;
    // The search stops at the first missing window, so i is at most the list's size and a new
    // window lands at its own position. With three calls, no windows yet and one spare, the first
    // turn shows the spare and each remaining window takes two turns, five in all.
    if (i == m_windowControllers.size()) {
        const bool spare = !m_spareWindows.isEmpty();
        m_windowControllers.append(spare ? m_spareWindows.takeFirst() : makeWindowController());
        m_windowUpdateCounts.append(0);
        if (!m_spareTimer.isActive())
            m_spareTimer.start();
        // A new window is made in one turn and shown in the next: neither holds the main thread for long. A spare
        // one is shown at once.
        if (!spare) {
            m_openTimer.start();
            return;
        }
    }
    showWindow(i);
    // A window opened again may have found its old place taken by one moved up meanwhile.
    placeWindowsFrom(i);
    for (++i; i < m_callViewModels.size(); ++i) {
        if (waitsToOpen(i)) {
            m_openTimer.start();
            return;
        }
    }
}

TVXCallManagerWindowController *CallManagerWindowsController::makeWindowController()
{
    auto *controller = new TVXCallManagerWindowController(m_settings);
    controller->setDelegate(this);
    controller->setContentViewController(new CallViewController);
    // Lets eventFilter move the later windows when this one resizes or hides. A spare is not in
    // m_windowControllers and is passed over until it is taken.
    controller->window()->installEventFilter(this);
    // Its desktop window too, the dearest part of a new window.
    controller->window()->winId();
    return controller;
}

void CallManagerWindowsController::makeSpareWindow()
{
    if (m_spareWindows.size() >= SpareWindows)
        return;
    // Never in a burst's turns: the windows waiting to open come first.
    if (m_openTimer.isActive()) {
        m_spareTimer.start();
        return;
    }
    m_spareWindows.append(makeWindowController());
    if (m_spareWindows.size() < SpareWindows)
        m_spareTimer.start();
}

void CallManagerWindowsController::showWindow(int i)
{
    TVXCallManagerWindowController *controller = m_windowControllers.at(i);
    // The model comes first, so that adjustSize measures the content of this call.
    if (CallViewController *content = controller->contentViewController())
        content->setViewModel(m_callViewModels.at(i));
    controller->window()->adjustSize();
    controller->showWindow();
    ++m_windowUpdateCounts[i];
    TVX_LOG_DEBUG("Call manager window {} shows call {}", i, CallProtocol(m_callViewModels.at(i)->call()).id());
}

// Windows before the first one to place stay where they are but still count as occupied. With
// first 2, window 2 is placed around windows 0 and 1, and window 3 around all three. Hidden ones
// take no room.
void CallManagerWindowsController::placeWindowsFrom(int first)
{
    QList<QRect> above;
    for (int i = 0; i < m_windowControllers.size(); ++i) {
        TVXCallManagerPanel *window = m_windowControllers.at(i)->window();
        if (!window->isVisible())
            continue;
        if (i >= first)
            m_windowControllers.at(i)->placeAmong(above);
        // Read after placing, so the next window sees the new position.
        above.append(window->frameGeometry());
    }
}

bool CallManagerWindowsController::eventFilter(QObject *watched, QEvent *event)
{
    // A spontaneous hide comes from the window system, as when minimising, and moves nothing.
    // Otherwise placing starts at the next position, as the window itself stays put. The event is
    // passed on in any case.
    const bool resized = event->type() == QEvent::Resize;
    if ((resized || (event->type() == QEvent::Hide && !event->spontaneous())) && watched->isWidgetType()) {
        const auto at = std::find_if(m_windowControllers.cbegin(), m_windowControllers.cend(),
                                     [&](TVXCallManagerWindowController *c) { return c->window() == watched; });
        if (at != m_windowControllers.cend() && (!resized || (*at)->window()->isVisible()))
            placeWindowsFrom(int(at - m_windowControllers.cbegin()) + 1);
    }
    return QObject::eventFilter(watched, event);
}

void CallManagerWindowsController::callManagerWillClose(const std::optional<QString> &callID)
{
    // Nothing here takes an ID out again, so a closed call stays closed through later changes. The
    // calls are not filtered anew now; until the next change drops the call, waitsToOpen keeps its
    // window from opening.
    if (callID)
        m_closedCalls.insert(*callID);
}
