/*
 * Builds a frameless splash window from three centred text lines and drives it from show to close.
 * showWindow() starts the hold timer, its tick starts an opacity animation, and the end of that
 * animation posts the closing notification. Hold and fade times are read when each stage starts,
 * so setTimes() belongs before showWindow().
 */
#include "TVXSplashScreenWindowController.h"

#include "NotificationCenter.h"

#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

TVXSplashScreenWindow::TVXSplashScreenWindow(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

TVXSplashScreenWindowController::TVXSplashScreenWindowController(QObject *parent) : QObject(parent)
{
    m_window = new TVXSplashScreenWindow;
    auto *layout = new QVBoxLayout(m_window);
    for (const QString &text : {appName(), appVersion(), copyRight()}) {
        auto *label = new QLabel(text, m_window);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    // The first label is the application name, and doubling its own size keeps it in proportion to
    // the desktop's font: 10 pt becomes 20 pt.
    QFont big = layout->itemAt(0)->widget()->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    layout->itemAt(0)->widget()->setFont(big);
    m_fadeTimer.setInterval(1000);
    connect(&m_fadeTimer, &QTimer::timeout, this, &TVXSplashScreenWindowController::fadeTimerFired);
}

TVXSplashScreenWindowController::~TVXSplashScreenWindowController()
{
    delete m_window;
}

QString TVXSplashScreenWindowController::appName() const
{
    return tr("%1 for Linux").arg(QApplication::applicationDisplayName());
}

QString TVXSplashScreenWindowController::appVersion() const
{
    return tr("Version %1").arg(QApplication::applicationVersion());
}

QString TVXSplashScreenWindowController::copyRight() const
{
    // As the About pane and the LICENSE file say.
    return tr("© Tolvanex. Free software under the GNU GPL, version 3 or later.");
}

void TVXSplashScreenWindowController::setTimes(int holdMs, int fadeMs)
{
    m_fadeTimer.setInterval(holdMs);
    m_fadeMs = fadeMs;
}

void TVXSplashScreenWindowController::showWindow()
{
    // The size must be settled before the move, because the centring subtracts half of the
    // window's rectangle.
    m_window->adjustSize();
    if (const QScreen *screen = QApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    m_window->setWindowOpacity(1.0);
    m_fadeTimer.start();
    m_window->show();
}

void TVXSplashScreenWindowController::fadeTimerFired()
{
    // A hidden application fades at the first tick all the same, so the launch completes.
    m_fadeTimer.stop();
    // With no start value set, the fade begins at the window's current opacity.
    auto *fade = new QPropertyAnimation(m_window, "windowOpacity", this);
    fade->setDuration(m_fadeMs);
    fade->setEndValue(0.0);
    // The post comes before the close, so receivers run while the window still exists; the pointer
    // is tested afterwards because one of them may have deleted it.
    connect(fade, &QPropertyAnimation::finished, this, [this, fade] {
        fade->deleteLater();
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(ClosedNotification));
        if (m_window)
            m_window->close();
    });
    fade->start();
}
