/*
 * Keeps a list of serial modules in step with the attached ports and moves bytes both ways. The
 * poll timer compares port lists and, on a difference, starts the single-shot timer whose
 * refresh() rebuilds m_modules; a port that fails as gone leaves through portRemoved(). A module's
 * position in m_modules is its index for key numbers and block routing, so a rebuild can renumber
 * modules. Module holds a plain pointer to a port whose parent is the service, so code that drops
 * a Module must also close the port and call deleteLater() on it.
 */
#include "KeyStripService.h"

#include "KeyStripProtocol.h"

#include <QSerialPort>
#include <QtDebug>

KeyStripService::KeyStripService(PortLister lister, QObject *parent) : QObject(parent), m_lister(std::move(lister))
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(RefreshDelayMs);
    connect(&m_refresh, &QTimer::timeout, this, &KeyStripService::refresh);
    m_poll.setInterval(PollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &KeyStripService::pollPorts);
    m_poll.start();
    // The first look counts as a change: the modules are found RefreshDelayMs from now.
    pollPorts();
}

KeyStripService::~KeyStripService()
{
    // The ports are children of this object and are deleted only in ~QObject, after m_modules is
    // gone; closing them here releases the devices earlier.
    for (const auto &module : m_modules)
        module->port->close();
}

QStringList KeyStripService::modulePaths() const
{
    QStringList paths;
    for (const auto &module : m_modules)
        paths.append(module->path);
    return paths;
}

bool KeyStripService::isOpen(int module) const
{
    return module >= 0 && module < int(m_modules.size()) && m_modules[module]->port->isOpen();
}

bool KeyStripService::waitsForKeyCode(int module) const
{
    return module >= 0 && module < int(m_modules.size()) && m_modules[module]->reader.waitsForCode();
}

qint64 KeyStripService::pendingBytes(int module) const
{
    return module >= 0 && module < int(m_modules.size()) ? m_modules[module]->port->bytesToWrite() : 0;
}

void KeyStripService::pollPorts()
{
    const QList<KeyStripPortInfo> available = m_lister();
    // An unset m_lastAvailable counts as a change even against an empty list, which the first poll
    // and portRemoved() rely on.
    if (m_lastAvailable && *m_lastAvailable == available)
        return;
    m_lastAvailable = available;
    // start() on a running timer begins the delay again, so changes in quick succession end in one
    // refresh().
    m_refresh.start();
}

void KeyStripService::refresh()
{
    const QList<KeyStripPortInfo> found = KeyStripPorts::modules(m_lister());
    std::vector<std::unique_ptr<Module>> modules;
    for (const KeyStripPortInfo &info : found) {
        auto kept = std::find_if(m_modules.begin(), m_modules.end(),
                                 [&](const auto &module) { return module && module->path == info.path; });
        if (kept != m_modules.end()) {
            // Moving the entry out leaves null in m_modules. The null marks it as kept: its port
            // stays open with its reader's state, and the entries still set after this loop are
            // the ones to close.
            modules.push_back(std::move(*kept));
            continue;
        }
        auto module = std::make_unique<Module>();
        module->path = info.path;
        module->port = new QSerialPort(this);
        module->port->setPortName(info.path);
        QSerialPort *port = module->port;
        connect(port, &QSerialPort::readyRead, this, [this, port] { readPort(port); });
        connect(port, &QSerialPort::errorOccurred, this, [this, port](QSerialPort::SerialPortError error) {
            if (error == QSerialPort::NoError)
                return;
            qWarning().noquote() << "Serial port did encounter error:" << port->errorString();
            // Queued because the signal comes from inside the port's own call, and removal would
            // close the port under its caller. If the error repeats, the later call finds no index
            // and does nothing.
            if (error == QSerialPort::ResourceError)
                QMetaObject::invokeMethod(
                    this, [this, port] { portRemoved(port); }, Qt::QueuedConnection);
        });
        modules.push_back(std::move(module));
    }
    // Modules no longer attached are closed.
    for (auto &module : m_modules) {
        if (!module)
            continue;
        module->port->close();
        module->port->deleteLater();
    }
    setModules(std::move(modules));
}

void KeyStripService::setModules(std::vector<std::unique_ptr<Module>> modules)
{
    const size_t previous = m_modules.size();
    m_modules = std::move(modules);
    // Kept modules whose earlier open failed are tried again here, so each refresh() is also a
    // retry.
    for (const auto &module : m_modules)
        if (!module->port->isOpen())
            open(*module);
    if (m_modules.size() != previous)
        emit countDidChange(count());
}

