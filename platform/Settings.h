#pragma once

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QVariantMap>
#include <memory>

// The user-defaults store: values the user or the application set, over registered defaults.
// Backed by an INI file in Paths::configDir() ("tolvanex.conf"). A value read falls back to the registered
// default of its key. Every change emits valueChanged(key) (on the thread that made it).
//
// Thread-safe; signals are emitted on the calling thread.
class Settings : public QObject {
    Q_OBJECT
public:
    // The store of the running application.
    static Settings *standard();

    // A store backed by fileName (for tests and imports).
    explicit Settings(const QString &fileName, QObject *parent = nullptr);
    ~Settings() override;

    void registerDefaults(const QVariantMap &defaults);
    QVariant defaultValue(const QString &key) const;

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;

    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    // A stored list; a string reads as a list of that one string (the settings file keeps a list of one string so).
    QVariantList arrayForKey(const QString &key) const;
    // The list's strings, read as arrayForKey() does; none when an item is not a string.
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void removeObject(const QString &key);
    // Every key that has a stored value.
    QStringList keys() const;

    void sync();
    QString fileName() const;

signals:
    void valueChanged(const QString &key);

private:
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_store;
    QVariantMap m_defaults;
};
