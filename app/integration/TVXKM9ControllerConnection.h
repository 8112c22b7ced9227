#pragma once

#include "TVXKM9Controller.h"

#include <QObject>

class HelperServiceConnection;

// The key-module client's link to the key-strip service (tolvanex-keystrip, started on demand): calls as
// KeyStripProtocol messages, the service's callbacks to the exported object. The count and key numbers the service
// sends are checked as numbers; the controller bounds them. Main thread.
class TVXKM9ControllerConnection : public QObject, public KeyStripServiceLink {
    Q_OBJECT
public:
    explicit TVXKM9ControllerConnection(QObject *parent = nullptr);
    ~TVXKM9ControllerConnection() override;

    void getCount(std::function<void(qint64 count)> reply) override;
    void setBitmapAreaData(const QList<QByteArray> &frames) override;
    void setKeyData(const QList<QByteArray> &frames) override;
    void setExportedObject(KeyStripServiceRemoteObjectProtocol *object) override { m_exported = object; }
    void setInterruptionHandler(std::function<void()> handler) override { m_interruptionHandler = std::move(handler); }
    void resume() override;
    void invalidate() override;

    HelperServiceConnection *connection() const { return m_connection; }

private:
    void received(const QString &op, const QVariantMap &message);

    HelperServiceConnection *m_connection;
    KeyStripServiceRemoteObjectProtocol *m_exported = nullptr;
    std::function<void()> m_interruptionHandler;
};
