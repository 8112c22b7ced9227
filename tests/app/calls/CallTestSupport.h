#pragma once

#include "CallProtocol.h"
#include "NotificationCenter.h"
#include "YXPConstants.h"

#include <QObject>
#include <QStringList>
#include <ostream>

// Readable strings in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// A call record with id and state, plus extra members.
inline CallRecord callRecord(const QString &id, const QString &state, const QVariantMap &extra = {})
{
    CallRecord record = extra;
    record.insert(YXPCallKeyID, id);
    record.insert(YXPCallKeyState, state);
    return record;
}

// Records the names of the call-control notifications in posting order, with what the list held when each
// missed-call notification arrived.
class NotificationLog : public QObject {
public:
    explicit NotificationLog(const QStringList &names)
    {
        for (const QString &name : names)
            NotificationCenter::defaultCenter()->addObserver(this, name, [this](const Notification &n) {
                posted.append(n.name);
                notifications.append(n);
            });
    }
    int count(const QString &name) const { return int(posted.count(name)); }
    QStringList posted;
    QList<Notification> notifications;
};
