/*
 * Stacks the user data editor above the server form and shows the editor only while the connection
 * state is 2, the connected one. The constructor sets the visibility once, then a state
 * notification sets it again. Questions about unsaved changes go to the supplied Editable, as the
 * server form takes no part in them.
 */
#include "AccountPreferences.h"

#include "NotificationCenter.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

AccountPreferences::AccountPreferences(CredentialsProtocol *credentials, ServerPreferences::ConnectionState connection,
                                       QWidget *userData, Editable *userDataEditable, QWidget *parent)
    : QWidget(parent), m_connection(connection), m_userData(userData ? userData : new QWidget),
      m_userDataEditable(userDataEditable), m_server(new ServerPreferences(credentials, connection)),
      m_userDataLabel(new QLabel(tr("User Data:"))), m_separator(new QFrame), m_serverLabel(new QLabel(tr("Server:")))
{
    setWindowTitle(title());
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFixedHeight(1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    for (QWidget *w : {static_cast<QWidget *>(m_userDataLabel), m_userData, static_cast<QWidget *>(m_separator),
                       static_cast<QWidget *>(m_serverLabel), static_cast<QWidget *>(m_server)})
        stack->addWidget(w);
    stack->addStretch();

    const auto connected = [this] { return m_connection.state && m_connection.state() == 2; };
    // Applies the current state by hand, because an already open connection may post no further
    // notification.
    setUserDataHidden(!connected());
    // Any sender: the pane follows whichever connection manager posts.
    NotificationCenter::defaultCenter()->addObserver(this, QStringLiteral("CMConnectionStateChanged"),
                                                     [this, connected](const Notification &) { setUserDataHidden(!connected()); });
}

void AccountPreferences::setUserDataHidden(bool hidden)
{
    // The flag starts as false, matching freshly built widgets, so a pane built while connected
    // returns here and changes nothing.
    if (hidden == m_userDataHidden)
        return;
    m_userDataHidden = hidden;
    // m_server is left out of the list, so the form stays reachable for connecting again.
    for (QWidget *w : {static_cast<QWidget *>(m_userDataLabel), m_userData, static_cast<QWidget *>(m_separator),
                       static_cast<QWidget *>(m_serverLabel)})
        w->setHidden(hidden);
}

bool AccountPreferences::isEdited() const
{
    return m_userDataEditable && m_userDataEditable->isEdited();
}

void AccountPreferences::shouldClose(std::function<void(bool)> completion)
{
    if (m_userDataEditable)
        m_userDataEditable->shouldClose(std::move(completion));
    else
        completion(true);
}
