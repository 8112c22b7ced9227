#pragma once

// Report descriptors and a synthetic hidraw tree for the headset tests: a sysfs folder of hidraw entries whose nodes
// are pseudo-terminals (the test writes input reports to the master side and reads the lamp reports there), and the
// input nodes the kernel would make for a device (plain files: no evdev device can be made here).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace HidFixtures {

// A telephony headset: report 1 carries the hook switch and mute; report 2 the off-hook and ring lamps, nested two
// collections down.
inline QByteArray headsetDescriptor()
{
    return QByteArray::fromHex("050b0905a101"                     // Telephony, Headset, Application
                               "8501150025010920092f750195028102" // id 1: hook switch, mute
                               "750195068103"                     // padding
                               "85020508"                         // id 2, LED page
                               "a102a102"                         // two logical collections
                               "09170918750195029102"             // off-hook, ring: output
                               "750195069103"                     // padding
                               "c0c0c0");
}

// A headphone remote: consumer control with play/pause and 0x89, no report ids.
inline QByteArray remoteDescriptor()
{
    return QByteArray::fromHex("050c0901a10115002501"   // Consumer, Consumer Control, Application
                               "0acd000989750195028102" // play/pause, 0x89
                               "750195068103c0");
}

// A keyboard that also has a play/pause key: never a remote.
inline QByteArray keyboardDescriptor()
{
    return QByteArray::fromHex("05010906a101"                         // Generic Desktop, Keyboard, Application
                               "050719e029e715002501750195088102"     // modifier keys
                               "050c09cd750195018102750195078103c0"); // play/pause
}

struct Node {
    int master = -1;
    int slave = -1;
    QString slavePath;
};

// The tree: sys/<name>/device/{report_descriptor,uevent,input/}, dev/<name> -> the pty's slave, dev/input/.
class Tree {
public:
    Tree();
    ~Tree();
    bool isValid() const { return m_dir.isValid(); }
    QString sysfs() const { return m_dir.filePath(QStringLiteral("sys")); }
    QString dev() const { return m_dir.filePath(QStringLiteral("dev")); }
    // Adds a device; its node's master side, or -1.
    int add(const QString &name, const QString &hidName, const QByteArray &descriptor);
    void remove(const QString &name);
    // Gives device name the evdev node dev/input/<event> under sysfs <name>/device/input/<input>/<event>; its path.
    QString addInputNode(const QString &name, const QString &input, const QString &event);
    // The bytes written to the node so far (drained).
    QByteArray readWritten(int master);
    bool writeInput(int master, const QByteArray &report);

private:
    QTemporaryDir m_dir;
    std::vector<Node> m_nodes;
};

} // namespace HidFixtures
