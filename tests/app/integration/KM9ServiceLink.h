/*
 * Passes the client's calls straight to a service object and the service's signals back to the
 * client, all as plain function calls, so a count reply runs before getCount returns. Signals are
 * passed on only between resume and invalidate, to whichever object was exported last. Tests read
 * the two call counters and play a lost connection with interrupt.
 */
#pragma once

#include "KeyStripService.h"
#include "TVXKM9Controller.h"

#include <QObject>
#include <memory>

// The key-module client's link to a key-strip service in the same process (the service's messages without the
// socket between them).
class KM9ServiceLink : public KeyStripServiceLink {
public:
    explicit KM9ServiceLink(KeyStripService *service) : m_service(service) {}
    // The connections made in resume name no receiver object, so Qt would not drop them with the
    // link; without this, a later signal would call into a destroyed object.
    ~KM9ServiceLink() override { invalidate(); }

    void getCount(std::function<void(qint64)> reply) override { reply(m_service->count()); }
    void setBitmapAreaData(const QList<QByteArray> &frames) override
    {
        ++bitmapCalls;
        m_service->setBitmapAreaData(frames);
    }
    void setKeyData(const QList<QByteArray> &frames) override
    {
        ++keyCalls;
        m_service->setKeyData(frames);
    }
    void setExportedObject(KeyStripServiceRemoteObjectProtocol *object) override { m_object = object; }
    void setInterruptionHandler(std::function<void()> handler) override { m_interrupted = std::move(handler); }
    void resume() override
    {
        m_links.push_back(QObject::connect(m_service, &KeyStripService::countDidChange, [this](qint64 n) {
            if (m_object)
                m_object->countDidChange(n);
        }));
        m_links.push_back(QObject::connect(m_service, &KeyStripService::keyPressed, [this](quint64 n) {
            if (m_object)
                m_object->keyPressed(n);
        }));
    }
    void invalidate() override
    {
        for (const auto &link : m_links)
            QObject::disconnect(link);
        m_links.clear();
    }
    void interrupt()
    {
        if (m_interrupted)
            m_interrupted();
    }

    int bitmapCalls = 0;
    int keyCalls = 0;

private:
    // Not owned; it has to outlive the calls made through the link.
    KeyStripService *m_service;
    KeyStripServiceRemoteObjectProtocol *m_object = nullptr;
    std::function<void()> m_interrupted;
    std::vector<QMetaObject::Connection> m_links;
};
