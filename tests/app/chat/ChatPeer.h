#pragma once

#include "ProsodyEnvironment.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppTransferManager.h>

// A client of bob's (or another user's) with a transfer manager at a resource: offers files, and answers offers as
// told.
struct Peer {
    QXmppClient client;
    QXmppTransferManager *transfers = new QXmppTransferManager;
    enum class Answer { accept, decline, ignore } answer = Answer::accept;
    QTemporaryDir received;
    QList<QPointer<QXmppTransferJob>> incoming;
    QString resource;
    QString user;
    explicit Peer(const QString &resource = QStringLiteral("peer"), const QString &user = QStringLiteral("bob"))
        : resource(resource), user(user)
    {
        client.addExtension(transfers);
        QObject::connect(transfers, &QXmppTransferManager::fileReceived, &client, [this](QXmppTransferJob *job) {
            incoming.append(job);
            if (answer == Answer::accept) {
                // Unbuffered: what arrived is on disk at once.
                auto *file = new QFile(received.filePath(job->fileName()), job);
                file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
                job->accept(file);
            } else if (answer == Answer::decline) {
                job->abort();
            }
        });
        client.connectToServer(ProsodyEnvironment::clientConfiguration(user, QStringLiteral("secret-") + user, resource));
    }
    // Leaves cleanly: a stream that just breaks is kept by the server for a while (stream management), and its
    // resource would go on showing in alice's roster in the next test.
    ~Peer()
    {
        if (client.state() == QXmppClient::DisconnectedState)
            return;
        client.disconnectFromServer();
        TestSupport::waitUntil([&] { return client.state() == QXmppClient::DisconnectedState; }, 10000);
    }
    bool connected()
    {
        return TestSupport::waitUntil([&] { return client.isConnected(); }, 20000);
    }
    QString jid() const { return user + QStringLiteral("@localhost/") + resource; }
    // Offers bytes under name (none: no name at all) to to; the job.
    QXmppTransferJob *offer(const QString &to, const QByteArray &bytes, const QString &name)
    {
        auto *buffer = new QBuffer;
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        QXmppTransferFileInfo info;
        info.setName(name);
        info.setSize(bytes.size());
        return transfers->sendFile(to, buffer, info);
    }
};
