/*
 * Turns connection, settings, redirect and chat state into plain values for the quick access bar's
 * parts, and carries the user's actions back to the settings, the server or the window registry.
 * The status, redirect and button models copy outside state into members: their constructors
 * connect the change sources, then run the update methods once so that a new object starts with
 * current values. Hidden parts, window visibility and the titles switch are not copied but read
 * from the settings at each call. Setters for those write the settings and emit nothing
 * themselves; the signal follows when the settings report the changed key.
 */
#include "TVXQuickAccessBarViewModels.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "FunctionKeysSettingsKeys.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "RecordValues.h"
#include "Settings.h"
#include "TVXFunctionKeyToolTipTexts.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QCoreApplication>

namespace {

// The redirect settings of the program's context (the redirect subsystem's).
RedirectSettingsControllerProtocol *redirects()
{
    // Looked up again at each call and not kept; the result may be null, which both callers test
    // for.
    return ClientContext::program().service<RedirectSettingsControllerProtocol>();
}

// Sets a member and announces it, when it changed.
template <typename Model, typename T>
void assign(Model *model, T &member, const T &value, void (Model::*signal)())
{
    // An equal value ends here without a signal, so the update methods can run on any event, and
    // several events can share one method, without needless announcements.
    if (member == value)
        return;
    // Stored before the signal, so a slot that calls the getter already reads the new value.
    member = value;
    emit(model->*signal)();
}

} // namespace

TVXQuickAccessBarViewModel::TVXQuickAccessBarViewModel(const QStringList &hideableIdentifiers, Settings *settings,
                                                       QObject *parent)
    : QObject(parent), m_settings(settings ? settings : Settings::standard()), m_identifiers(hideableIdentifiers)
{
    // The settings have one signal for all keys, so the changed key is compared with the key of
    // each hideable part; other keys fall through. A change made elsewhere under such a key is
    // therefore passed on just like the menu's own toggle.
    connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        for (const QString &identifier : std::as_const(m_identifiers))
            if (key == hiddenKey(identifier))
                emit hiddenChanged(identifier);
    });
}

// For an identifier "A" the key is "AHidden". The user's choices are stored under these names, so
// another suffix would no longer find them.
QString TVXQuickAccessBarViewModel::hiddenKey(const QString &identifier)
{
    return identifier + QStringLiteral("Hidden");
}

// A part that is not in the list counts as shown, whatever the settings hold under its key.
bool TVXQuickAccessBarViewModel::isHidden(const QString &identifier) const
{
    return m_identifiers.contains(identifier) && m_settings->boolForKey(hiddenKey(identifier));
}

// Writes the opposite of the current state, so an absent key (shown) becomes true. Identifiers
// outside the list are ignored. hiddenChanged is not emitted here but by the handler connected in
// the constructor.
void TVXQuickAccessBarViewModel::toggleHidden(const QString &identifier)
{
    if (m_identifiers.contains(identifier))
        m_settings->setValue(hiddenKey(identifier), !isHidden(identifier));
}

TVXQABStatusViewModel::TVXQABStatusViewModel(ConnectionManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager ? manager : ServiceRegistry::connectionManager())
{
    // There may be no manager at all. The model then stays in its offline state: unavailable
    // telephony, empty name and phone, no avatar, not connected.
    if (m_manager) {
        connect(m_manager, &ConnectionManager::userStateDidChange, this, &TVXQABStatusViewModel::userStateChanged);
        connect(m_manager, &ConnectionManager::userNameChanged, this, &TVXQABStatusViewModel::loginDataChanged);
        connect(m_manager, &ConnectionManager::loginDataChanged, this, &TVXQABStatusViewModel::loginDataChanged);
        connect(m_manager, &ConnectionManager::avatarImageChanged, this, &TVXQABStatusViewModel::avatarImageChanged);
        connect(m_manager, &ConnectionManager::connectionStateChanged, this, &TVXQABStatusViewModel::connectionStateChanged);
    }
    // The signals above report later changes only, so the present state is fetched once by hand.
    userStateChanged();
    loginDataChanged();
    avatarImageChanged();
    connectionStateChanged();
}

// An empty or unknown state gets the unavailable image, so there is a name for any input.
QString TVXQABStatusViewModel::phoneStatusImageName(const QString &state)
{
    if (state == YXPTelephonyStateActive)
        return QStringLiteral("phonestatus_active");
    if (state == YXPTelephonyStateAvailable)
        return QStringLiteral("phonestatus_available");
    if (state == YXPTelephonyStateQueuePause)
        return QStringLiteral("phonestatus_queuepause");
    if (state == YXPTelephonyStateRinging)
        return QStringLiteral("phonestatus_ringing");
    return QStringLiteral("phonestatus_unavailable");
}

