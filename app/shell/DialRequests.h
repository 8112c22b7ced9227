#pragma once

#include "ShellServices.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class ClientContext;
class RecentCalls;
class TVXCallWindowController;

// What asks the dial window to dial, and the dial window itself: tel:/callto: links (an immediate one is
// confirmed first) become dialRequested(); the dial window, made at the end of the launch or by the first link
// before it, shows them, and records what it dials in the recent calls. Its
// dial field is the function keys' dial view (registered in the context unless a module did). The program's
// subsystems hand it their links through the context's DialLinks while it lives.
//
// Lives on the main thread.
class DialRequests : public QObject {
    Q_OBJECT
public:
    // The modal question of the shell: answers the chosen button's index.
    using Question = std::function<int(const QString &title, const QString &text, const QStringList &buttons)>;

    DialRequests(ClientContext &context, RecentCalls *recentCalls, Question ask, QObject *parent = nullptr);
    ~DialRequests() override;

    // Makes the dial window (once).
    void setupCallWindowController();
    TVXCallWindowController *callWindowController() const { return m_callWindowController.get(); }

    // A link's number; an immediate one is confirmed first and shown without dialling when declined.
    void dial(const QString &number, bool immediate);
    // Calls the desktop's selected text at once on the primary phone, as outside text (the menu's Dial Selected Text).
    void dialSelectedText();
    // The dial window, once made, shows number (and dials it when immediate), or shows itself.
    void showNumber(const QString &number, bool immediate);
    void showWindow();

signals:
    void dialRequested(const QString &number, bool immediate);

private:
    ClientContext &m_context;
    RecentCalls *m_recentCalls;
    Question m_ask;
    std::unique_ptr<TVXCallWindowController> m_callWindowController;
    DialLinks m_links;
};
