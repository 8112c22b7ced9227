/*
 * Turns the function key list into lamp frames and display bitmaps for the attached key modules,
 * and turns module key presses back into function key presses. The module count comes from the
 * service, as the answer to getCount() or through countDidChange(), and nothing is drawn until it
 * is above 0. A new count and a change in the function keys both end in updateFunctionKeys(),
 * which rebuilds every frame instead of tracking differences. After an interruption the count
 * drops to 0 and is asked again, and the answer redraws the modules.
 */
#include "TVXKM9Controller.h"

#include "KeyStripProtocol.h"
#include "Log.h"
#include "Settings.h"
#include "TVXFunctionKeyController.h"
#include "TVXKM9ViewController.h"
#include "YXPConstants.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

namespace {

// The loops below run over two columns, so KeysPerModule has to stay twice KeysPerColumn, as 18 is
// of 9.
constexpr int KeysPerModule = KeyStripProtocol::KeysPerModule;
constexpr int KeysPerColumn = KeyStripProtocol::KeysPerColumn;

// A count from the service within what a message can carry.
qint64 boundedCount(qint64 count)
{
    // A negative count becomes 0, and the upper limit also bounds the frame lists built from the
    // count.
    return std::clamp<qint64>(count, 0, KeyStripProtocol::MaxModules);
}

// 0x41, 0x0000, the last column (159) and row (383) of the drawn view, the pixel byte count (0x1E00), big-endian.
constexpr unsigned char BitmapAreaHeader[TVXKM9Controller::BitmapAreaHeaderBytes] = {0x41, 0x00, 0x00, 0x00, 0x9F,
                                                                                     0x01, 0x7F, 0x1E, 0x00};

} // namespace

TVXKM9Controller::TVXKM9Controller(TVXFunctionKeyController *functionKeys, Settings *settings,
                                   std::unique_ptr<KeyStripServiceLink> link, QObject *parent)
    : QObject(parent), m_functionKeys(functionKeys), m_settings(settings), m_connection(std::move(link)),
      m_viewController(new TVXKM9ViewController(this))
{
    // The receiver and the interruption handler are set before resume(), so that the first
    // callbacks already have somewhere to go.
    m_connection->setExportedObject(this);
    // The link keeps the handler, so it holds a guarded pointer and does nothing once the
    // controller is gone.
    QPointer<TVXKM9Controller> self(this);
    m_connection->setInterruptionHandler([self] {
        if (!self)
            return;
        // With the count at 0, updateFunctionKeys() sends nothing until the service has answered
        // again.
        self->m_count = 0;
        emit self->countChanged(0);
        self->getCount();
    });
    m_connection->resume();
    getCount();
    if (functionKeys)
        connect(functionKeys, &TVXFunctionKeyController::didChange, this, &TVXKM9Controller::functionKeysDidChange);
}

TVXKM9Controller::~TVXKM9Controller()
{
    // The link holds a plain pointer to this object as its exported object, so it is ended while
    // the object still exists.
    m_connection->invalidate();
}

YXIFunctionKeyList TVXKM9Controller::functionKeys() const
{
    return m_functionKeys ? m_functionKeys->functionKeys() : YXIFunctionKeyList();
}

bool TVXKM9Controller::inactiveAlwaysOn() const
{
    return m_settings && m_settings->boolForKey(QString::fromLatin1(InactiveFunctionKeyAlwaysOnKey));
}

void TVXKM9Controller::getCount()
{
    QPointer<TVXKM9Controller> self(this);
    m_connection->getCount([self](qint64 count) {
        if (!self)
            return;
        self->m_count = boundedCount(count);
        emit self->countChanged(self->m_count);
        self->updateFunctionKeys();
    });
}

void TVXKM9Controller::functionKeysDidChange()
{
    updateFunctionKeys();
}

void TVXKM9Controller::updateFunctionKeys()
{
    if (m_count <= 0)
        return;
    const YXIFunctionKeyList keys = functionKeys();
    QList<QByteArray> keyFrames;
    QList<QByteArray> bitmapFrames;
    for (qint64 module = 0; module < m_count; ++module) {
        for (int column = 0; column < 2; ++column) {
            for (int key = 0; key < KeysPerColumn; ++key) {
                // Module 1, column 1, key 4 gives 18 + 9 + 4 = 31. A position past the end of the
                // list gets a null key and so a lamp-off frame, which clears keys that no longer
                // have a function.
                const qint64 position = module * KeysPerModule + column * KeysPerColumn + key;
                keyFrames.append(commandForKeyNumber(key, column, position < keys.size() ? keys.at(position).data() : nullptr));
            }
        }
        // With 20 function keys the second module starts at 18 and gets two keys; a third would
        // start at 36 and get an empty list. It still needs its frame, because the service finds
        // the module by the frame's place in the list.
        const qint64 first = module * KeysPerModule;
        bitmapFrames.append(
            commandForBitmapAreaWithFunctionKeys(first < keys.size() ? keys.mid(first, KeysPerModule) : YXIFunctionKeyList()));
    }
    m_connection->setBitmapAreaData(bitmapFrames);
    m_connection->setKeyData(keyFrames);
    emit framesSent();
}

