#include "FunctionKeyKinds.h"

#include "FunctionKeyEditorConstants.h"
#include "ManagedConferenceParticipant.h"

#include <QCoreApplication>

namespace FunctionKeyKinds {

QList<Kind> allCases()
{
    return {Kind::busylampfield,
            Kind::quickdial,
            Kind::forwardnumber,
            Kind::forward,
            Kind::grouplogin,
            Kind::donotdisturb,
            Kind::completionofcallstobusysubscriber,
            Kind::parkandorbit,
            Kind::signalnumber,
            Kind::moduleactivation,
            Kind::addressbook,
            Kind::phonecalllist,
            Kind::phonedtmf,
            Kind::phonegenericurl,
            Kind::separator};
}

QString displayName(const Kind &kind)
{
    const QByteArray raw = kind.rawValue().toUtf8();
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, raw.constData());
}

bool isBLFOrQuickDial(const Kind &kind)
{
    return kind == Kind::busylampfield || kind == Kind::quickdial;
}

} // namespace FunctionKeyKinds

bool isUser(const ManagedConferenceParticipant &participant)
{
    return participant.userID() != 0;
}
