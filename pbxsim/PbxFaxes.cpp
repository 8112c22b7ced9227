// The simulated server's side of sent faxes: the fax-state events that follow a send.
#include "PbxSimulator.h"

#include "YXPConstants.h"

#include <QDateTime>
#include <QTimer>

QVariantMap PbxSimulator::faxState(const QString &faxID, const QString &state) const
{
    QVariantMap fax{{YXPFaxKeyState, state},
                    {YXPFaxKeyCalledNumber, QStringLiteral("0301234567")},
                    {YXPFaxKeySentPages, 1},
                    {YXPFaxKeyTotalPages, 1},
                    {YXPFaxKeyTimestamp, QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)}};
    if (!faxID.isNull())
        fax.insert(YXPFaxKeyID, faxID);
    return fax;
}

void PbxSimulator::pushFaxStates(const QString &to, const QString &faxID)
{
    const QStringList states = faxStatesAfterSend;
    // After the answer has gone out.
    QTimer::singleShot(0, this, [this, to, faxID, states] {
        const QString method = QStringLiteral("yxp.v30.events.fax.receiveFaxState");
        for (const QString &entry : states) {
            if (entry.startsWith(QLatin1String(ForeignFaxID)))
                sendEvent(
                    to, method,
                    faxState(QStringLiteral("00000000-0000-4000-8000-000000000000"), entry.mid(int(qstrlen(ForeignFaxID)))));
            else if (entry.startsWith(QLatin1String(NoFaxID)))
                sendEvent(to, method, faxState(QString(), entry.mid(int(qstrlen(NoFaxID)))));
            else
                sendEvent(to, method, faxState(faxID, entry));
        }
    });
}
