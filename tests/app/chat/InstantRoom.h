#pragma once

#include "TestSupport.h"

#include <QObject>
#include <QXmppClient.h>
#include <QXmppDataForm.h>
#include <QXmppMucIq.h>
#include <QXmppMucManager.h>

// Joins room through client as its maker and submits its configuration form as it comes, which unlocks it as an
// instant room; true once it is joined and configured within timeoutMs.
inline bool joinAsInstantRoom(QXmppClient &client, QXmppMucRoom *room, int timeoutMs = 20000)
{
    const QString jid = room->jid();
    QString configurationId;
    bool configured = false;
    // The connections end with this call.
    QObject context;
    QObject::connect(room, &QXmppMucRoom::configurationReceived, &context, [&](const QXmppDataForm &form) {
        QXmppDataForm submit(form);
        submit.setType(QXmppDataForm::Submit);
        QXmppMucOwnerIq iq;
        iq.setType(QXmppIq::Set);
        iq.setTo(jid);
        iq.setForm(submit);
        configurationId = iq.id();
        client.sendPacket(iq);
    });
    QObject::connect(&client, &QXmppClient::iqReceived, &context, [&](const QXmppIq &iq) {
        configured = configured || (!configurationId.isEmpty() && iq.id() == configurationId);
    });
    QObject::connect(room, &QXmppMucRoom::joined, &context, [room] { room->requestConfiguration(); });
    room->join();
    return TestSupport::waitUntil([&] { return room->isJoined() && configured; }, timeoutMs);
}
