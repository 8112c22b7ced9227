/*
 * Checks the rules that turn what a user typed, and the machine it was typed on, into the parts of
 * a stream login. One group covers the name and the password: the name is filtered, and its form
 * decides whether the password goes out as a digest or as typed. The other covers the resource
 * suffix, which takes the address of a built-in wired interface or, without one, a value derived
 * from the machine's identity. Interfaces are passed in as plain data or read from a folder tree
 * built for the test, so most results do not depend on the computer running them.
 */
#include "StreamLoginRules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace StreamLoginRules;

// The name is what stands after the last backslash and before the first @: a@b@c gives a, and
// CORP\SUB\alice gives alice. Nothing may remain, as with @host, and the result is then empty
// rather than the typed text.
TEST(StreamLoginRules, FiltersDomainPartsOffTheTypedName)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"CORP\\alice@pbx.example.com", "alice"},
        {"alice@pbx.example.com", "alice"},
        {"a@b@c", "a"},
        {"CORP\\SUB\\alice", "alice"},
        {"alice", "alice"},
        {"", ""},
        {"trailing\\", ""},
        {"@host", ""},
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(filteredUserNameForUserName(typed), expected) << typed.toStdString();
}

// Two conditions must hold: the user part has no character other than digits, and the setting
// equals it exactly. So 1234 against 01234 fails although both are numeric, while the empty name
// passes both conditions and counts as numeric.
TEST(StreamLoginRules, OnlyANumericLoginTypedAsIsUsesTheDigest)
{
    struct Case {
        QString userPart;
        QString setting;
        bool obscured;
    };
    const std::vector<Case> cases = {
        {"1234", "1234", true},
        {"1234", "1234@pbx", false},     // typed with a domain part
        {"1234", "CORP\\1234", false},   // typed with a Windows domain
        {"12a34", "12a34", false},
        {"alice", "alice", false},
        {"a1234", "a1234", false},
        {"", "", true},
        {"1234", "01234", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shouldUseObscuredPassword(c.userPart, c.setting), c.obscured) << c.userPart.toStdString() << " / " << c.setting.toStdString();
}

// The expected values are fixed because a server account may hold this digest as its password; a
// change in case, encoding or hashing would lock such accounts out.
TEST(StreamLoginRules, DigestFormIsStableLowercaseHex)
{
    EXPECT_EQ(obscuredPassword("1234", "secret"),
              "b6d180654e2fd4434a6be2f2a013dafb97e4d459ffdf5264ec9e546aab68af854bcb2c7b7998f0ed00a6ce46c0ae1ba26731be7319c8b7644ec26d979787a195");
    // The eight characters make ten bytes in UTF-8, since ä and ö take two each, so hashing
    // another encoding would give a different digest.
    EXPECT_EQ(obscuredPassword("4711", QString::fromUtf8("pässwörd")),
              "9f4c7492cdba2a305b8780b309b114e49b35045744d76ad0283df8f149b8a89407e33f6a7304fb3b8c3b1ef14b8979f0dbf36e3425e050c1a997b0848894e0e1")
        << "UTF-8 bytes are hashed";
    EXPECT_EQ(passwordForAuthentication("1234", "secret", "1234"), obscuredPassword("1234", "secret"));
    EXPECT_EQ(passwordForAuthentication("alice", "secret", "alice"), "secret");
}

// The primary wired interface: built-in Ethernet, first on its bus, up or not; never a wireless, virtual or USB one,
// so the suffix stays while the network in use changes.
TEST(StreamLoginRules, PrimaryMacIsTheBuiltInWiredInterfaces)
{
    const NetworkInterface onboard{"eno1", 1, "/sys/devices/pci0000:00/0000:00:1f.6", false, "54:EE:75:00:00:01"};
    const NetworkInterface pci{"enp3s0", 1, "/sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0", false, "54:ee:75:00:00:02"};
    const NetworkInterface legacyName{"eth1", 1, "/sys/devices/pci0000:00/0000:00:03.0", false, "54:ee:75:00:00:03"};
    const NetworkInterface wireless{"wlp2s0", 1, "/sys/devices/pci0000:00/0000:00:14.3", true, "a0:b1:c2:00:00:04"};
    // Its path also begins with a PCI address, and 14.0 sorts before the 1c.0 of the built-in
    // card. Bus order alone would choose it, so the usb part of the path has to rule it out.
    const NetworkInterface usb{"enx00e04c680001", 1, "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0", false,
                               "00:e0:4c:68:00:01"};
    const NetworkInterface bridge{"docker0", 1, "", false, "02:42:ac:11:00:01"};
    const NetworkInterface veth{"veth1a2b", 1, "", false, "6e:10:00:00:00:05"};
    const NetworkInterface loopback{"lo", 772, "", false, "00:00:00:00:00:00"};
    const NetworkInterface tunnel{"tun0", 65534, "", false, ""};
    // An address of zeros counts as no address, even on an interface with a device on the bus.
    const NetworkInterface noAddress{"eno2", 1, "/sys/devices/pci0000:00/0000:00:1f.7", false, "00:00:00:00:00:00"};
    const NetworkInterface infiniband{"ib0", 32, "/sys/devices/pci0000:00/0000:00:02.0", false,
                                      "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0f:00:01"};
    // The order within a list must not matter. With onboard at 1f.6 listed before pci at 1c.0, pci
    // still wins because its path comes first, and eth1 at 03.0 beats eno1 in the same way.
    const struct {
        const char *name;
        QList<NetworkInterface> interfaces;
        std::optional<QString> mac;
    } cases[] = {
        {"wired alone, lowercase", {onboard}, "54:ee:75:00:00:01"},
        {"wired beside wireless, in either order", {wireless, onboard}, "54:ee:75:00:00:01"},
        {"wireless alone", {wireless}, std::nullopt},
        {"virtual ones beside wired", {bridge, veth, loopback, tunnel, pci}, "54:ee:75:00:00:02"},
        {"virtual ones alone", {bridge, veth, loopback, tunnel}, std::nullopt},
        {"a USB adapter does not count", {usb, wireless}, std::nullopt},
        {"a USB adapter beside built-in", {usb, pci}, "54:ee:75:00:00:02"},
        {"two built-in: the first on the bus", {onboard, pci}, "54:ee:75:00:00:02"},
        {"the bus decides, not the names", {onboard, legacyName}, "54:ee:75:00:00:03"},
        {"no address, and not Ethernet", {noAddress, infiniband}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(primaryMACAddress(c.interfaces), c.mac) << c.name;
}

// The kernel's description as networkInterfaces() reads it: a hardware interface has a device, a wireless one its
// wireless folder, a virtual one neither.
TEST(StreamLoginRules, NetworkInterfacesAreReadFromTheKernelsFolders)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath("net"));
    // Lays out one interface as the kernel does. A failed assertion in here leaves just the
    // lambda, not the test; the size check after the reading catches an interface that is missing
    // altogether.
    const auto add = [&](const QString &name, const QString &type, const QString &address, const QString &device, bool wireless) {
        ASSERT_TRUE(dir.mkpath("net/" + name));
        const auto write = [&](const QString &file, const QString &text) {
            QFile f(dir.filePath("net/" + name + '/' + file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The kernel ends these values with a newline, so the reader has to strip it before it
            // compares or converts them.
            f.write(text.toLatin1() + '\n');
        };
        write("type", type);
        write("address", address);
        if (!device.isEmpty()) {
            ASSERT_TRUE(dir.mkpath(device));
            // The device is a link, as in the kernel's tree. The reader must follow it, because
            // the bus position is in the target's path and not in net/eno1/device.
            ASSERT_TRUE(QFile::link(dir.filePath(device), dir.filePath("net/" + name + "/device")));
        }
        if (wireless) {
            ASSERT_TRUE(dir.mkpath("net/" + name + "/wireless"));
        }
    };
    add("eno1", "1", "54:EE:75:00:00:01", "devices/pci0000:00/0000:00:1f.6", false);
    add("wlp2s0", "1", "a0:b1:c2:00:00:04", "devices/pci0000:00/0000:00:14.3", true);
    add("docker0", "1", "02:42:ac:11:00:01", {}, false);
    const QList<NetworkInterface> read = networkInterfaces(dir.filePath("net"));
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(read.size(), 3);
    // The result is ordered by name, not by creation: docker0 was added last and comes first.
    EXPECT_EQ(read[0].name, "docker0");
    EXPECT_TRUE(read[0].devicePath.isEmpty());
    EXPECT_EQ(read[1].name, "eno1");
    EXPECT_EQ(read[1].type, 1);
    EXPECT_TRUE(read[1].devicePath.endsWith("devices/pci0000:00/0000:00:1f.6")) << read[1].devicePath.toStdString();
    // Written in capitals above, so the lowercase form comes from the reading itself.
    EXPECT_EQ(read[1].address, "54:ee:75:00:00:01");
    EXPECT_FALSE(read[1].wireless);
    EXPECT_TRUE(read[2].wireless);
    EXPECT_EQ(primaryMACAddress(read), "54:ee:75:00:00:01");
    EXPECT_TRUE(networkInterfaces(dir.filePath("missing")).isEmpty());
}

// Without a wired interface the suffix comes from the machine's identity: the same form, the same on every start,
// another on another machine, and not the identity itself.
TEST(StreamLoginRules, MachineSuffixIsStablePrivateAndShapedAsAnAddress)
{
    const QByteArray machine = "4f1c2d3e4a5b6c7d8e9f0a1b2c3d4e5f\n";
    const auto suffix = machineSuffix(machine);
    // The value is dereferenced from here on, so the test must end if there is none.
    ASSERT_TRUE(suffix);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$").match(*suffix).hasMatch()) << suffix->toStdString();
    // The two lowest bits of the first byte: the lower one clear means unicast, the upper one set
    // means locally administered. A first byte of 54 gives 0 here and would pass for a
    // manufacturer's address; 56 gives 2.
    EXPECT_EQ(suffix->left(2).toInt(nullptr, 16) & 0x03, 0x02) << "locally administered unicast";
    // The trailing newline of the identity must not count, or the suffix would depend on how the
    // text was read.
    EXPECT_EQ(machineSuffix("4f1c2d3e4a5b6c7d8e9f0a1b2c3d4e5f"), suffix);
    EXPECT_NE(machineSuffix("0a1b2c3d4e5f4f1c2d3e4a5b6c7d8e9f"), suffix);
    // Without the colons the suffix is twelve hex digits in a row, which would show up here if
    // they were simply cut out of the identity.
    EXPECT_FALSE(QString(machine).remove(':').contains(QString(*suffix).remove(':')));
    // An identity that is empty, or empty once the newline is gone, gives no suffix; otherwise all
    // such machines would share one.
    EXPECT_FALSE(machineSuffix(""));
    EXPECT_FALSE(machineSuffix("\n"));
    // This machine's suffix has the same form in every case.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$").match(resourceSuffix()).hasMatch());
}