void TVXKM9Controller::countDidChange(qint64 newCount)
{
    TVX_LOG_DEBUG("{} newCount: {}", "-[TVXKM9Controller countDidChange:]", newCount);
    m_count = boundedCount(newCount);
    emit countChanged(m_count);
    updateFunctionKeys();
}

void TVXKM9Controller::keyPressed(quint64 keyNumber)
{
    TVX_LOG_DEBUG("{} keyNumber: {}", "-[TVXKM9Controller keyPressed:]", keyNumber);
    const YXIFunctionKeyList keys = functionKeys();
    // The number counts through all modules, as position does in updateFunctionKeys(): 20 is the
    // third key of the second module. A number past the list belongs to a key without a function
    // and is ignored. The check also keeps the int conversion below in range.
    if (keyNumber >= quint64(keys.size()) || !m_functionKeys)
        return;
    m_functionKeys->pressKey(keys.at(int(keyNumber))->ID());
}

TVXKM9Controller::LampMode TVXKM9Controller::lampMode(const YXIFunctionKey *functionKey, bool inactiveAlwaysOn)
{
    if (!functionKey)
        return LampOff;
    const QString state = functionKey->state();
    // A user state without a do-not-disturb entry reads as false, so such a user counts as not in
    // do-not-disturb. If one of the conditions fails, an inactive key falls through to LampOff.
    if (state == YXPFunctionKeyStateInactive && functionKey->type() == YXPFunctionKeyTypeBusyLampField &&
        !functionKey->userState().value(YXPUserStateKeyDoNotDisturbSetting).toBool() && inactiveAlwaysOn)
        return LampInactiveOn;
    if (state == YXPFunctionKeyStateActive || state == YXPFunctionKeyStateQueuePause)
        return LampOn;
    if (state == YXPFunctionKeyStateFlashy)
        return LampFlashing;
    return LampOff;
}

QByteArray TVXKM9Controller::commandForKeyNumber(int keyNumber, int column, const YXIFunctionKey *functionKey) const
{
    QByteArray frame(3, '\0');
    frame[0] = KeyLampCommand;
    // The column goes in the high four bits and the key in the low four: column 1, key 4 gives 20,
    // or 0x14.
    frame[1] = char(column * 16 + keyNumber);
    // The setting is read again for each frame, so a changed value shows at the next rebuild.
    frame[2] = char(lampMode(functionKey, inactiveAlwaysOn()));
    return frame;
}

QByteArray TVXKM9Controller::commandForBitmapAreaWithFunctionKeys(const YXIFunctionKeyList &functionKeys)
{
    // The length is given explicitly because the header contains zero bytes, at which a plain C
    // string would end.
    QByteArray frame(reinterpret_cast<const char *>(BitmapAreaHeader), BitmapAreaHeaderBytes);
    frame.append(dataForBimapAreaWithFunctionKeys(functionKeys));
    return frame;
}

QByteArray TVXKM9Controller::dataForBimapAreaWithFunctionKeys(const YXIFunctionKeyList &functionKeys)
{
    // One view controller draws all modules, so its image has to be packed before the next
    // module's keys replace these.
    m_viewController->setRepresentedObject(functionKeys);
    return packBitmap(m_viewController->image());
}

QByteArray TVXKM9Controller::packBitmap(const QImage &view)
{
    // Starts with all bits 0, so only dark pixels are written, and a view smaller than expected
    // leaves the rest 0.
    QByteArray bytes(BitmapBytes, '\0');
    const QImage grey = view.format() == QImage::Format_Grayscale8 ? view : view.convertToFormat(QImage::Format_Grayscale8);
    // The limits look swapped because the view is turned: its width becomes the bitmap's rows.
    // They keep a larger image from writing past the buffer.
    const int width = std::min(grey.width(), BitmapHeight);
    const int height = std::min(grey.height(), BitmapWidth);
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    constexpr int RowBytes = BitmapWidth / 8;
    // View pixel (x, y) lands at column 383 - y of row x.
    for (int y = 0; y < height; ++y) {
        const uchar *line = grey.constScanLine(y);
        // View pixel (2, 0) goes to column 383 of row 2: byte 383 / 8 = 47 within the row, bit
        // 0x80 >> 7 = 0x01, and with 48 bytes a row, byte 2 * 48 + 47 = 143 of the buffer. Column
        // and bit depend only on y, so the inner loop just steps from row to row.
        const int column = BitmapWidth - 1 - y;
        const unsigned char bit = 0x80 >> (column & 7);
        unsigned char *byte = out + column / 8;
        for (int x = 0; x < width; ++x)
            if (line[x] < 128)
                byte[x * RowBytes] |= bit;
    }
    return bytes;
}
