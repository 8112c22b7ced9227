#pragma once

#include "TVXFunctionKeyController.h"

#include <QAbstractListModel>
#include <QPointer>
#include <functional>

// The colleagues a chat can be started with: the people on the user's function keys that have a chat address (not
// the keys of the user's own groups, not the user), by name, each with their chat presence. Follows the keys.
//
// Main thread.
class ChatColleaguesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { JIDRole = Qt::UserRole + 1, PresenceRole };

    // groupSettings: the connection manager's, read at each refresh; ownJID: the user's bare chat JID, left out.
    ChatColleaguesModel(TVXFunctionKeyController *keys, std::function<QVariantList()> groupSettings,
                        std::function<QString()> ownJID, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QString jidAt(int row) const;
    // Reads the keys again.
    void refresh();

private:
    struct Colleague {
        QString name;
        QString jid;
        QString presence;
    };
    QPointer<TVXFunctionKeyController> m_keys;
    std::function<QVariantList()> m_groupSettings;
    std::function<QString()> m_ownJID;
    QList<Colleague> m_colleagues;
};
