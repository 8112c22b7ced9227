#include "HidFixtures.h"

#include <QFile>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace HidFixtures {

Tree::Tree()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("sys"));
    // add() links into dev without creating it, so it must exist first.
    QDir(m_dir.path()).mkpath(QStringLiteral("dev"));
}

Tree::~Tree()
{
    // Descriptors close only here; remove() leaves them open.
    for (const Node &node : m_nodes) {
        ::close(node.master);
        ::close(node.slave);
    }
}

int Tree::add(const QString &name, const QString &hidName, const QByteArray &descriptor)
{
    Node node;
    char path[256] = {};
    if (openpty(&node.master, &node.slave, path, nullptr, nullptr) != 0)
        return -1;
    // Raw mode stops the terminal from echoing input reports back to the master, where
    // readWritten() would take them for lamp reports, and from translating bytes such as 0x0a.
    termios raw;
    tcgetattr(node.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(node.slave, TCSANOW, &raw);
    // Lets readWritten() stop when nothing is pending instead of blocking.
    fcntl(node.master, F_SETFL, fcntl(node.master, F_GETFL) | O_NONBLOCK);
    node.slavePath = QString::fromLocal8Bit(path);
    // Stored before the files are written, so a later failure still gets both ends closed.
    m_nodes.push_back(node);

    const QString device = QDir(sysfs()).filePath(name + QStringLiteral("/device"));
    QDir().mkpath(device);
    QFile report(device + QStringLiteral("/report_descriptor"));
    if (!report.open(QIODevice::WriteOnly) || report.write(descriptor) != descriptor.size())
        return -1;
    QFile uevent(device + QStringLiteral("/uevent"));
    if (!uevent.open(QIODevice::WriteOnly))
        return -1;
    uevent.write("DRIVER=hid-generic\nHID_ID=0003:0000047F:0000C056\nHID_NAME=" + hidName.toUtf8() +
                 "\nHID_PHYS=usb-0000:00:14.0-1/input3\n");
    QFile::link(node.slavePath, QDir(dev()).filePath(name));
    return node.master;
}

QString Tree::addInputNode(const QString &name, const QString &input, const QString &event)
{
    QDir().mkpath(QDir(sysfs()).filePath(name + QStringLiteral("/device/input/") + input + QLatin1Char('/') + event));
    QDir().mkpath(QDir(dev()).filePath(QStringLiteral("input")));
    const QString node = QDir(dev()).filePath(QStringLiteral("input/") + event);
    QFile file(node);
    return file.open(QIODevice::WriteOnly) ? node : QString();
}

void Tree::remove(const QString &name)
{
    QDir(QDir(sysfs()).filePath(name)).removeRecursively();
    // Deletes the link, not the terminal it points to.
    QFile::remove(QDir(dev()).filePath(name));
}

QByteArray Tree::readWritten(int master)
{
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        // An empty queue and a read error both end the drain.
        if (n <= 0)
            return bytes;
        bytes.append(buffer, int(n));
    }
}

bool Tree::writeInput(int master, const QByteArray &report)
{
    return ::write(master, report.constData(), size_t(report.size())) == report.size();
}

} // namespace HidFixtures
