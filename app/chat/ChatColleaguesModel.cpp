/*
 * Turns the user's function keys into a flat list of chat partners sorted by name. Construction
 * and each didChange of the keys run refresh, which builds the whole list aside and then swaps it
 * in under a model reset. The views' reads, through rowCount, data and jidAt, touch just that
 * finished list, so a key's changes show up after the next refresh.
 */
#include "ChatColleaguesModel.h"

#include "ChatWindowDrops.h"
#include "TVXChatPresenceValueTransformers.h"
#include "YXPConstants.h"

#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QXmppUtils.h>
#include <algorithm>

ChatColleaguesModel::ChatColleaguesModel(TVXFunctionKeyController *keys, std::function<QVariantList()> groupSettings,
                                         std::function<QString()> ownJID, QObject *parent)
    : QAbstractListModel(parent), m_keys(keys), m_groupSettings(std::move(groupSettings)), m_ownJID(std::move(ownJID))
{
    // Without a key controller nothing is connected and refresh leaves an empty list.
    if (keys)
        connect(keys, &TVXFunctionKeyController::didChange, this, &ChatColleaguesModel::refresh);
    refresh();
}

void ChatColleaguesModel::refresh()
{
    QList<Colleague> colleagues;
    if (m_keys) {
        const QVariantList groups = m_groupSettings ? m_groupSettings() : QVariantList();
        const QString own = m_ownJID ? QXmppUtils::jidToBareJid(m_ownJID()).toLower() : QString();
        QSet<QString> seen;
        for (const YXIFunctionKeyRef &key : m_keys->functionKeys()) {
            if (!key)
                continue;
            const auto target = ChatWindowDrops::targetForFunctionKey(key->ID(), key->chatID(), key->name(), groups);
            if (!target)
                continue;
            // Both this address and the user's own are cut to the bare JID and lower-cased, so
            // "Ann@Host/desk" and "ann@host" count as one person.
            const QString jid = QXmppUtils::jidToBareJid(target->jabberID.trimmed()).toLower();
            // An address without a part before the "@" names no person. Of several keys with one
            // address the first wins, giving the name and presence shown.
            if (QXmppUtils::jidToUser(jid).isEmpty() || jid == own || seen.contains(jid))
                continue;
            seen.insert(jid);
            const QString name = key->name().trimmed();
            colleagues.append({name.isEmpty() ? QXmppUtils::jidToUser(jid) : name, jid,
                               key->userState().value(YXPUserStateKeyChatPresence).toString()});
        }
    }
    std::sort(colleagues.begin(), colleagues.end(),
              [](const Colleague &a, const Colleague &b) { return a.name.localeAwareCompare(b.name) < 0; });
    beginResetModel();
    m_colleagues = colleagues;
    endResetModel();
}

int ChatColleaguesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_colleagues.size();
}

QString ChatColleaguesModel::jidAt(int row) const
{
    // A row outside the list gives an empty string, so callers need no range check.
    return row >= 0 && row < m_colleagues.size() ? m_colleagues.at(row).jid : QString();
}

QVariant ChatColleaguesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_colleagues.size())
        return {};
    const Colleague &colleague = m_colleagues.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return colleague.name;
    case Qt::ToolTipRole:
    case JIDRole:
        return colleague.jid;
    case PresenceRole:
        return colleague.presence;
    case Qt::DecorationRole: {
        const QImage image = TVXChatStatusImageValueTransformer::image(
            TVXChatStatusImageValueTransformer::imageNameForPresence(colleague.presence));
        return image.isNull() ? QVariant() : QVariant(QIcon(QPixmap::fromImage(image)));
    }
    default:
        return {};
    }
}
