// The peripherals, one run:
//  - the key module's labels: after a key change the client draws and packs the label bitmaps of two modules (40
//    function keys, 18 labels a module) and builds their frames; beside it, bare QPainter text of the same labels
//    into 1-bit QImages of the same size. Target: at most 1.5x.
//  - a key frame written at a pseudo-terminal standing in for a KM9, through the key-strip service (started on
//    demand, as the program does) and the client, to functionKey.pressKey at the PBX simulator over the loopback
//    XMPP server; beside it, a bare round trip on the same service link followed by the same RPC request. Medians;
//    target: at most 1.3x.
// The two sides alternate, so a loaded machine slows both rather than the ratio.
#include "../tests/app/integration/KM9Pty.h"
#include "BenchLoopback.h"
#include "HelperService.h"
#include "KeyStripProtocol.h"
#include "PbxSimulator.h"
#include "TVXFunctionKeyController.h"
#include "TVXKM9Controller.h"
#include "TVXKM9ControllerConnection.h"
#include "TVXKM9ViewController.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <algorithm>
#include <cstdio>

using namespace BenchLoopback;

namespace {

constexpr int Keys = 40;
constexpr int LabelRuns = 200;
constexpr int PressRuns = 60;
constexpr double LabelTarget = 1.5;
constexpr double PressTarget = 1.3;
const QString PressKey = QStringLiteral("yxp.v30.requests.functionKey.pressKey");

QVariantMap keyRecord(int i, const QString &state)
{
    return PbxModel::functionKey(QStringLiteral("k%1").arg(i), YXPFunctionKeyTypeBusyLampField,
                                 QStringLiteral("Colleague %1").arg(i), i, state);
}

double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : double(values[values.size() / 2]);
}

// A link that counts modules and drops the frames: the labels' cost without the serial ports.
class DroppedFrames : public KeyStripServiceLink {
public:
    void getCount(std::function<void(qint64)> reply) override { reply(2); }
    void setBitmapAreaData(const QList<QByteArray> &frames) override { bytes += frames.value(0).size(); }
    void setKeyData(const QList<QByteArray> &frames) override { bytes += frames.size(); }
    void setExportedObject(KeyStripServiceRemoteObjectProtocol *) override {}
    void setInterruptionHandler(std::function<void()>) override {}
    void resume() override {}
    void invalidate() override {}
    qint64 bytes = 0;
};

// The same labels as bare text into two 1-bit pictures of the display's size.
qint64 bareLabels(const QStringList &names, const QFont &font)
{
    qint64 sum = 0;
    for (int module = 0; module < 2; ++module) {
        QImage image(TVXKM9ViewController::Width, TVXKM9ViewController::Height, QImage::Format_Mono);
        image.fill(0);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::color1);
        const QFontMetrics metrics(font);
        for (int i = 0; i < 18; ++i) {
            const int top = i * TVXKM9ViewController::Height / 18;
            const QRect frame(4, top, TVXKM9ViewController::Width - 8, (i + 1) * TVXKM9ViewController::Height / 18 - top);
            painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(names.value(module * 18 + i), Qt::ElideRight, frame.width()));
        }
        painter.end();
        sum += image.constBits()[0];
    }
    return sum;
}

