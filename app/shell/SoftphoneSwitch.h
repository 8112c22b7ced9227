#pragma once

#include <QObject>

class ClientContext;
class ConnectionManager;
class PrimaryPhoneMenu;
class Settings;

// The softphone as the shell follows it: the SIPEnabled switch (connects the softphone while logged in, or
// disconnects it), the registration that makes the softphone the primary phone when the user wants that, the
// active calls a logout or quit asks about, and answering the ringing call. The softphone comes from the
// program's context (none where its module is not installed). Main thread.
class SoftphoneSwitch : public QObject {
    Q_OBJECT
public:
    SoftphoneSwitch(ClientContext &context, ConnectionManager *connectionManager, Settings *settings, PrimaryPhoneMenu *phones,
                    QObject *parent = nullptr);

    // Observes the switch (applied at once) and the registration.
    void observe();
    bool hasActiveCalls() const;
    // Answers the first call still ringing; false when there is none.
    bool answerRingingCall();

private:
    void accountStatusChanged(int status);
    void switchChanged();

    ClientContext &m_context;
    ConnectionManager *m_connectionManager;
    Settings *m_settings;
    PrimaryPhoneMenu *m_phones;
};
