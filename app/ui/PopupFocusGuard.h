#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

// Keeps a pop-up (a menu) open across a deactivation that comes late. On X, Qt deactivates the application a moment
// after one of its windows loses the keyboard focus unless one of its windows gains it meanwhile, and a deactivation
// closes every pop-up. A pop-up opened in that moment (the tray menu opened again right after a choice from it, or a
// click handled after a busy turn) takes the keyboard, but the focus that says so may be handled after the deactivation,
// which then closes the menu just opened. A deactivation that follows a focus loss handled before the first open
// pop-up was shown is such a late one: it leaves the pop-ups open. A focus loss after the pop-up opened deactivates and
// closes them as before.
class PopupFocusGuard : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Watches the application's pop-ups and X focus events; once.
    static void install(QApplication *app);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    // The order in which the program handled focus losses and the opening of the first pop-up.
    quint64 m_turn = 0;
    quint64 m_focusLost = 0;
    quint64 m_popupOpened = 0;
    QList<QPointer<QWidget>> m_popups;
};
