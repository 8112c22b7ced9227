#pragma once

#include "YXIFunctionKey.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QImage;
class Settings;
class TVXFunctionKeyController;
class TVXKM9ViewController;

// What the key-strip service does for the program (the service's side of the link).
class KeyStripServiceProtocol {
public:
    virtual ~KeyStripServiceProtocol() = default;
    // Answers the number of attached modules.
    virtual void getCount(std::function<void(qint64 count)> reply) = 0;
    // Frame i to module i.
    virtual void setBitmapAreaData(const QList<QByteArray> &frames) = 0;
    // Frame i to module i / 18.
    virtual void setKeyData(const QList<QByteArray> &frames) = 0;
};

// What the service tells the program.
class KeyStripServiceRemoteObjectProtocol {
public:
    virtual ~KeyStripServiceRemoteObjectProtocol() = default;
    virtual void countDidChange(qint64 newCount) = 0;
    virtual void keyPressed(quint64 keyNumber) = 0;
};

// The program's connection to the key-strip service: calls go to the service, its callbacks to the exported
// object, on the main thread. After the service went away the interruption handler runs once; the next call
// starts the service again. Calls made while the service cannot be reached are lost.
class KeyStripServiceLink : public KeyStripServiceProtocol {
public:
    virtual void setExportedObject(KeyStripServiceRemoteObjectProtocol *object) = 0;
    virtual void setInterruptionHandler(std::function<void()> handler) = 0;
    virtual void resume() = 0;
    virtual void invalidate() = 0;
};

// The program's side of the KM9 key modules: puts the user's function keys on the modules' keys, 18 a module
// (function key n on module n / 18, column (n mod 18) / 9, key n mod 9), shows each key's state on its lamp and the
// keys' names on the module's display, and presses the function key whose module key was pressed. Every frame the
// service writes is built here, from scratch, on every change of the module count, the key list or a key's state.
//
// Main thread; the link delivers the service's callbacks there.
class TVXKM9Controller : public QObject, public KeyStripServiceRemoteObjectProtocol {
    Q_OBJECT
public:
    static constexpr char KeyLampCommand = 0x4C;
    static constexpr char BitmapAreaCommand = 0x41;
    static constexpr int BitmapWidth = 384;
    static constexpr int BitmapHeight = 160;
    static constexpr int BitmapBytes = BitmapWidth / 8 * BitmapHeight;
    static constexpr int BitmapAreaHeaderBytes = 9;
    static constexpr int BitmapAreaFrameBytes = BitmapAreaHeaderBytes + BitmapBytes;
    // The settings key: inactive busy lamps of users not in do-not-disturb light up (lamp mode 6).
    static constexpr const char *InactiveFunctionKeyAlwaysOnKey = "KM9InactiveFunctionKeyAlwaysOn";

    enum LampMode : quint8 { LampOff = 0, LampOn = 5, LampInactiveOn = 6, LampFlashing = 7 };

    // Connects (link->resume()), asks the count and follows the function keys' changes. settings may be null
    // (the inactive-lamp setting then reads as off).
    TVXKM9Controller(TVXFunctionKeyController *functionKeys, Settings *settings, std::unique_ptr<KeyStripServiceLink> link,
                     QObject *parent = nullptr);
    ~TVXKM9Controller() override;

    qint64 count() const { return m_count; }
    TVXKM9ViewController *viewController() const { return m_viewController; }
    KeyStripServiceLink *connection() const { return m_connection.get(); }

    void getCount();
    // Builds and sends every frame of every module (nothing while the count is 0).
    void updateFunctionKeys();
    void functionKeysDidChange();

    // KeyStripServiceRemoteObjectProtocol
    void countDidChange(qint64 newCount) override;
    void keyPressed(quint64 keyNumber) override;

    // The three bytes that set the lamp of key keyNumber (0 to 8) in column (0 or 1) for functionKey (or none).
    QByteArray commandForKeyNumber(int keyNumber, int column, const YXIFunctionKey *functionKey) const;
    static LampMode lampMode(const YXIFunctionKey *functionKey, bool inactiveAlwaysOn);
    // The module's whole display for up to 18 keys: the 9-byte header, then the pixel bytes.
    QByteArray commandForBitmapAreaWithFunctionKeys(const YXIFunctionKeyList &functionKeys);
    // The 7,680 pixel bytes of the labels of up to 18 keys.
    QByteArray dataForBimapAreaWithFunctionKeys(const YXIFunctionKeyList &functionKeys);
    // The pixel bytes of a drawn 160 x 384 view: turned a quarter clockwise to 384 x 160, one bit a pixel (1 for a
    // grey value below 128), rows first, the leftmost pixel in the highest bit.
    static QByteArray packBitmap(const QImage &view);

signals:
    void countChanged(qint64 count);
    // Every frame was built and handed to the service (tests and benchmarks follow this).
    void framesSent();

private:
    bool inactiveAlwaysOn() const;
    YXIFunctionKeyList functionKeys() const;

    QPointer<TVXFunctionKeyController> m_functionKeys;
    Settings *m_settings;
    std::unique_ptr<KeyStripServiceLink> m_connection;
    TVXKM9ViewController *m_viewController;
    qint64 m_count = 0;
};