QString TVXQABStatusViewModel::chatPresenceToolTip(const QString &presence)
{
    // The translation context is named explicitly and differs from this class's name, which
    // QObject::tr would use; catalogue entries for these texts must stand under the context given
    // here.
    const auto tr = [](const char *text) { return QCoreApplication::translate("TVXQABStatusViewController", text); };
    if (presence == YXPChatPresenceAvailable || presence == YXPChatPresenceFreeForChat)
        return tr("Available for chat");
    if (presence == YXPChatPresenceAway || presence == YXPChatPresenceExtendedAway)
        return tr("Not available for chat");
    if (presence == YXPChatPresenceDoNotDisturb)
        return tr("Do not disturb");
    // Unavailable, empty and unknown presences have no tool tip.
    return {};
}

// Being offline is tested first, so a presence left over from the last connection does not show
// through.
QString TVXQABStatusViewModel::chatPresencePlaceholder() const
{
    // Offline the field says so rather than going blank.
    if (!m_connected)
        return QCoreApplication::translate("TVXQABStatusViewController", "Not connected");
    if (m_chatPresence.isEmpty())
        return {};
    // The text is looked up by the presence value; where no translation is installed the English one is shown,
    // with the words of the presence menu, never the server's key.
    static const QHash<QString, QString> english{{YXPChatPresenceAvailable, QStringLiteral("Available")},
                                                 {YXPChatPresenceFreeForChat, QStringLiteral("Free for chat")},
                                                 {YXPChatPresenceAway, QStringLiteral("Away")},
                                                 {YXPChatPresenceExtendedAway, QStringLiteral("Extended away")},
                                                 {YXPChatPresenceDoNotDisturb, QStringLiteral("Do not disturb")},
                                                 {YXPChatPresenceUnavailable, QStringLiteral("Offline")}};
    const QByteArray key = m_chatPresence.toUtf8();
    const QString text = QCoreApplication::translate("TVXQABStatusViewController", key.constData());
    // translate() returns its source text when it finds no translation, so equality means
    // untranslated. The table then supplies the English words, and a presence it lacks is shown as
    // it is.
    return text == m_chatPresence ? english.value(text, text) : text;
}

void TVXQABStatusViewModel::userStateChanged()
{
    // Without a manager the same kind of map is used, so the assignments below need no separate
    // offline branch.
    const QVariantMap state = m_manager ? m_manager->userState() : ConnectionManager::unavailableUserState();
    const auto flag = [&](const QString &key) {
        const QVariant v = state.value(key);
        // Only a real boolean counts. A string "true" or a number 1, which QVariant would convert
        // to true, gives false, as does a missing key.
        return v.userType() == QMetaType::Bool && v.toBool();
    };
    // Each assignment signals at once, so a slot of this first signal still sees the old presence,
    // message and markers.
    assign(this, m_phoneStatusImageName, phoneStatusImageName(state.value(YXPUserStateKeyTelephonyState).toString()),
           &TVXQABStatusViewModel::phoneStatusImageNameChanged);
    assign(this, m_chatPresence, state.value(YXPUserStateKeyChatPresence).toString(),
           &TVXQABStatusViewModel::chatPresenceChanged);
    assign(this, m_chatPresenceMessage, state.value(YXPUserStateKeyChatPresenceMessage).toString(),
           &TVXQABStatusViewModel::chatPresenceMessageChanged);
    assign(this, m_doNotDisturb, flag(YXPUserStateKeyDoNotDisturbSetting), &TVXQABStatusViewModel::doNotDisturbChanged);
    assign(this, m_allRedirected, flag(YXPUserStateKeyRedirectAlwaysActive), &TVXQABStatusViewModel::allRedirectedChanged);
}

void TVXQABStatusViewModel::loginDataChanged()
{
    assign(this, m_userName, m_manager ? m_manager->userName() : QString(), &TVXQABStatusViewModel::userNameChanged);
    assign(this, m_primaryPhone, m_manager ? m_manager->primaryPhone() : QString(), &TVXQABStatusViewModel::primaryPhoneChanged);
}

void TVXQABStatusViewModel::avatarImageChanged()
{
    const QImage avatar = m_manager ? m_manager->avatarImage() : QImage();
    // Compares cache keys and not pixels, which is cheap. Copies sharing the same image data have
    // equal keys and two null images do too; the same picture decoded again has a new key and is
    // announced.
    if (avatar.cacheKey() == m_avatar.cacheKey())
        return;
    m_avatar = avatar;
    emit avatarChanged();
}

