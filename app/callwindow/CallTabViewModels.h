#pragma once

#include "CallProtocol.h"
#include "DerivedProperties.h"
#include "ServiceProtocols.h"
#include "TVXVideoCaptureDevice.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <optional>

// The view models of the tabs under a call window's tiles. Each keeps the record of the call the tab area works on
// (the tabs view model hands every record down) and derives what it shows from it at each read; what reads more than
// the record (mailboxes, conference rooms, the softphone call, the address book) is announced when that changes too.
//
// Main thread only.

// The mailbox tab: the user's voicemail boxes; choosing one sends the waiting call there.
class CallMailboxTabViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList mailboxes READ mailboxes NOTIFY mailboxesChanged)
public:
    explicit CallMailboxTabViewModel(const CallRecord &call, QObject *parent = nullptr)
        : QObject(parent), m_call(call), m_derived(new DerivedProperties(this, {"mailboxes"}))
    {
    }

    CallRecord call() const { return m_call; }
    void setCall(const CallRecord &call) { m_call = call; }
    // The connection manager's mailboxes ("id", "name"), read afresh each time.
    QVariantList mailboxes() const;
    void forwardTo(const QString &mailboxID);

signals:
    void mailboxesChanged();

private:
    CallRecord m_call;
    DerivedProperties *m_derived;
};

// Which function keys the conference and consultation tab offers: busy-lamp and quick-dial keys, none of the user,
// the partner or anyone still in the conference.
struct FunctionKeysFilter {
    QStringList types;
    QSet<QString> excludedChatIDs;
    bool matches(const QString &type, const QString &chatID) const
    {
        return types.contains(type) && !excludedChatIDs.contains(chatID);
    }
};

// The tab that redirects a ringing call, places a consultation call or adds a conference participant.
class CallConferenceConsultTabViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isHoldButtonHidden READ isHoldButtonHidden NOTIFY isHoldButtonHiddenChanged)
    Q_PROPERTY(bool showBlindTransferButtons READ showBlindTransferButtons NOTIFY showBlindTransferButtonsChanged)
    Q_PROPERTY(QStringList excludedChatIDs READ excludedChatIDs NOTIFY functionKeysFilterPredicateChanged)
public:
    enum class State { Redirect = 0, Consult = 1, Conference = 2 };

    explicit CallConferenceConsultTabViewModel(const CallRecord &call, QObject *parent = nullptr)
        : QObject(parent), m_call(call), m_derived(new DerivedProperties(this, {"excludedChatIDs"}))
    {
    }

    CallRecord call() const { return m_call; }
    // Announces the function keys' filter when it comes out different.
    void setCall(const CallRecord &call);
    State state() const { return m_state; }
    // A new mode sets both flags anew; the current one changes nothing.
    void setState(State state);
    bool isHoldButtonHidden() const { return m_holdButtonHidden; }
    bool showBlindTransferButtons() const { return m_showBlindTransferButtons; }

    FunctionKeysFilter functionKeysFilterPredicate() const;
    // The chat addresses the filter leaves out, sorted.
    QStringList excludedChatIDs() const;
    // Leaves the conference room of a conference, else holds the call.
    void hold();
    // A typed number: the dial string of the normaliser (nothing when it gives none), then forward or consult.
    void forwardOrConsultWithNumber(const QString &number);
    // By the call's state: forwards a ringing call, consults from a connected one; nothing otherwise.
    void forwardOrConsultWithFunctionKey(const QString &target);
    // Forwards whatever the state (blind transfer).
    void forwardWithFunctionKey(const QString &target);

signals:
    void isHoldButtonHiddenChanged();
    void showBlindTransferButtonsChanged();
    void functionKeysFilterPredicateChanged();

private:
    CallRecord m_call;
    State m_state = State::Redirect;
    bool m_holdButtonHidden = true;
    bool m_showBlindTransferButtons = false;
    DerivedProperties *m_derived;
};

