// The simulated server's side of sent faxes: the fax-state events that follow a send, and the sent fax filed.
#include "PbxSimulator.h"

#include "YXPConstants.h"

#include <QDateTime>
#include <QTimer>

// Builds the fax-state events that follow a sent fax and files the fax once it counts as sent. The
// states come from faxStatesAfterSend: an entry with one of the two prefixes makes an event for a
// foreign fax or for none by ID, and the others are states of the fax itself. Only these last ones
// decide whether the fax reaches the fax list and its upload becomes a stored file.
QVariantMap PbxSimulator::faxState(const QString &faxID, const QString &state, const QString &number) const
{
    QVariantMap fax{{YXPFaxKeyState, state},
                    {YXPFaxKeyCalledNumber, number},
                    {YXPFaxKeySentPages, 1},
                    {YXPFaxKeyTotalPages, 1},
                    {YXPFaxKeyTimestamp, QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)}};
    // A null ID leaves the key out of the event altogether, which is not the same as sending an
    // empty ID.
    if (!faxID.isNull())
        fax.insert(YXPFaxKeyID, faxID);
    return fax;
}

void PbxSimulator::pushFaxStates(const QString &to, const QString &faxID, const QString &number, const QString &pdf)
{
    // Copied now, so a change to the setting before the timer fires does not alter the events of
    // this fax.
    const QStringList states = faxStatesAfterSend;
    // After the answer has gone out.
    QTimer::singleShot(0, this, [this, to, faxID, number, pdf, states] {
        const QString method = QStringLiteral("yxp.v30.events.fax.receiveFaxState");
        QString last;
        for (const QString &entry : states) {
            if (entry.startsWith(QLatin1String(ForeignFaxID))) {
                sendEvent(to, method,
                          faxState(QStringLiteral("00000000-0000-4000-8000-000000000000"), entry.mid(int(qstrlen(ForeignFaxID))),
                                   number));
            } else if (entry.startsWith(QLatin1String(NoFaxID))) {
                sendEvent(to, method, faxState(QString(), entry.mid(int(qstrlen(NoFaxID))), number));
            } else {
                sendEvent(to, method, faxState(faxID, entry, number));
                // Prefixed entries do not count: after SENT, a foreign fax's state leaves this at
                // SENT.
                last = entry;
            }
        }
        // With no states at all, last is empty and nothing is filed.
        if (last != QLatin1String("SENT"))
            return;
        // Without an upload the fax is still listed below, but a request for its file is answered
        // with a fault.
        if (m_uploads.contains(pdf)) {
            const QString fileID = QStringLiteral("file-") + faxID;
            m_model.files.insert(fileID, m_uploads.value(pdf));
            m_model.fileIDForEntry.insert(faxID, fileID);
        }
        addListEntry(QStringLiteral("faxList"), {{YXPFaxListEntryKeyID, faxID},
                                                 {YXPFaxListEntryKeyCallerNumber, m_model.ownNumber()},
                                                 {YXPFaxListEntryKeyCalledNumber, number},
                                                 {YXPFaxListEntryKeyCallDescription, m_model.nameOfParty(number)},
                                                 {YXPFaxListEntryKeyFolder, YXPFaxListFolderSent},
                                                 {YXPFaxListEntryKeyReceptionTime, QDateTime::currentDateTimeUtc()},
                                                 {YXPFaxListEntryKeyIsPartial, false}});
    });
}
