/*
 * Reacts to two sources: call events, which are matched against the stored configurations and may
 * open pages, and settings changes, which update or close windows already open. A page's address
 * is built and checked first, then goes to the web browser or to the window kept under the
 * configuration's ID. The window map owns the windows; showBrowserWindow() fills it,
 * settingsChanged() empties it. The lists are read from the settings each time, so no copy of them
 * can go stale.
 */
#include "TVXBrowserController.h"

#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "Settings.h"
#include "TVXCallInfo.h"
#include "TVXNumberNormaliser.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QRegularExpression>

namespace {

constexpr const char *BookmarksKey = "BrowserBookmarks";
constexpr const char *CallResponseURLsKey = "BrowserCallResponseURLs";

// The closing parenthesis is part of each placeholder, so replacing the short form cannot damage
// the two longer ones that begin with the same letters.
const QString CallerIDPlaceholder = QStringLiteral("$(callerid)");
const QString NationalPlaceholder = QStringLiteral("$(calleridNational)");
const QString CanonicalPlaceholder = QStringLiteral("$(calleridCanonical)");

// A missing or unreadable number counts as 0, which for the call state means never open and for
// the direction means both.
int integer(const QVariantMap &config, const char *key)
{
    bool ok = false;
    const int value = config.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? value : 0;
}

// Only real text is accepted: a number stored as an ID reads as empty, and records() then skips
// that record.
QString text(const QVariantMap &config, const char *key)
{
    const QVariant value = config.value(QString::fromLatin1(key));
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// A value as it goes into an address: every character but the unreserved ones percent-encoded.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

TVXBrowserController::TVXBrowserController(ConnectionManager *manager, Settings *settings, WindowFactory makeWindow,
                                           QObject *parent)
    : QObject(parent), m_manager(manager), m_module(manager ? manager->YXPModule() : nullptr), m_settings(settings),
      m_makeWindow(std::move(makeWindow))
{
    if (m_module)
        m_module->addDelegate(this, DispatchQueue::main());
    if (m_settings)
        connect(m_settings, &Settings::valueChanged, this, &TVXBrowserController::settingsChanged);
}

TVXBrowserController::~TVXBrowserController()
{
    // The pointer is null by now if the module went first; otherwise the module must forget this
    // delegate before it is destroyed.
    if (m_module)
        m_module->removeDelegate(this);
}

QVariantList TVXBrowserController::records(const char *key) const
{
    QVariantList list;
    if (!m_settings)
        return list;
    for (const QVariant &entry : m_settings->arrayForKey(QString::fromLatin1(key))) {
        // Only accepted records count towards the limit, since those skipped below never enter the
        // list.
        if (list.size() == MaxRecords)
            break;
        const QVariantMap record = entry.toMap();
        const QString id = text(record, IDKey);
        if (id.isEmpty() || id.size() > MaxStringLength)
            continue;
        list.append(record);
    }
    return list;
}

void TVXBrowserController::receiveCallState(const QVariantMap &call)
{
    const bool isCaller = TVXCallInfoIsCaller(call);
    const QString state = call.value(YXPCallKeyState).toString();
    const QString remote = TVXCallInfoRemoteNumber(call);
    for (const QVariant &entry : records(CallResponseURLsKey)) {
        const QVariantMap config = entry.toMap();
        if (shouldOpenBrowserForConfig(config, state, isCaller, remote))
            openPage(config, remote, false);
    }
}

bool TVXBrowserController::shouldOpenBrowserForConfig(const QVariantMap &config, const QString &callState, bool isCaller,
                                                      const QString &callerID)
{
    // State 0 switches the configuration off, 1 to 3 ask for ringing, connected or ended calls,
    // and any other number lets every state pass.
    switch (integer(config, CallStateKey)) {
    case 0:
        return false;
    case 1:
        if (callState != YXPCallStateRinging && callState != YXPCallStateRingback)
            return false;
        break;
    case 2:
        if (callState != YXPCallStateConnected && callState != YXPCallStateConferenceActive)
            return false;
        break;
    case 3:
        if (callState != YXPCallStateHangup)
            return false;
        break;
    default:
        break;
    }
    // 2 wants calls where isCaller is true, 1 those where it is false; other values accept both.
    switch (integer(config, CallDirectionKey)) {
    case 2:
        if (!isCaller)
            return false;
        break;
    case 1:
        if (isCaller)
            return false;
        break;
    default:
        break;
    }
    const QString filter = text(config, CallerIDFilterKey);
    // Without a filter even a call with no number passes. Any filter, "*" included, needs a
    // number.
    if (filter.isEmpty())
        return true;
    return !callerID.isEmpty() && callerIDMatches(filter, callerID);
}

bool TVXBrowserController::callerIDMatches(const QString &filter, const QString &number)
{
    if (filter.size() > MaxStringLength || number.size() > MaxStringLength)
        return false;
    // Iterative wildcard match with one backtrack point: linear in practice, never exponential.
    int f = 0, n = 0, star = -1, resume = 0;
    // On a mismatch the last star takes one more character and matching resumes behind it. With
    // "0*5" and "0515", the star first takes nothing and "5" matches, but "15" is left over; the
    // star then grows to "51" and the last "5" completes the match.
    while (n < number.size()) {
        // A star in the filter is kept out of the literal comparison, so a "*" within the number
        // cannot use it up as a plain character.
        if (f < filter.size() &&
            (filter.at(f) == QLatin1Char('?') || (filter.at(f) != QLatin1Char('*') && filter.at(f) == number.at(n)))) {
            ++f;
            ++n;
        } else if (f < filter.size() && filter.at(f) == QLatin1Char('*')) {
            star = f++;
            resume = n;
        } else if (star >= 0) {
            f = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run: "030*" accepts "030".
    while (f < filter.size() && filter.at(f) == QLatin1Char('*'))
        ++f;
    return f == filter.size();
}

std::optional<QString> TVXBrowserController::replacePlaceholdersInString(const QString &string, const QString &callerID,
                                                                         const TVXNumberNormaliser *normaliser)
{
    // Filled-in values cannot be taken for placeholders by the later steps, because encoding turns
    // "$" into "%24". A number such as "+49 30" goes in as "%2B49%2030".
    QString result = string;
    if (result.contains(CallerIDPlaceholder))
        result.replace(CallerIDPlaceholder, encoded(callerID));
    if (result.contains(NationalPlaceholder)) {
        const QString national =
            normaliser ? normaliser->nationalPhoneNumberForPhoneNumber(callerID, TVXPhoneNumberSourceServer) : QString();
        if (national.isEmpty())
            return std::nullopt;
        result.replace(NationalPlaceholder, encoded(national));
    }
    if (result.contains(CanonicalPlaceholder)) {
        const QString canonical =
            normaliser ? normaliser->canonicalPhoneNumberForPhoneNumber(callerID, TVXPhoneNumberSourceServer) : QString();
        if (canonical.isEmpty())
            return std::nullopt;
        result.replace(CanonicalPlaceholder, encoded(canonical));
    }
    return result;
}

QUrl TVXBrowserController::URLForConfig(const QVariantMap &config, const QString &callerID) const
{
    const QString pattern = text(config, CallResponseURLKey);
    const auto normaliser = m_manager ? m_manager->numberNormaliser() : nullptr;
    // Lengths are checked before filling, as every occurrence of a placeholder makes the text
    // grow.
    const auto filled = pattern.size() > MaxStringLength || callerID.size() > MaxStringLength
                            ? std::nullopt
                            : replacePlaceholdersInString(pattern, callerID, normaliser.get());
    if (!filled) {
        TVX_LOG_DEBUG("Error replacing placeholder in call response URL.");
        return {};
    }
    const QUrl url(*filled, QUrl::StrictMode);
    // QUrl has already lowered the scheme, so the plain comparison also accepts "HTTP". An empty
    // QUrl is the failure result that openPage() tests for.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty()) {
        TVX_LOG_DEBUG("Error creating NSURL for call response URL '{}'.", *filled);
        return {};
    }
    return url;
}

void TVXBrowserController::openBrowserForConfig(const QVariantMap &config, const QString &callerID)
{
    openPage(config, callerID, true);
}

void TVXBrowserController::openPage(const QVariantMap &config, const QString &callerID, bool byUser)
{
    const QUrl url = URLForConfig(config, callerID);
    if (!url.isValid())
        return;
    // The query is left out because the caller's number may have been filled into it.
    TVX_LOG_INFO("Opening call response URL {} of '{}'.", url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo),
                 text(config, NameKey));
    if (config.value(QString::fromLatin1(OpenInBrowserKey)).toBool()) {
        if (byUser)
            TVXDesktopOpener::openShowingError(url, nullptr, TVXDesktopOpener::pageNotOpenedError(), m_openURL);
        else if (m_openURL)
            m_openURL(url, {});
        else
            TVXDesktopOpener::open(url, this, {});
        return;
    }
    // The window has to exist before it can be looked up. The lookup still gives null when the ID
    // is unusable or no window could be made.
    showBrowserWindow(config);
    if (TVXBrowserWindowProtocol *window = windowController(text(config, IDKey)))
        window->updateURL(url);
}

void TVXBrowserController::showBrowserWindow(const QVariantMap &config)
{
    const QString id = text(config, IDKey);
    if (id.isEmpty() || id.size() > MaxStringLength || !m_makeWindow)
        return;
    auto it = m_windowControllers.find(id);
    // A window already open is only shown again; config is used just for making a new one, and
    // later changes arrive through settingsChanged().
    if (it == m_windowControllers.end()) {
        auto window = m_makeWindow(config);
        // A null window is never stored, which lets the other methods use the map's entries
        // unchecked.
        if (!window)
            return;
        it = m_windowControllers.emplace(id, std::move(window)).first;
    }
    it->second->showWindow();
}

// The map keeps ownership: the pointer is good only until settingsChanged() drops the entry or the
// controller is destroyed.
TVXBrowserWindowProtocol *TVXBrowserController::windowController(const QString &id) const
{
    const auto it = m_windowControllers.find(id);
    return it == m_windowControllers.end() ? nullptr : it->second.get();
}

QStringList TVXBrowserController::windowIDs() const
{
    QStringList ids;
    for (const auto &entry : m_windowControllers)
        ids.append(entry.first);
    return ids;
}

void TVXBrowserController::settingsChanged(const QString &key)
{
    if (key != QLatin1String(BookmarksKey) && key != QLatin1String(CallResponseURLsKey))
        return;
    QSet<QString> stored;
    // Both lists are read even when one changed, because an ID found in either keeps its window
    // open. A record that records() leaves out counts as gone.
    for (const char *list : {BookmarksKey, CallResponseURLsKey}) {
        for (const QVariant &entry : records(list)) {
            const QVariantMap record = entry.toMap();
            const QString id = text(record, IDKey);
            stored.insert(id);
            // Only the changed list hands records to windows, so with an ID present in both, the
            // untouched list does not overwrite the new record. Equal records are skipped.
            if (list != nullptr && QLatin1String(list) == key)
                if (TVXBrowserWindowProtocol *window = windowController(id); window && window->config() != record)
                    window->setConfig(record);
        }
    }
    for (auto it = m_windowControllers.begin(); it != m_windowControllers.end();) {
        if (stored.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->closeWindow();
        // erase() destroys the window and returns the next entry; advancing the old iterator
        // instead would be invalid.
        it = m_windowControllers.erase(it);
    }
}