void TVXQABStatusViewModel::connectionStateChanged()
{
    // Any state other than connected, such as one on the way there, counts as offline.
    assign(this, m_connected, bool(m_manager && m_manager->connectionState() == TVXConnectionStateConnected),
           &TVXQABStatusViewModel::connectedChanged);
}

// Leaves m_chatPresenceMessage alone; the new text appears once the manager announces a changed
// user state. The injected module is used only when there is no manager, and without a module the
// message is dropped.
void TVXQABStatusViewModel::setChatPresenceMessage(const QString &message)
{
    XMPPYXPModule *module = m_manager ? m_manager->YXPModule() : yxpModule();
    if (!module)
        return;
    // The callback does not capture this, so it can still run after the model is gone.
    module->setChatPresenceMessage(message, [site = TVX_LOG_SITE](const Error &error) {
        if (!error.isNull())
            site.logError("Error setting chat presence message: {}", error);
    });
}

TVXQABRedirectViewModel::TVXQABRedirectViewModel(ConnectionManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager ? manager : ServiceRegistry::connectionManager())
{
    if (m_manager)
        connect(m_manager, &ConnectionManager::connectionStateChanged, this, &TVXQABRedirectViewModel::connectionStateChanged);
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(RedirectSettingsControllerProtocol::RedirectSettingsDidChangeNotification),
        [this](const Notification &) { reload(); });
    connectionStateChanged();
    reload();
}

TVXQABRedirectViewModel::~TVXQABRedirectViewModel()
{
    // The observer's closure holds a plain pointer to this object, so the registration has to end
    // before the object does.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

// Called number 10 with a destination text of 20 gives "10 ➔ 20". rowTitle passes an invalid
// variant for a row out of range, which ends at the type test as an empty text.
QString TVXQABRedirectViewModel::transformedValue(const QVariant &value)
{
    if (value.userType() != QMetaType::QVariantMap)
        return {};
    const QVariantMap setting = value.toMap();
    const QString target = TVXFunctionKeyToolTipTexts::redirectDestination(setting, QString());
    return RecordValues::string(setting, YXPRedirectSettingKeyCalledNumber) + QStringLiteral(" \u2794 ") + target;
}

bool TVXQABRedirectViewModel::isRowOn(int row) const
{
    // value() yields an invalid variant for a row out of range, so the lookup works on an empty
    // map instead of reading past the list.
    return RecordValues::boolean(m_rows.value(row).toMap(), YXPRedirectSettingKeyEnabled);
}

void TVXQABRedirectViewModel::connectionStateChanged()
{
    assign(this, m_enabled, bool(m_manager && m_manager->connectionState() == TVXConnectionStateConnected),
           &TVXQABRedirectViewModel::enabledChanged);
}

// Rows are numbered within the filtered list, not the controller's. If the controller lists
// another type, an unconditional redirect without destination and one with, the last becomes row
// 0. Row numbers are therefore valid only until the next rowsChanged. Without the service the list
// is empty.
void TVXQABRedirectViewModel::reload()
{
    QVariantList rows;
    if (RedirectSettingsControllerProtocol *settings = redirects())
        for (const QVariant &v : settings->redirectSettings()) {
            const QVariantMap setting = v.toMap();
            if (RecordValues::string(setting, YXPRedirectSettingKeyType) == YXPRedirectSettingTypeAlways &&
                !RecordValues::string(setting, YXPRedirectSettingKeyDestination).isEmpty())
                rows.append(setting);
        }
    // Every reload rebuilds the switches: a failed store falls back to the server's state even when the list is equal.
    m_rows = rows;
    emit rowsChanged();
}

void TVXQABRedirectViewModel::setRedirectionEnabled(int row, bool enabled)
{
    RedirectSettingsControllerProtocol *settings = redirects();
    if (row < 0 || row >= m_rows.size() || !settings || !m_enabled)
        return;
    QVariantMap setting = m_rows[row].toMap();
    setting.insert(YXPRedirectSettingKeyEnabled, enabled);
    // The local row is updated before the store, so isRowOn gives the new position at once. The
    // store comes last because a change notification posted during it would run reload and replace
    // m_rows, and the row number might no longer fit.
    m_rows[row] = setting;
    settings->setRedirectSetting(setting);
}

// Accepts a string list or a variant list; in the latter, elements that are not strings are
// skipped. Any other type, including an invalid variant, means no permission.
bool TVXQABButtonsViewModel::hasChatPermission(const QVariant &permissions)
{
    if (permissions.userType() == QMetaType::QStringList)
        return permissions.toStringList().contains(YXPPermissionInstantMessaging);
    if (permissions.userType() != QMetaType::QVariantList)
        return false;
    for (const QVariant &p : permissions.toList())
        if (p.userType() == QMetaType::QString && p.toString() == YXPPermissionInstantMessaging)
            return true;
    return false;
}

TVXQABButtonsViewModel::TVXQABButtonsViewModel(const QStringList &windowIdentifiers, Settings *settings,
                                               ConnectionManager *manager, QObject *parent)
    : QObject(parent), m_identifiers(windowIdentifiers), m_settings(settings ? settings : Settings::standard()),
      m_manager(manager ? manager : ServiceRegistry::connectionManager())
{
    // Visibility and the titles switch need no first fetch, as their getters read the settings
    // directly.
    connect(m_settings, &Settings::valueChanged, this, &TVXQABButtonsViewModel::settingChanged);
    if (m_manager) {
        connect(m_manager, &ConnectionManager::loginDataChanged, this, &TVXQABButtonsViewModel::updateCounts);
        connect(m_manager, &ConnectionManager::connectionStateChanged, this, &TVXQABButtonsViewModel::updateCounts);
        connect(m_manager, &ConnectionManager::permissionsChanged, this, &TVXQABButtonsViewModel::updateCounts);
    }
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(ChatControllerProtocol::NewMessagesCountDidChangeNotification),
        [this](const Notification &) { updateCounts(); });
    updateCounts();
}

