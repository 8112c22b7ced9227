#pragma once

#include "YXIFunctionKey.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

class TVXFunctionKeyController;

// The base of the chat views: one function key per chat partner, found by a server search on the partner's chat
// ID, so a chat can show the partner's busy lamp. Until the server answers, a partner has a placeholder key (an
// unavailable busy lamp). On disconnection every key turns unavailable; on reconnection each is searched again.
//
// A controller object, not a widget, so that conversation and list controllers can build on it.
// Main thread only.
class TVXFunctionKeySearchViewController : public QObject {
    Q_OBJECT
public:
    explicit TVXFunctionKeySearchViewController(TVXFunctionKeyController *controller = nullptr, QObject *parent = nullptr);
    ~TVXFunctionKeySearchViewController() override;

    // Keys by the user part of the partner's chat ID.
    QHash<QString, YXIFunctionKeyRef> functionKeys() const { return m_functionKeys; }
    QStringList functionKeySearchIDs() const { return m_functionKeySearchIDs; }

    YXIFunctionKeyRef functionKeyForJID(const QString &jabberID) const;
    void startFunctionKeySearchForJID(const QString &jabberID);
    void stopFunctionKeySearches();

protected:
    // A search found the partner's key (on a later turn of the main loop); the chat views redraw it.
    virtual void didFindFunctionKey(const YXIFunctionKeyRef &key);

private:
    void connectionStateChanged();
    void searchResultsChanged(const QString &searchID);

    QPointer<TVXFunctionKeyController> m_controller;
    QHash<QString, YXIFunctionKeyRef> m_functionKeys;
    QStringList m_functionKeySearchIDs;
};