// The extras tab: the partner's address-book entry, recording, switching the phone, call-response pages.
class CallExtrasTabViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isContactsButtonEnabled READ isContactsButtonEnabled NOTIFY callChanged)
    Q_PROPERTY(QString contactsButtonTitle READ contactsButtonTitle NOTIFY contactChanged)
    Q_PROPERTY(bool isRecordingButtonEnabled READ isRecordingButtonEnabled NOTIFY callChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY callChanged)
    Q_PROPERTY(bool isSwitchPhoneButtonEnabled READ isSwitchPhoneButtonEnabled NOTIFY callChanged)
public:
    explicit CallExtrasTabViewModel(const CallRecord &call, QObject *parent = nullptr)
        : QObject(parent), m_call(call),
          m_derived(new DerivedProperties(
              this, {"isContactsButtonEnabled", "isRecordingButtonEnabled", "isRecording", "isSwitchPhoneButtonEnabled"}))
    {
    }

    CallRecord call() const { return m_call; }
    // Announces the call's derived values, then looks the partner up in the address book.
    void setCall(const CallRecord &call);
    std::optional<AddressBookContact> contact() const { return m_contact; }

    bool isContactsButtonEnabled() const;
    QString contactsButtonTitle() const;
    bool isRecordingButtonEnabled() const;
    bool isRecording() const;
    // Any value toggles the recording on the server.
    void setRecording(bool recording);
    bool isSwitchPhoneButtonEnabled() const;
    // The BrowserCallResponseURLs entries with "showInMenu" true, in order.
    QList<QVariantMap> browserConfigs() const;

    void contactsButtonAction();
    void switchPhone();
    void openBrowserWith(const QVariantMap &config);
    void lookupContact();

signals:
    void callChanged();
    void contactChanged();

private:
    void setContact(const std::optional<AddressBookContact> &contact);

    CallRecord m_call;
    std::optional<AddressBookContact> m_contact;
    quint64 m_lookup = 0; // the lookup whose answer counts: the latest
    DerivedProperties *m_derived;
};

class SoftphoneVideo;

// The interaction tab: camera video and screen sharing in a softphone call, and a chat message to the partner.
class CallInteractionTabViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sendingVideo READ sendingVideo WRITE setSendingVideo NOTIFY sendingVideoChanged)
    Q_PROPERTY(bool sharingScreen READ sharingScreen WRITE setSharingScreen NOTIFY sharingScreenChanged)
    Q_PROPERTY(bool videoButtonsHidden READ videoButtonsHidden NOTIFY callChanged)
    Q_PROPERTY(bool chatTextFieldHidden READ chatTextFieldHidden NOTIFY callChanged)
public:
    enum class VideoState { Off, Video, ScreenSharing };

    explicit CallInteractionTabViewModel(const CallRecord &call, QObject *parent = nullptr);

    CallRecord call() const { return m_call; }
    void setCall(const CallRecord &call);
    VideoState videoState() const { return m_videoState; }
    bool sendingVideo() const { return m_sendingVideo; }
    void setSendingVideo(bool sending);
    bool sharingScreen() const { return m_sharingScreen; }
    void setSharingScreen(bool sharing);
    bool videoButtonsHidden() const;
    bool chatTextFieldHidden() const;
    int videoButtonState() const { return m_sendingVideo ? 1 : 0; }
    int screenSharingButtonState() const { return m_sharingScreen ? 1 : 0; }

    void sendWithMessage(const QString &message);
    void startVideoWith(const TVXVideoCaptureDevice &device);
    void stopVideo();

    // The source of a type to use without asking: the only one, else the remembered one; none for the test image.
    std::optional<TVXVideoCaptureDevice> defaultDeviceOf(quint64 type) const;
    // Remembers device as the default of type, or forgets the default with none; the test image never is one. The
    // video sidebar's picker remembers its choice here too.
    static void setDefaultDevice(const std::optional<TVXVideoCaptureDevice> &device, quint64 type);
    // The settings key a type is remembered under; none for the test image.
    static std::optional<QString> defaultDeviceKey(quint64 type);

signals:
    void callChanged();
    void sendingVideoChanged();
    void sharingScreenChanged();

private:
    void refreshVideoState();

    CallRecord m_call;
    VideoState m_videoState = VideoState::Off;
    bool m_sendingVideo = false;
    bool m_sharingScreen = false;
    DerivedProperties *m_derived = nullptr;
};