TVXQABButtonsViewModel::~TVXQABButtonsViewModel()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

QString TVXQABButtonsViewModel::visibleKey(const QString &windowIdentifier)
{
    return windowIdentifier + QStringLiteral("Visible");
}

bool TVXQABButtonsViewModel::isWindowVisible(int index) const
{
    // An index out of range gives an empty identifier here, so the read needs no check before it;
    // the bounds test below then makes the answer false. An unset key also means not visible.
    const QVariant v = m_settings->value(visibleKey(m_identifiers.value(index)));
    return index >= 0 && index < m_identifiers.size() && v.isValid() && v.toBool();
}

// Changes no state of its own: the button follows its window through the visibility key, which
// settingChanged turns into windowVisibilityChanged.
void TVXQABButtonsViewModel::toggleWindow(int index)
{
    if (index < 0 || index >= m_identifiers.size())
        return;
    if (!ClientContext::program().pressBarButton(m_identifiers[index]))
        TVX_LOG_INFO("The window {} is not part of this build.", m_identifiers[index]);
}

bool TVXQABButtonsViewModel::showsText() const
{
    return m_settings->boolForKey(FunctionKeysSettingsKeys::QABButtonsShowText);
}

void TVXQABButtonsViewModel::setShowsText(bool shows)
{
    m_settings->setValue(FunctionKeysSettingsKeys::QABButtonsShowText, shows);
}

void TVXQABButtonsViewModel::settingChanged(const QString &key)
{
    if (key == QLatin1String(FunctionKeysSettingsKeys::QABButtonsShowText)) {
        emit showsTextChanged();
        return;
    }
    // The loop goes on after a match, so an identifier listed twice is announced for both of its
    // buttons.
    for (int i = 0; i < m_identifiers.size(); ++i)
        if (key == visibleKey(m_identifiers[i]))
            emit windowVisibilityChanged(i);
}

// Recomputes all three values whichever source called; assign then announces those that differ.
// The casts matter: assign deduces one type from member and value, so both must be exactly
// qlonglong or bool.
void TVXQABButtonsViewModel::updateCounts()
{
    assign(this, m_newVoicemailCount, m_manager ? qlonglong(m_manager->newMessagesCount()) : qlonglong(0),
           &TVXQABButtonsViewModel::newVoicemailCountChanged);
    // The chat is made once the first window is up; nothing is unread before.
    const ChatControllerProtocol *chat = ClientContext::program().existingService<ChatControllerProtocol>();
    assign(this, m_unreadChatCount, chat ? qlonglong(chat->newMessagesCount()) : qlonglong(0),
           &TVXQABButtonsViewModel::unreadChatCountChanged);
    assign(this, m_chatPermitted, bool(m_manager && hasChatPermission(QVariant(m_manager->permissions()))),
           &TVXQABButtonsViewModel::chatPermittedChanged);
}
