#pragma once

#include "ShellServices.h"

#include <QObject>

class ConnectionManager;

// The primary-phone submenu: the user's phones with the primary one checked; choosing one asks the server to make
// it the primary phone. Main thread.
class PrimaryPhoneMenu : public QObject, public PrimaryPhoneMenuProtocol {
    Q_OBJECT
public:
    explicit PrimaryPhoneMenu(ConnectionManager *connectionManager, QObject *parent = nullptr);

    // Fills the submenu with the user's phones, the primary one checked (each time it opens).
    void fillPrimaryPhoneMenu(QMenu *menu) override;
    // Asks the server to make phoneID the primary phone; a failure is logged.
    void setPrimaryPhoneWithID(const QString &phoneID);

private:
    ConnectionManager *m_connectionManager;
};