int labels()
{
    TVXFunctionKeyController keys(static_cast<XMPPYXPModule *>(nullptr));
    QVariantList records;
    QStringList names;
    for (int i = 0; i < Keys; ++i) {
        records.append(keyRecord(i, YXPFunctionKeyStateInactive));
        names.append(QStringLiteral("Colleague %1").arg(i));
    }
    keys.functionKeysChanged(records);
    auto link = std::make_unique<DroppedFrames>();
    TVXKM9Controller controller(&keys, nullptr, std::move(link));
    const QFont font = controller.viewController()->font();
    std::vector<qint64> client, bare;
    qint64 sink = 0;
    for (int run = 0; run < LabelRuns; ++run) {
        // A key changes: the client sends every frame again.
        QVariantMap changed = keyRecord(run % Keys, run % 2 ? YXPFunctionKeyStateActive : YXPFunctionKeyStateInactive);
        QElapsedTimer timer;
        timer.start();
        keys.receiveFunctionKeyState(changed);
        client.push_back(timer.nsecsElapsed());
        timer.restart();
        sink += bareLabels(names, font);
        bare.push_back(timer.nsecsElapsed());
    }
    const double ratio = median(client) / median(bare);
    std::printf("km9 labels, 2 modules after a key change: client %.3f ms, bare QPainter text into 1-bit images %.3f ms "
                "(medians of %d), ratio %.2fx (target <= %.1fx) %s\n",
                median(client) / 1e6, median(bare) / 1e6, LabelRuns, ratio, LabelTarget, ratio <= LabelTarget ? "ok" : "MISSED");
    return sink < 0 ? 2 : 0;
}

int keyPresses()
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    KM9Pty pty;
    qputenv("TOLVANEX_KEYSTRIP_PORTS", pty.path().toLocal8Bit());
    qputenv("TOLVANEX_SERVICES_DIR", QByteArray(KEYSTRIP_SERVICE_DIR));

    ProsodyServer server;
    if (!startServerForSimulator(server)) {
        return 1;
    }
    int result = 1;
    {
        PbxSimulator sim;
        QXmppClient client;
        XMPPYXPModule *module = startSimulatorAndModule(server, sim, client);
        if (!module)
            return 1;
        TVXFunctionKeyController keys(module);
        QVariantList records;
        for (int i = 0; i < 18; ++i)
            records.append(keyRecord(i, YXPFunctionKeyStateInactive));
        sim.sendEvent(client.configuration().jid(), QStringLiteral("yxp.v30.events.functionKey.functionKeysChanged"), records);
        spinUntil([&] { return keys.functionKeys().size() == 18; });
        auto link = std::make_unique<TVXKM9ControllerConnection>();
        HelperServiceConnection *channel = link->connection();
        TVXKM9Controller controller(&keys, nullptr, std::move(link));
        if (!spinUntil([&] { return controller.count() == 1; }, 30000)) {
            std::fprintf(stderr, "the key-strip service did not find the module\n");
            return 1;
        }
        spinUntil([&] { return pty.received().size() >= 1 + 7689 + 54; }, 30000);

        std::vector<qint64> frames, bare;
        for (int run = 0; run < PressRuns; ++run) {
            const int before = sim.requests(PressKey).size();
            QElapsedTimer timer;
            timer.start();
            pty.write(QByteArray::fromHex("5003"));
            if (!spinUntil([&] { return sim.requests(PressKey).size() == before + 1; }, 30000))
                return 1;
            frames.push_back(timer.nsecsElapsed());

            timer.restart();
            bool answered = false;
            channel->call(QString::fromLatin1(KeyStripProtocol::GetCount), {}, [&](const QVariantMap &) {
                module->pressKey(QStringLiteral("k3"), {}, [](const Error &) {});
                answered = true;
            });
            if (!spinUntil([&] { return answered && sim.requests(PressKey).size() == before + 2; }, 30000))
                return 1;
            bare.push_back(timer.nsecsElapsed());
        }
        const double ratio = median(frames) / median(bare);
        std::printf("km9 key frame to functionKey.pressKey at the simulator: %.3f ms, bare link round trip + the same "
                    "request %.3f ms (medians of %d), ratio %.2fx (target <= %.1fx) %s\n",
                    median(frames) / 1e6, median(bare) / 1e6, PressRuns, ratio, PressTarget,
                    ratio <= PressTarget ? "ok" : "MISSED");
        result = 0;
    }
    server.stop();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVANEX_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (const int failed = labels())
        return failed;
    return keyPresses();
}
