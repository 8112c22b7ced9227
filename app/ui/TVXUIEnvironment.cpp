/*
 * Keeps one shared object that picks the settings store and announces termination once, whether a
 * direct call or aboutToQuit comes first.
 */
#include "TVXUIEnvironment.h"

#include "Settings.h"

#include <QCoreApplication>

void TVXUIEnvironment::setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

TVXUIEnvironment *TVXUIEnvironment::shared()
{
    static TVXUIEnvironment *environment = new TVXUIEnvironment;
    return environment;
}

TVXUIEnvironment::TVXUIEnvironment()
{
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, &TVXUIEnvironment::applicationWillTerminate);
}

Settings *TVXUIEnvironment::settings() const
{
    return m_settings ? m_settings.data() : Settings::standard();
}

void TVXUIEnvironment::setSettings(Settings *settings)
{
    m_settings = settings;
}

void TVXUIEnvironment::applicationWillTerminate()
{
    if (m_terminating)
        return;
    // Set before the signal, so that slots already read isTerminating() as true and a nested call
    // returns early.
    m_terminating = true;
    emit willTerminate();
}
