#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QMenu;

// What the shell offers the subsystems through the program's context (ClientContext), by type. The shell sets them
// at launch and tests set their own; where none is set a caller does without (the desktop's plain effects, no
// recent calls).

// The desktop's effects: the alert beep, opening a URL with the desktop's handler (failed() when nothing took it, as
// TVXDesktopOpener::Opener). An effect not set is the desktop's own.
struct DesktopEffects {
    std::function<void()> beep;
    std::function<void(const QUrl &url, std::function<void()> failed)> openURL;
};

// The program's own handling of tel: and callto: links, as a link from the desktop gets it: its number shown in the
// dial window (an immediate one confirmed first). open() answers false when the text is no such link or holds no
// number.
struct DialLinks {
    std::function<bool(const QString &url)> open;
};

// The numbers dialled in this session, as the dial fields use them.
class RecentCallsProtocol {
public:
    virtual ~RecentCallsProtocol() = default;
    virtual void addRecentCallEntryWithNumber(const QString &number, const QString &name) = 0;
    // The recent-calls menu, newest first (each time it opens).
    virtual void fillRecentCallsMenu(QMenu *menu) = 0;
};

// The user's phones, as the quick access bar's primary-phone menu offers them.
class PrimaryPhoneMenuProtocol {
public:
    virtual ~PrimaryPhoneMenuProtocol() = default;
    // The user's phones, the primary one checked (each time it opens).
    virtual void fillPrimaryPhoneMenu(QMenu *menu) = 0;
};

// The user's phones from another source than the connection manager's login data (tests).
struct UserPhones {
    std::function<QStringList()> phones;
};

// Setting the user's chat presence ("available", "away", ...): the chat's.
class ChatPresenceProtocol {
public:
    virtual ~ChatPresenceProtocol() = default;
    virtual void setChatPresence(const QString &presence) = 0;
};
