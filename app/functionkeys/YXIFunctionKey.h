#pragma once

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class QMimeData;

// How a tile draws a key.
enum TVXFunctionKeyViewState {
    TVXFunctionKeyViewStateInactive = 0,
    TVXFunctionKeyViewStateUnavailable = 1,
    TVXFunctionKeyViewStateFlashy = 2,
    TVXFunctionKeyViewStateActive = 3,
    TVXFunctionKeyViewStateQueuePause = 4,
    TVXFunctionKeyViewStateOther = 5,
    TVXFunctionKeyViewStateDoNotDisturb = 6,
};

// One function key as the server reports it: identity, label, kind, live state and, for a busy-lamp key, the
// watched user's state, numbers and avatar. Keys are shared by reference (YXIFunctionKeyRef) between the
// controller's list, its search results, the grid's tiles and the chat views: nobody copies a key, and a change
// the controller makes is seen by every holder. changed() announces a change of any of the server-filled
// properties (once per fill); the image, the redirect settings and the call information have signals of their own.
//
// Main thread only.
class YXIFunctionKey : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString type READ type NOTIFY changed)
    Q_PROPERTY(int viewState READ viewState NOTIFY changed)
public:
    YXIFunctionKey();

    // A key made for sharing (deleted on the main loop once the last holder lets go).
    static QSharedPointer<YXIFunctionKey> make();

    QString ID() const { return m_ID; }
    void setID(const QString &ID);
    QString name() const { return m_name; }
    void setName(const QString &name);
    // None reads as the empty text, equal to no state or type value.
    QString state() const { return m_state.value_or(QString()); }
    void setState(const std::optional<QString> &state);
    QString type() const { return m_type.value_or(QString()); }
    void setType(const std::optional<QString> &type);
    QString chatID() const { return m_chatID; }
    void setChatID(const QString &chatID);
    // None behaves as an empty record.
    bool hasUserState() const { return m_userState.has_value(); }
    QVariantMap userState() const { return m_userState.value_or(QVariantMap()); }
    void setUserState(const std::optional<QVariantMap> &userState);
    QString imageHash() const { return m_imageHash; }
    void setImageHash(const QString &hash);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    qint64 position() const { return m_position; }
    void setPosition(qint64 position);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString &number);
    QString phoneNumber2() const { return m_phoneNumber2; }
    void setPhoneNumber2(const QString &number);
    QString mobilePhoneNumber() const { return m_mobilePhoneNumber; }
    void setMobilePhoneNumber(const QString &number);
    QString homePhoneNumber() const { return m_homePhoneNumber; }
    void setHomePhoneNumber(const QString &number);
    QString internalPhoneNumber() const { return m_internalPhoneNumber; }
    void setInternalPhoneNumber(const QString &number);
    QString fax() const { return m_fax; }
    void setFax(const QString &fax);
    std::optional<QVariantList> redirectSettings() const { return m_redirectSettings; }
    void setRedirectSettings(const std::optional<QVariantList> &settings);
    std::optional<QVariantList> callInfo() const { return m_callInfo; }
    void setCallInfo(const std::optional<QVariantList> &callInfo);
    std::optional<QVariantMap> contactInfo() const { return m_contactInfo; }
    void setContactInfo(const std::optional<QVariantMap> &contactInfo);

    bool isBLF() const;
    bool isBLFOrQuickDial() const;
    // Whether the user state's do-not-disturb entry is a boolean true (text does not count).
    bool isDoNotDisturb() const;
    TVXFunctionKeyViewState viewState() const;
    // The avatar as a tile shows it: none for other kinds, grey while unavailable or in do-not-disturb.
    QImage avatarImageForDisplay() const;

    // Fills every server property from one key record of the RPC interface, in the fixed order; an absent
    // entry empties its property. Image, redirect settings, call and contact information are left alone.
    void fill(const QVariantMap &record);

    // Drag pasteboard: the plain-text type and the key-ID type for busy-lamp and quick-dial keys, none else.
    QStringList writableTypesForPasteboard() const;
    std::optional<QString> pasteboardPropertyListForType(const QString &type) const;
    // The key's drag data (the writable types with their values); null for a key that cannot be dragged.
    QMimeData *mimeData() const;

signals:
    void changed();
    void imageChanged();
    void redirectSettingsChanged();
    void callInfoChanged();

private:
    template <typename T>
    void assign(T &member, const T &value);
    void announce();

    QString m_ID;
    QString m_name;
    std::optional<QString> m_state;
    std::optional<QString> m_type;
    QString m_chatID;
    std::optional<QVariantMap> m_userState;
    QString m_imageHash;
    QImage m_image;
    qint64 m_position = 0;
    QString m_email;
    QString m_phoneNumber;
    QString m_phoneNumber2;
    QString m_mobilePhoneNumber;
    QString m_homePhoneNumber;
    QString m_internalPhoneNumber;
    QString m_fax;
    std::optional<QVariantList> m_redirectSettings;
    std::optional<QVariantList> m_callInfo;
    std::optional<QVariantMap> m_contactInfo;
    bool m_filling = false;
    bool m_dirty = false;
};

using YXIFunctionKeyRef = QSharedPointer<YXIFunctionKey>;
using YXIFunctionKeyList = QList<YXIFunctionKeyRef>;
