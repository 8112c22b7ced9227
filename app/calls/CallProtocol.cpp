/*
 * Turns members of server records, held as variant maps, into typed values. The accessors go
 * through the RecordValues helpers, except for the duration and the image data, which look up the
 * map and check the stored type themselves. Each object keeps its own map and has no method that
 * changes it, so accessors can be called in any order and repeat the lookup each time. The local
 * and remote party accessors combine the state and the caller flag to choose between the caller
 * and called members.
 */
#include "CallProtocol.h"

#include "RecordValues.h"
#include "YXPConstants.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

using namespace RecordValues;

namespace {
const QString InternalCallKey = QStringLiteral("internalCall");

// strtod's grammar in the C locale, whatever the process locale is.
locale_t cLocale()
{
    // Built once on first use, which C++ makes safe across threads, and kept until the process
    // ends, so callers must not free it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}
} // namespace

QString CallProtocol::state() const
{
    // The fallback covers only a missing or mistyped member; an empty string in the record comes
    // back empty.
    return string(m_record, YXPCallKeyState, YXPCallStateHangup);
}

QStringList CallProtocol::peerNames() const
{
    return strings(m_record, YXPCallKeyPeerNames);
}
QString CallProtocol::id() const
{
    return string(m_record, YXPCallKeyID);
}
bool CallProtocol::isConferenceAdmin() const
{
    return boolean(m_record, YXPCallKeyConferenceAdmin);
}
bool CallProtocol::isCaller() const
{
    return boolean(m_record, YXPCallKeyCaller);
}
QString CallProtocol::jabberID() const
{
    return string(m_record, YXPCallKeyJabberID);
}
QString CallProtocol::conferenceRoomID() const
{
    return string(m_record, YXPCallKeyConferenceRoomID);
}
QString CallProtocol::rurerureCamURL() const
{
    return string(m_record, YXPCallKeyRurerureCamURL);
}
bool CallProtocol::isInternalCall() const
{
    return boolean(m_record, InternalCallKey);
}
QString CallProtocol::callerNumber() const
{
    return string(m_record, YXPCallKeyCallerNumber);
}
bool CallProtocol::isRecorder() const
{
    return boolean(m_record, YXPCallKeyRecorder);
}
QString CallProtocol::callerName() const
{
    return string(m_record, YXPCallKeyCallerName);
}
QString CallProtocol::calledName() const
{
    return string(m_record, YXPCallKeyCalledName);
}
QString CallProtocol::calledNumber() const
{
    return string(m_record, YXPCallKeyCalledNumber);
}
QString CallProtocol::avatarHash() const
{
    return string(m_record, YXPCallKeyAvatarHash);
}
bool CallProtocol::isRecorded() const
{
    return boolean(m_record, YXPCallKeyRecorded);
}
QString CallProtocol::rurerureDTMFCode() const
{
    return string(m_record, YXPCallKeyRurerureDTMFCode);
}
QString CallProtocol::forwarderCallerIDNumber() const
{
    return string(m_record, YXPCallKeyForwarderCallerIDNumber);
}
QString CallProtocol::referenceOfConsultation() const
{
    return string(m_record, YXPCallKeyReferenceOfConsultation);
}
std::optional<QDateTime> CallProtocol::timestamp() const
{
    return date(m_record, YXPCallKeyTimestamp);
}

double CallProtocol::duration() const
{
    const auto found = m_record.constFind(YXPCallKeyDuration);
    // The type is tested before toString() because QVariant would turn a number into text: the
    // string "1500" gives 1.5, the number 1500 gives 0.
    if (found == m_record.constEnd() || found->userType() != QMetaType::QString)
        return 0;
    return parseDuration(found->toString());
}

double CallProtocol::parseDuration(const QString &milliseconds)
{
    if (milliseconds.isEmpty())
        return 0;
    // strtod skips leading white space, so without this check " 1500" would count as a number.
    for (const QChar c : milliseconds)
        if (c.unicode() > 0x7f || c.isSpace())
            return 0;
    const QByteArray text = milliseconds.toLatin1();
    char *end = nullptr;
    const double value = strtod_l(text.constData(), &end, cLocale());
    // Parsing must stop exactly at the end of the text: "1500ms" leaves "ms" over and gives 0,
    // while "1e3" is consumed whole and gives 1 second.
    if (end != text.constData() + text.size())
        return 0;
    return value / 1000;
}

bool CallProtocol::userIsCaller() const
{
    // With caller 100, called 200 and the caller flag set, the remote number is 200; once the call
    // is parked, it becomes 100.
    return state() != YXPCallStateParked && isCaller();
}

QString CallProtocol::remotePartyNumber() const
{
    return userIsCaller() ? calledNumber() : callerNumber();
}
QString CallProtocol::remotePartyName() const
{
    return userIsCaller() ? calledName() : callerName();
}
QString CallProtocol::localPartyName() const
{
    return userIsCaller() ? callerName() : calledName();
}
QString CallProtocol::localPartyNumber() const
{
    return userIsCaller() ? callerNumber() : calledNumber();
}

QString CallChangesIDEventProtocol::oldID() const
{
    return string(m_record, YXPCallChangesIDKeyOldID);
}
QString CallChangesIDEventProtocol::newID() const
{
    return string(m_record, YXPCallChangesIDKeyNewID);
}

std::optional<QByteArray> ImagePropertiesProtocol::data() const
{
    const auto found = m_record.constFind(YXPImagePropertiesKeyData);
    // Present but empty data is returned as an empty array, distinct from nullopt for a missing or
    // mistyped member.
    if (found == m_record.constEnd() || found->userType() != QMetaType::QByteArray)
        return std::nullopt;
    return found->toByteArray();
}
