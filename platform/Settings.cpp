/*
 * Layers values stored in an INI file over defaults held in memory. The typed getters all go
 * through value(), which looks in the store first, and one mutex guards both the store and the
 * defaults. The mutex is not recursive, so a method must not call another locking method while it
 * holds the lock.
 */
#include "Settings.h"

#include "Paths.h"

#include <QDir>
#include <QMutexLocker>

Settings *Settings::standard()
{
    // Created on first use and never deleted, so it stays valid until the process ends.
    static Settings *settings = new Settings(QDir(Paths::configDir()).filePath(QStringLiteral("tolvanex.conf")));
    return settings;
}

Settings::Settings(const QString &fileName, QObject *parent)
    : QObject(parent), m_store(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

Settings::~Settings() = default;

// Merges into the defaults already registered; a later default for the same key replaces the
// earlier one. No signal is emitted.
void Settings::registerDefaults(const QVariantMap &defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::defaultValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_defaults.value(key);
}

QVariant Settings::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    if (m_store->contains(key))
        return m_store->value(key);
    return m_defaults.value(key);
}

bool Settings::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_store->contains(key);
}

QString Settings::stringForKey(const QString &key) const
{
    return value(key).toString();
}

bool Settings::boolForKey(const QString &key) const
{
    const QVariant v = value(key);
    // The INI format stores booleans as text.
    if (v.type() == QVariant::String)
        return v.toString() == QLatin1String("true") || v.toString().toInt() != 0;
    return v.toBool();
}

qint64 Settings::integerForKey(const QString &key) const
{
    return value(key).toLongLong();
}

double Settings::doubleForKey(const QString &key) const
{
    return value(key).toDouble();
}

QVariantList Settings::arrayForKey(const QString &key) const
{
    const QVariant v = value(key);
    // The INI format writes a list of one string as that string alone and reads it back as a string.
    if (v.type() == QVariant::String)
        return {v};
    return v.toList();
}

QStringList Settings::stringArrayForKey(const QString &key) const
{
    QStringList strings;
    for (const QVariant &item : arrayForKey(key)) {
        // One item of another type discards the strings collected so far as well.
        if (item.userType() != QMetaType::QString)
            return {};
        strings.append(item.toString());
    }
    return strings;
}

QVariantMap Settings::dictionaryForKey(const QString &key) const
{
    return value(key).toMap();
}

QByteArray Settings::dataForKey(const QString &key) const
{
    return value(key).toByteArray();
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    {
        // The inner block releases the lock before the signal, so a slot called directly can read
        // the settings without a deadlock.
        QMutexLocker lock(&m_mutex);
        // contains() looks at the store alone, so setting a value equal to the default still
        // stores it.
        if (m_store->contains(key) && m_store->value(key) == value)
            return;
        m_store->setValue(key, value);
    }
    emit valueChanged(key);
}

void Settings::removeObject(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_store->contains(key))
            return;
        // Later reads of the key fall back to its registered default, if there is one.
        m_store->remove(key);
    }
    emit valueChanged(key);
}

QStringList Settings::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->allKeys();
}

void Settings::sync()
{
    QMutexLocker lock(&m_mutex);
    m_store->sync();
}

QString Settings::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_store->fileName();
}
