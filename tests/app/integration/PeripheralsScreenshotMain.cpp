// Pictures of the peripherals (scripts/screenshots): km9-labels, the label displays of two KM9 modules as the
// modules get them (the packed bitmap-area bytes turned back into pictures), module 0 above module 1.
#include "TVXFunctionKeyController.h"
#include "TVXKM9Controller.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>

namespace {

// A link that only keeps what it would send.
class KeptFrames : public KeyStripServiceLink {
public:
    // The reply comes at once, so the controller learns of two modules and draws both displays
    // inside its constructor; main reads the frames right after it, without running an event loop.
    void getCount(std::function<void(qint64)> reply) override { reply(2); }
    // Each call replaces the frames of the one before; entry 0 is module 0's display, entry 1
    // module 1's.
    void setBitmapAreaData(const QList<QByteArray> &frames) override { bitmaps = frames; }
    void setKeyData(const QList<QByteArray> &) override {}
    void setExportedObject(KeyStripServiceRemoteObjectProtocol *) override {}
    void setInterruptionHandler(std::function<void()>) override {}
    void resume() override {}
    void invalidate() override {}
    QList<QByteArray> bitmaps;
};

// Thirty-six names fill two modules of 18 labels; the first three rows go to module 0.
const char *const Names[] = {
    "Robin Miller", "Do not disturb",      "Sam Carter", "Reception",     "Forward to mobile", "Alex Johnson",
    "Sales queue",  "Night service",       "Jordan Lee", "Taylor Brooks", "Morgan Hayes",      "Casey Ward",
    "Conference 1", "Support queue",       "Door",       "Pickup group",  "Riley Parker",      "Jamie Fox",
    "Charlie Kim",  "Dana Scott",          "Emergency",  "Hotline",       "Avery Stone",       "Quinn Adams",
    "Logistics",    "Cameron Diaz-Ortega", "Finance",    "Parking",       "Front desk",        "Lab",
    "Peyton Reed",  "Skyler Moss",         "Hold music", "Call centre",   "Kendall Price",     "Drew Bishop"};

} // namespace

int main(int argc, char **argv)
{
    // Drawing the label texts needs fonts, which Qt offers only once the application object
    // exists.
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    TVXFunctionKeyController keys(static_cast<XMPPYXPModule *>(nullptr));
    QVariantList records;
    int i = 0;
    for (const char *name : Names) {
        // Makes keys 2, 9, 16, 23 and 30 active and leaves the others inactive.
        const QString state = i % 7 == 2 ? YXPFunctionKeyStateActive : YXPFunctionKeyStateInactive;
        records.append(QVariantMap{{YXPFunctionKeyKeyID, QStringLiteral("fk%1").arg(i)},
                                   {YXPFunctionKeyKeyName, QString::fromUtf8(name)},
                                   {YXPFunctionKeyKeyState, state},
                                   {YXPFunctionKeyKeyType, YXPFunctionKeyTypeBusyLampField}});
        ++i;
    }
    keys.functionKeysChanged(records);
    auto link = std::make_unique<KeptFrames>();
    KeptFrames *frames = link.get();
    TVXKM9Controller controller(&keys, nullptr, std::move(link));
    // Stops here because the loop below takes one frame per module by index.
    if (frames->bitmaps.size() != 2) {
        std::fprintf(stderr, "expected two bitmap frames, got %d\n", int(frames->bitmaps.size()));
        return 1;
    }

    // Each module's pixel bytes as a one-bit picture (highest bit leftmost, 1 dark), framed, at twice the size.
    constexpr int Scale = 2;
    constexpr int Border = 8;
    const int width = TVXKM9Controller::BitmapWidth * Scale + 2 * Border;
    // Two displays and three borders: above, between and below. For displays of 384 by 160 pixels
    // the picture is 784 by 664.
    const int height = 2 * (TVXKM9Controller::BitmapHeight * Scale + Border) + Border;
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(60, 60, 60));
    QPainter painter(&picture);
    for (int module = 0; module < 2; ++module) {
        // Kept in a named variable because the QImage below reads these bytes in place; they must
        // live until the display is drawn.
        const QByteArray pixels = frames->bitmaps.at(module).mid(TVXKM9Controller::BitmapAreaHeaderBytes);
        // The row length is passed because the packed rows follow each other without padding, at
        // one bit per pixel.
        QImage display(reinterpret_cast<const uchar *>(pixels.constData()), TVXKM9Controller::BitmapWidth,
                       TVXKM9Controller::BitmapHeight, TVXKM9Controller::BitmapWidth / 8, QImage::Format_Mono);
        display.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        const QRect target(Border, Border + module * (TVXKM9Controller::BitmapHeight * Scale + Border),
                           TVXKM9Controller::BitmapWidth * Scale, TVXKM9Controller::BitmapHeight * Scale);
        // No smooth scaling is asked for, so each pixel becomes a sharp 2 by 2 block.
        painter.drawImage(target, display.copy());
    }
    // The painter has to let go of the picture before it is saved.
    painter.end();
    const QString file = QDir(out).filePath(QStringLiteral("km9-labels.png"));
    if (!picture.save(file)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
