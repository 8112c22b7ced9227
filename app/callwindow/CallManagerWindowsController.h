#pragma once

#include "CallProtocol.h"
#include "TVXCallManagerWindowController.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

class CallViewModel;
class Settings;

// Which of the user's calls get a call window, and the pool of windows that show them: one window per shown call,
// matched by position (a window shows whatever call takes its place), reused for the life of the process. A
// consultation call shares the window of the call it consults when it comes after it. It follows the call model
// and the CCBS bookings (not the connection: a lost connection ends the calls); a change re-sizes and brings to the
// front only the windows whose call or place changed (a burst of calls touches each window once, not each window at
// every call). A window that is not shown yet, made or shown again, opens later, one window per turn of the event
// loop and in position order, so that a burst of calls never holds the main thread for all its windows at once; it
// opens with whatever call its position has then (a call that ended meanwhile gets none). A window the user closes
// keeps its ended call from ever getting one again. The shown windows keep their column: when one grows, shrinks
// or goes, the ones after it in the pool are placed again. While the program is idle a few windows are made ahead
// (widgets and desktop window, hidden), so that a new position takes a ready window and only binds its model.
//
// Made once by the application at the end of its launch. Main thread only.
class CallManagerWindowsController : public QObject, public TVXCallManagerWindowControllerDelegate {
    Q_OBJECT
public:
    // The four settings of the window rules (CallManagerStayOnTop is each window's).
    struct Rules {
        bool openForIncomingCalls = true;
        bool openForOutgoingCalls = true;
        bool closeOnHangup = true;
        bool closeOnMissedCall = true;
    };

    // settings: the application's when none.
    explicit CallManagerWindowsController(Settings *settings = nullptr, QObject *parent = nullptr);
    ~CallManagerWindowsController() override;

    // The calls that get a window, in order, from the call model's list: closed ones, calls of a direction without
    // windows and ended calls the rules close left out (a missed call, or one whose busy party became available, is
    // kept unless missed calls close), consultation calls folded into the window of a call listed before them.
    static QList<CallRecord> callsToShow(const QList<CallRecord> &calls, const Rules &rules, const QSet<QString> &closedCalls,
                                         const QSet<QString> &missedCalls,
                                         const std::function<bool(const CallRecord &)> &hasAvailableCCBS);
    Rules rules() const;

    QSet<QString> closedCalls() const { return m_closedCalls; }
    // The windows made so far, by position (a position waiting for its window to open may have none yet).
    QList<TVXCallManagerWindowController *> windowControllers() const { return m_windowControllers; }
    // Whether a shown call still waits for its window to open.
    bool isOpeningWindows() const { return m_openTimer.isActive(); }
    QList<CallViewModel *> callViewModels() const { return m_callViewModels; }
    // How often each window of the pool has been re-sized and shown by a change of the calls, by position.
    QList<int> windowUpdateCounts() const { return m_windowUpdateCounts; }
    // The windows made ahead that no position has taken yet.
    int spareWindowCount() const { return int(m_spareWindows.size()); }
    // How many windows are kept made ahead.
    static constexpr int SpareWindows = 2;
    // How long the calls stay unchanged and no window waits to open before the next spare window is made.
    static constexpr int SpareDelayMs = 200;

    // Recomputes the shown calls and brings the windows in line (on every call or CCBS change).
    void callsDidChange();

    void callManagerWillClose(const std::optional<QString> &callID) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // all: the call model's whole list, of which calls are the shown ones.
    void setCalls(const QList<CallRecord> &calls, const QList<CallRecord> &all);
    // changed: the positions whose call is new or another than before.
    void updateWindowControllers(const QSet<int> &changed);
    // Whether position i has a call whose window is not shown yet (neither made nor shown again).
    bool waitsToOpen(int i) const;
    // Opens the first window of the positions whose window is not shown; the next one at the next turn.
    void openNextWindow();
    TVXCallManagerWindowController *makeWindowController();
    // Makes one spare window when nothing waits; the next one at the next idle moment.
    void makeSpareWindow();
    // The window of position i shows its model: re-sized and brought to the front.
    void showWindow(int i);
    // Places the shown windows from position first on again, in order, each below or beside the shown ones before it.
    void placeWindowsFrom(int first);
    Settings *settings() const;

    Settings *m_settings;
    QSet<QString> m_closedCalls;
    quint64 m_callsObserver = 0;
    quint64 m_ccbsCallsObserver = 0;
    QList<TVXCallManagerWindowController *> m_windowControllers;
    QList<CallViewModel *> m_callViewModels;
    QList<int> m_windowUpdateCounts;
    // What each position showed at the last change: its call and the calls consulting it.
    QList<QVariantList> m_shownCalls;
    QTimer m_openTimer;
    QList<TVXCallManagerWindowController *> m_spareWindows;
    QTimer m_spareTimer;
};
