#pragma once

#include "CallEggAvatarImageLoading.h"
#include "CallEggTypes.h"
#include "CallProtocol.h"
#include "DerivedProperties.h"
#include "ServiceProtocols.h"
#include "TVXPasteboardWriting.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <optional>

// One party of a call as its tile shows it: artwork style, overlay, label colours, the far party's name, number and
// picture, the user's own name and number, which of the tile's buttons (accept, big and small hang-up, open door,
// mute) show, and the tile's actions on the call. The far number is looked up in the local address book, and the
// picture comes from the server's avatar (cache first) or, without one, the contact's picture.
//
// A new record announces the derived values whose inputs changed (every value with a new state, the name with a new
// far name, and so on), and any value that came out different. The values that read more than the record (whether
// the call is answerable reads its softphone call, the other calls and the primary phone; canMute the softphone's
// registration; mute its switch) are announced when those change too, so a softphone call that arrives after its
// server call's event shows the accept button at once. The far number (and a new contact lookup) follows a new far
// number, the picture a new avatar hash.
//
// Main thread only.
class CallEggViewModel : public QObject, public CallEggAvatarImageLoading, public TVXPasteboardWriting {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall)
    Q_PROPERTY(QImage avatarImage READ avatarImage WRITE setAvatarImage NOTIFY avatarImageChanged)
    Q_PROPERTY(int eggStyle READ eggStyle NOTIFY eggStyleChanged)
    Q_PROPERTY(QString overlayImageName READ overlayImageName NOTIFY overlayImageNameChanged)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY labelColorChanged)
    Q_PROPERTY(QColor secondaryLabelColor READ secondaryLabelColor NOTIFY secondaryLabelColorChanged)
    Q_PROPERTY(QString remoteName READ remoteName NOTIFY remoteNameChanged)
    Q_PROPERTY(QString remoteNumber READ remoteNumber NOTIFY remoteNumberChanged)
    Q_PROPERTY(QString localName READ localName NOTIFY localNameChanged)
    Q_PROPERTY(QString localNumber READ localNumber NOTIFY localNumberChanged)
    Q_PROPERTY(bool isAcceptButtonHidden READ isAcceptButtonHidden NOTIFY isAcceptButtonHiddenChanged)
    Q_PROPERTY(bool isBigHangupButtonHidden READ isBigHangupButtonHidden NOTIFY isBigHangupButtonHiddenChanged)
    Q_PROPERTY(bool isSmallHangupButtonHidden READ isSmallHangupButtonHidden NOTIFY isSmallHangupButtonHiddenChanged)
    Q_PROPERTY(bool isOpenDoorButtonHidden READ isOpenDoorButtonHidden NOTIFY isOpenDoorButtonHiddenChanged)
    Q_PROPERTY(bool canMute READ canMute NOTIFY canMuteChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
public:
    explicit CallEggViewModel(const CallRecord &call, QObject *parent = nullptr);

    CallRecord call() const { return m_call; }
    void setCall(const CallRecord &call);

    std::optional<AddressBookContact> contact() const { return m_contact; }
    // A different contact announces remoteName and looks its picture up; an equal one is stored silently.
    void setContact(const std::optional<AddressBookContact> &contact);
    QImage avatarImage() const override { return m_avatarImage; }
    void setAvatarImage(const QImage &image) override;

    CallEggStyle eggStyleValue() const;
    int eggStyle() const { return eggStyleValue(); }
    // The name of the overlay image; empty for none.
    QString overlayImageName() const;
    QColor labelColor() const;
    QColor secondaryLabelColor() const;
    QString remoteName() const;
    QString remoteNumber() const;
    QString localName() const;
    QString localNumber() const;
    bool isAcceptButtonHidden() const;
    bool isBigHangupButtonHidden() const;
    bool isSmallHangupButtonHidden() const;
    bool isOpenDoorButtonHidden() const;
    bool canMute() const;
    // The softphone's microphone mute (one switch for all softphone calls).
    bool mute() const;
    void setMute(bool mute);

    // The tile's actions.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void hangup();
    Q_INVOKABLE void openDoor();

    void updateContact();
    void updateContactImage();

    // The call dragged from the tile's avatar: as text its number, and, unless it has ended, its server call ID.
    QStringList writableTypesForPasteboard() const;
    QVariant pasteboardPropertyListForType(const QString &type) const;
    // A new drag's data with every writable type.
    QMimeData *mimeData() const override;

    // The far party's localised fallbacks.
    static QString unknownText();
    static QString anonymousText();

signals:
    void avatarImageChanged();
    void eggStyleChanged();
    void overlayImageNameChanged();
    void labelColorChanged();
    void secondaryLabelColorChanged();
    void remoteNameChanged();
    void remoteNumberChanged();
    void localNameChanged();
    void localNumberChanged();
    void isAcceptButtonHiddenChanged();
    void isBigHangupButtonHiddenChanged();
    void isSmallHangupButtonHiddenChanged();
    void isOpenDoorButtonHiddenChanged();
    void canMuteChanged();
    void muteChanged();

private:
    bool isAnswerable() const;
    void callBack();
    // Logs the far party's name when it changes.
    void noteShownName();

    CallRecord m_call;
    std::optional<AddressBookContact> m_contact;
    QImage m_avatarImage;
    QString m_shownName;
    DerivedProperties *m_derived = nullptr;
};