void KeyStripService::open(Module &module)
{
    QSerialPort *port = module.port;
    port->setBaudRate(BaudRate);
    if (!port->open(QIODevice::ReadWrite)) {
        qWarning().noquote() << "Could not open the key module at" << module.path << ":" << port->errorString();
        port->clearError();
        return;
    }
    port->setBaudRate(BaudRate);
    // A pseudo-terminal has no modem lines: the error is logged and the module is used all the same.
    port->setDataTerminalReady(true);
    port->clearError();
    // A start byte left from an earlier opening would otherwise pair with the first byte of this
    // one.
    module.reader.reset();
    port->write(QByteArray(1, StartFrame));
}

int KeyStripService::indexOf(const QSerialPort *port) const
{
    for (size_t i = 0; i < m_modules.size(); ++i)
        if (m_modules[i]->port == port)
            return int(i);
    return -1;
}

// Drops one module at once, without waiting for a refresh(); the modules after it move down one
// index. Clearing m_lastAvailable makes the next poll schedule a refresh() even if the port list
// is the same, so a port that is still listed gets opened anew.
void KeyStripService::portRemoved(QSerialPort *port)
{
    const int index = indexOf(port);
    if (index < 0)
        return;
    std::vector<std::unique_ptr<Module>> modules;
    for (size_t i = 0; i < m_modules.size(); ++i) {
        if (int(i) == index) {
            m_modules[i]->port->close();
            m_modules[i]->port->deleteLater();
        } else {
            modules.push_back(std::move(m_modules[i]));
        }
    }
    m_modules.clear();
    const qint64 before = qint64(modules.size()) + 1;
    m_modules = std::move(modules);
    if (count() != before)
        emit countDidChange(count());
    // Seen again once the port list changes (a module plugged in again).
    m_lastAvailable.reset();
}

void KeyStripService::readPort(QSerialPort *port)
{
    const QByteArray bytes = port->readAll();
    const int index = indexOf(port);
    if (index < 0)
        return;
    // Code 0x13 from module 1 is key 9 + 3 = 12 there, so the global number is 1 * 18 + 12 = 30.
    for (const quint8 code : m_modules[index]->reader.append(bytes))
        emit keyPressed(quint64(index) * KeyStripProtocol::KeysPerModule + quint64(KeyFrameReader::keyIndex(code)));
}

void KeyStripService::write(Module &module, const QByteArray &block)
{
    // A block is queued whole or dropped whole: with 260000 bytes waiting, a block of 8192 would
    // pass the limit of 262144 and is left out.
    if (!module.port->isOpen() || module.port->bytesToWrite() + block.size() > MaxPendingBytes)
        return;
    module.port->write(block);
}

void KeyStripService::setKeyData(const QList<QByteArray> &blocks)
{
    for (int i = 0; i < blocks.size(); ++i) {
        // Blocks 0 to 17 go to module 0 and block 18 is the first for module 1; with one module
        // attached the loop ends there.
        const int module = i / KeyStripProtocol::KeysPerModule;
        if (module >= int(m_modules.size()))
            break;
        write(*m_modules[module], blocks.at(i));
    }
}

void KeyStripService::setBitmapAreaData(const QList<QByteArray> &blocks)
{
    for (int i = 0; i < blocks.size() && i < int(m_modules.size()); ++i)
        write(*m_modules[i], blocks.at(i));
}

std::optional<QVariantMap> KeyStripService::handleMessage(const QVariantMap &message)
{
    const QString op = message.value(QStringLiteral("op")).toString();
    if (op == QLatin1String(KeyStripProtocol::GetCount))
        return QVariantMap{{QString::fromLatin1(KeyStripProtocol::CountField), count()}};
    const bool keys = op == QLatin1String(KeyStripProtocol::SetKeyData);
    if (keys || op == QLatin1String(KeyStripProtocol::SetBitmapAreaData)) {
        // The whole list is decoded before the first write, so a malformed message reaches no
        // module.
        const auto blocks = KeyStripProtocol::decodeBlocks(message.value(QString::fromLatin1(KeyStripProtocol::BlocksField)));
        if (!blocks) {
            qWarning().noquote() << "Refused a malformed" << op << "message";
            return std::nullopt;
        }
        if (keys)
            setKeyData(*blocks);
        else
            setBitmapAreaData(*blocks);
    }
    return std::nullopt;
}
