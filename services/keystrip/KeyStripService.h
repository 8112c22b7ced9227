#pragma once

#include "KeyFrameReader.h"
#include "KeyStripPorts.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSerialPort;

// The serial links to the attached KM9 key modules. Watches the serial ports (a poll of the port list; 500 ms after
// a change the modules are found again: VID 0x251C, PID 0x0136, greatest path first, which makes the module index),
// opens each new module at 230400 baud with DTR on and writes the start frame (0x43), writes the byte blocks the
// program builds to the modules unchanged, and turns the modules' key frames into global key numbers (module
// index × 18 + key in the module).
//
// One object serves every client of the process (the ports are the modules'); countDidChange() and keyPressed()
// go to all of them. Lives on the main thread; ports that leave the list, or fail as gone, are closed.
class KeyStripService : public QObject {
    Q_OBJECT
public:
    static constexpr int RefreshDelayMs = 500;
    static constexpr int PollIntervalMs = 1000;
    static constexpr qint32 BaudRate = 230400;
    static constexpr char StartFrame = 0x43;
    // A module that takes no more bytes is not sent more than this (its later blocks are dropped until it has).
    static constexpr qint64 MaxPendingBytes = 256 * 1024;

    using PortLister = std::function<QList<KeyStripPortInfo>()>;

    explicit KeyStripService(PortLister lister = &KeyStripPorts::availablePorts, QObject *parent = nullptr);
    ~KeyStripService() override;

    // Modules found, whether or not their port opened.
    qint64 count() const { return qint64(m_modules.size()); }
    QStringList modulePaths() const;
    bool isOpen(int module) const;
    // Module m's last read ended in a frame's start byte.
    bool waitsForKeyCode(int module) const;
    // Bytes written to module m that its port has not taken yet.
    qint64 pendingBytes(int module) const;

    // Block i to module i / 18, while that module exists; skipped when its port is not open.
    void setKeyData(const QList<QByteArray> &blocks);
    // Block i to module i, for as many as there are of both.
    void setBitmapAreaData(const QList<QByteArray> &blocks);

    // One message of a client (KeyStripProtocol): the answer's fields for a call, none for the rest and for
    // messages it does not know or that are malformed.
    std::optional<QVariantMap> handleMessage(const QVariantMap &message);

    // Looks at the port list now (the poll does this every PollIntervalMs).
    void pollPorts();
    void setPollInterval(int msec) { m_poll.setInterval(msec); }

signals:
    void countDidChange(qint64 count);
    void keyPressed(quint64 keyNumber);

private:
    struct Module {
        QString path;
        QSerialPort *port = nullptr;
        KeyFrameReader reader;
    };

    void refresh();
    void setModules(std::vector<std::unique_ptr<Module>> modules);
    void open(Module &module);
    int indexOf(const QSerialPort *port) const;
    void portRemoved(QSerialPort *port);
    void readPort(QSerialPort *port);
    void write(Module &module, const QByteArray &block);

    PortLister m_lister;
    std::optional<QList<KeyStripPortInfo>> m_lastAvailable;
    std::vector<std::unique_ptr<Module>> m_modules;
    QTimer m_poll;
    QTimer m_refresh;
};
