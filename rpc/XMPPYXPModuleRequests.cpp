// The requests of the server's RPC interface: one operation per method, positional parameters in order.
#include "XMPPYXPFileTransfer.h"
#include "XMPPYXPModule.h"

#include <QPointer>

namespace {

QVariant param(const QString &value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}
QVariant param(const QStringList &values)
{
    QVariantList list;
    list.reserve(values.size());
    for (const QString &v : values)
        list.append(v);
    return list;
}
QVariant param(bool value)
{
    return QVariant(value);
}
QVariant param(int value)
{
    return QVariant(value);
}
QVariant param(const QDateTime &value)
{
    return QVariant(value);
}
QVariant param(const QVariantMap &value)
{
    return QVariant(value);
}
QVariant param(const QVariantList &value)
{
    return QVariant(value);
}
QVariant param(const QVariant &value)
{
    return value;
}

// The completion forms on top of the writer's (result, error).
YXPResultCompletion resultForm(YXPResultCompletion completion)
{
    return completion;
}

YXPResultCompletion errorForm(YXPErrorCompletion completion)
{
    if (!completion)
        return {};
    return [completion = std::move(completion)](const QVariant &, const Error &error) { completion(error); };
}

YXPResultCompletion flagForm(YXPFlagCompletion completion)
{
    if (!completion)
        return {};
    return [completion = std::move(completion)](const QVariant &result, const Error &error) {
        completion(error.isNull() && result.toBool(), error);
    };
}

YXPResultCompletion urlForm(YXPURLCompletion completion)
{
    if (!completion)
        return {};
    return [completion = std::move(completion)](const QVariant &result, const Error &error) {
        completion(error.isNull() ? QUrl(result.toString()) : QUrl(), error);
    };
}

const QString FaxUploadPrefix = QStringLiteral("yxp.v30.requests.fax.sendFax.rpcFileUpload");
const QString FaxDownloadPrefix = QStringLiteral("yxp.v30.requests.faxList.getFaxFile.rpcFileDownload");
const QString VoicemailDownloadPrefix = QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile.rpcFileDownload");
const QString MonitorDownloadPrefix = QStringLiteral("yxp.v30.requests.monitorList.getMonitorFile.rpcFileDownload");

} // namespace

// Call

void XMPPYXPModule::getCallIDs(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.getCallIds"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getCallState(const QString &callID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.getCallState"), {param(callID)}, resultForm(std::move(completion)));
}

void XMPPYXPModule::placeCallWithPhone(const QString &number, const QString &phoneID, const QString &callID,
                                       YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.placeCallWithPhone"), {param(number), param(phoneID), param(callID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::placeCallWithNumber(const QString &number, const QString &originatingNumber, const QString &callID,
                                        YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.placeCallWithNumber"),
                      {param(number), param(originatingNumber), param(callID)}, resultForm(std::move(completion)));
}

void XMPPYXPModule::hangupCall(const QString &callID, YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.hangupCall"), {param(callID)}, flagForm(std::move(completion)));
}

void XMPPYXPModule::hold(const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.hold"), {param(callID)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::resume(const QString &callID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.resume"), {param(callID), param(phoneID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::accept(const QString &callID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.accept"), {param(callID), param(phoneID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::conference(const QString &callID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.conference"), {param(callID), param(phoneID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::forward(const QString &callID, const QString &extension, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.forward"), {param(callID), param(extension)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::transfer(const QString &callID, const QString &parkedID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.transfer"), {param(callID), param(parkedID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::switchPhone(const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.switchPhone"), {param(callID)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::monitor(const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.monitor"), {param(callID)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::parkAndOrbitCall(const QString &callID, const QString &parkAndOrbitNumber, const QString &phone,
                                     YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.parkAndOrbit"),
                      {param(callID), param(parkAndOrbitNumber), param(phone)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::callVoicemailBox(const QString &voicemailBox, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.callVoicemailBox"), {param(voicemailBox)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::grabVoicemailBoxCaller(const QString &callID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.grabVoicemailBoxCallerWithPhone"), {param(callID), param(phoneID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::transferCall(const QString &callID, const QString &voicemailBox, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.transferToVoicemailBox"), {param(callID), param(voicemailBox)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getCurrentMessageWaitingState(YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.getCurrentMessageWaitingState"), {},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::playDTMFInCall(const QString &callID, const QString &digits, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.playDtmf"), {param(callID), param(digits)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getImageOfHash(const QString &hash, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.getImageOfHash"), {param(hash)}, resultForm(std::move(completion)));
}

void XMPPYXPModule::placeConsultationCall(const QString &number, const QString &phoneID, const QString &callID,
                                          const QString &callIDReference, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.placeConsultationCallWithPhone"),
                      {param(number), param(phoneID), param(callID), param(callIDReference)}, resultForm(std::move(completion)));
}

void XMPPYXPModule::transferConsultationCall(const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.transferConsultationCall"), {param(callID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::transferToConferenceConsultationCall(const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.call.transferToConferenceConsultationCall"), {param(callID)},
                      errorForm(std::move(completion)));
}

// CCBSCall

void XMPPYXPModule::CCBS(const QString &callID, YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.ccbscall.ccbs"), {param(callID)}, flagForm(std::move(completion)));
}

void XMPPYXPModule::getAllCCBSCalls(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.ccbscall.getAllCcbsCalls"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getCCBSAccountState(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.ccbscall.getCcbsAccountState"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::removeAvailableCCBS(const QString &ccbsID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.ccbscall.removeAvailableCcbs"), {param(ccbsID)},
                      errorForm(std::move(completion)));
}

// ConferenceCall

void XMPPYXPModule::allCanSpeakInRoom(const QString &roomID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.allCanSpeakInRoom"), {param(roomID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::allHearInRoom(const QString &roomID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.allHearInRoom"), {param(roomID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::callNumberToConference(const QString &roomID, const QString &number, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.callNumberToConference"), {param(roomID), param(number)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getAllConferenceCallsInRoom(const QString &roomID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.getAllConferenceCallsInRoom"), {param(roomID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getAllConferences(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.getAllConferences"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::hangupConferenceCall(const QString &conferenceCallID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.hangupCall"), {param(conferenceCallID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::joinToConference(const QString &roomID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.joinToConference"), {param(roomID), param(phoneID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::leaveConference(const QString &roomID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.leaveConference"), {param(roomID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::listenToConference(const QString &conferenceCallID, bool listen, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.listenToConference"),
                      {param(conferenceCallID), param(listen)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::muteToConference(const QString &conferenceCallID, bool mute, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.muteToConference"), {param(conferenceCallID), param(mute)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::onlyOneCanSpeakInRoom(const QString &roomID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.onlyOneCanSpeakInRoom"), {param(roomID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::quitConference(const QString &roomID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.quitConference"), {param(roomID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::startManagedConference(const QString &conferenceID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.startManagedConferenceById"),
                      {param(conferenceID), param(phoneID)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::transferToConference(const QString &roomID, const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.transferToConference"), {param(roomID), param(callID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::wantToTalkToConference(const QString &callID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.conferencecall.wantToTalkToConference"), {param(callID)},
                      errorForm(std::move(completion)));
}

// List queries

void XMPPYXPModule::getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
                                           const QString &directionRestriction, const QString &resultRestriction,
                                           const QString &groupRestriction, const QString &orderProperty,
                                           const QString &orderDirection, int countOffset, int countLimit,
                                           YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.callList.getCallList"),
                      {param(startBefore), param(startAfter), param(directionRestriction), param(resultRestriction),
                       param(groupRestriction), param(orderProperty), param(orderDirection), param(countOffset),
                       param(countLimit)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
                                             const QString &folderRestriction, const QString &groupRestriction,
                                             const QString &orderProperty, const QString &orderDirection, int countOffset,
                                             int countLimit, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.getFaxList"),
                      {param(receivedBefore), param(receivedAfter), param(folderRestriction), param(groupRestriction),
                       param(orderProperty), param(orderDirection), param(countOffset), param(countLimit)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getMonitorListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
                                              const QString &orderProperty, const QString &orderDirection, int countOffset,
                                              int countLimit, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.monitorList.getMonitorList"),
                      {param(startBefore), param(startAfter), param(orderProperty), param(orderDirection), param(countOffset),
                       param(countLimit)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
                                                const QString &mailboxRestriction, const QString &folderRestriction,
                                                const QString &orderProperty, const QString &orderDirection, int countOffset,
                                                int countLimit, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailList"),
                      {param(startBefore), param(startAfter), param(mailboxRestriction), param(folderRestriction),
                       param(orderProperty), param(orderDirection), param(countOffset), param(countLimit)},
                      resultForm(std::move(completion)));
}

// CallList

void XMPPYXPModule::deleteCallListEntry(const QString &entryID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.callList.deleteCallListEntry"), {param(entryID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::deleteCallListEntries(const QStringList &entryIDs, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.callList.deleteCallListEntries"), {param(entryIDs)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::placeCallbackCall(const QString &entryID, const QString &phoneID, const QString &callID,
                                      YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.callList.placeCallbackCallWithPhone"),
                      {param(entryID), param(phoneID), param(callID)}, resultForm(std::move(completion)));
}

// Fax

void XMPPYXPModule::getFaxIDs(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.fax.getFaxIds"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getFaxState(const QString &faxID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.fax.getFaxState"), {param(faxID)}, resultForm(std::move(completion)));
}

void XMPPYXPModule::sendFax(const QString &number, const QString &faxID, const QString &textFileID, const QString &PDFFileID,
                            YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.fax.sendFax"),
                      {param(number), param(faxID), param(textFileID), param(PDFFileID)}, resultForm(std::move(completion)));
}

// FaxList

void XMPPYXPModule::deleteFaxListEntry(const QString &entryID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.deleteFaxListEntry"), {param(entryID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::deleteFaxListEntries(const QStringList &entryIDs, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.deleteFaxListEntries"), {param(entryIDs)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::moveFaxListEntry(const QString &entryID, const QString &destinationFolder, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.moveFaxListEntry"), {param(entryID), param(destinationFolder)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::moveFaxListEntries(const QStringList &entryIDs, const QString &destinationFolder,
                                       YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.moveFaxListEntries"), {param(entryIDs), param(destinationFolder)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getFaxFileURL(const QString &entryID, YXPURLCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.getFaxFileUrl"), {param(entryID)}, urlForm(std::move(completion)));
}

void XMPPYXPModule::getFaxFileID(const QString &entryID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.faxList.getFaxFile"), {param(entryID)}, resultForm(std::move(completion)));
}

// MonitorList

void XMPPYXPModule::deleteMonitorListEntry(const QString &entryID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.monitorList.deleteMonitorListEntry"), {param(entryID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::deleteMonitorListEntries(const QStringList &entryIDs, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.monitorList.deleteMonitorListEntries"), {param(entryIDs)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getMonitorFileURL(const QString &entryID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.monitorList.getMonitorFileUrl"), {param(entryID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getMonitorFileID(const QString &entryID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.monitorList.getMonitorFile"), {param(entryID)},
                      resultForm(std::move(completion)));
}

// VoicemailList

void XMPPYXPModule::deleteVoicemailListEntry(const QString &entryID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.deleteVoicemailListEntry"), {param(entryID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::deleteVoicemailListEntries(const QStringList &entryIDs, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.deleteVoicemailListEntries"), {param(entryIDs)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::moveVoicemailListEntry(const QString &entryID, const QString &destinationFolder,
                                           YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.moveVoicemailListEntry"),
                      {param(entryID), param(destinationFolder)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::moveVoicemailListEntries(const QStringList &entryIDs, const QString &destinationFolder,
                                             YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.moveVoicemailListEntries"),
                      {param(entryIDs), param(destinationFolder)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::getVoicemailFileURL(const QString &entryID, YXPURLCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFileUrl"), {param(entryID)},
                      urlForm(std::move(completion)));
}

void XMPPYXPModule::getVoicemailFileID(const QString &entryID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile"), {param(entryID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::callVoicemailWithNumber(const QString &entryID, const QString &originatingNumber,
                                            YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.callVoicemailWithNumber"),
                      {param(entryID), param(originatingNumber)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::callVoicemailWithPhone(const QString &entryID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.callVoicemailWithPhone"), {param(entryID), param(phoneID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getMailboxes(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.getMailboxes"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::callMailboxWithNumber(const QString &mailboxID, const QString &originatingNumber,
                                          YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.callMailboxWithNumber"),
                      {param(mailboxID), param(originatingNumber)}, errorForm(std::move(completion)));
}

void XMPPYXPModule::callMailboxWithPhone(const QString &mailboxID, const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.voicemailList.callMailboxWithPhone"), {param(mailboxID), param(phoneID)},
                      errorForm(std::move(completion)));
}

// Connection

void XMPPYXPModule::login(YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.connection.login"), {}, flagForm(std::move(completion)));
}

void XMPPYXPModule::logout(YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.connection.logout"), {}, errorForm(std::move(completion)));
}

void XMPPYXPModule::keepAlive(YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.connection.keepAlive"), {}, flagForm(std::move(completion)));
}

// Service

void XMPPYXPModule::getProvidedEvents(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.service.getProvidedEvents"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getProvidedRequests(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.service.getProvidedRequests"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::providesEvents(const QStringList &events, YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.service.providesEvents"), {param(events)},
                      flagForm(std::move(completion)));
}

void XMPPYXPModule::providesRequests(const QStringList &requests, YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.service.providesRequests"), {param(requests)},
                      flagForm(std::move(completion)));
}

void XMPPYXPModule::subscribeEvents(const QVariant &events, YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.service.subscribeEvents"), {param(events)},
                      flagForm(std::move(completion)));
}

void XMPPYXPModule::unsubscribeEvents(const QVariant &events, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.service.unsubscribeEvents"), {param(events)},
                      errorForm(std::move(completion)));
}

// System

void XMPPYXPModule::getPermissions(const QString &filter, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.system.getPermissions"), {param(filter)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::requestPermission(const QString &permission, YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.system.requestPermission"), {param(permission)},
                      flagForm(std::move(completion)));
}

void XMPPYXPModule::getGlobalLineConfiguration(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.system.getGlobalLineConfiguration"), {},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getServerVersion(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.system.getServerVersion"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getWebServerConfiguration(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.system.getWebServerConfiguration"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getTimeZoneID(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.system.getTimeZoneId"), {}, resultForm(std::move(completion)));
}

// UserState

void XMPPYXPModule::getAvatarImage(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.getAvatarImage"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getUserName(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.getUserName"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getUserState(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.getUserState"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::setAvatarImage(const QVariant &image, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.setAvatarImage"), {param(image)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setAvatarImageFile(const QVariant &file, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.getAvatarImageFile"), {param(file)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setChatPresenceMessage(const QString &message, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.setChatPresenceMessage"), {param(message)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setDoNotDisturbSetting(bool enabled, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.userState.setDoNotDisturbSetting"), {param(enabled)},
                      errorForm(std::move(completion)));
}

// Phone

void XMPPYXPModule::getAvailableDisplayNumbers(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.getAvailableDisplayNumbers"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getAvailableServerAddresses(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.getAvailableServerAddresses"), {},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getCallWaitingIndication(YXPFlagCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.getCallWaitingIndication"), {}, flagForm(std::move(completion)));
}

void XMPPYXPModule::getDisplayNumberID(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.getDisplayNumberId"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getPhoneIDs(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.getPhoneIds"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getPrimaryPhoneID(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.getPrimaryPhoneId"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::registerSIPPhone(const QVariantMap &settings, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.registerSipPhone"), {param(settings)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::registerSIPPhone(const QVariantMap &settings, const QVariantMap &pushNotificationSettings,
                                     YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.registerSipPhoneWithPushNotifications"),
                      {param(settings), param(pushNotificationSettings)}, resultForm(std::move(completion)));
}

void XMPPYXPModule::setCallWaitingIndication(bool enabled, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.setCallWaitingIndication"), {param(enabled)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setDisplayNumberID(const QString &displayNumberID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.setDisplayNumberId"), {param(displayNumberID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setPrimaryPhoneID(const QString &phoneID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.phone.setPrimaryPhoneId"), {param(phoneID)},
                      errorForm(std::move(completion)));
}

// Group

void XMPPYXPModule::getGroupSettings(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.group.getGroupSettings"), QVariantList(),
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::setGroupSetting(const QVariantMap &setting, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.group.setGroupSetting"), {param(setting)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setGroupSettings(const QVariantList &settings, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.group.setGroupSettings"), {param(settings)},
                      errorForm(std::move(completion)));
}

// Redirect

void XMPPYXPModule::getRedirectSettings(const QString &restriction, const QString &groupRestriction, const QString &orderProperty,
                                        const QString &orderDirection, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings"),
                      {param(restriction), param(groupRestriction), param(orderProperty), param(orderDirection)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::setRedirectSettings(const QVariantList &settings, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.redirect.setRedirectSettings"), {param(settings)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::setRedirectSetting(const QVariantMap &setting, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.redirect.setRedirectSetting"), {param(setting)},
                      errorForm(std::move(completion)));
}

// FMCPhone

void XMPPYXPModule::deleteFMCPhone(const QString &fmcID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.fmcPhone.deleteFmcPhone"), {param(fmcID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::getFMCPhones(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.fmcPhone.getFmcPhones"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::saveFMCPhone(const QVariantMap &phone, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.fmcPhone.saveFmcPhone"), {param(phone)}, errorForm(std::move(completion)));
}

// FunctionKey

void XMPPYXPModule::getAllFunctionKeys(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.getAllFunctionKeys"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getCallInfoForKey(const QString &keyID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.getCallInfoForKey"), {param(keyID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getContactInfoForKey(const QString &keyID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.getContactInfoForKey"), {param(keyID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getFunctionKeys(YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.getFunctionKeys"), {}, resultForm(std::move(completion)));
}

void XMPPYXPModule::getImageForKey(const QString &keyID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.getImageForKey"), {param(keyID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::getRedirectSettingsForKey(const QString &keyID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.getRedirectSettingsForKey"), {param(keyID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::pressKey(const QString &keyID, const QVariantList &parameters, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.pressKey"), {param(keyID), QVariant(parameters)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::searchFuncitonKeys(const QString &searchTerm, const QString &searchID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeys"), {param(searchTerm), param(searchID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::searchFuncitonKeysByEmail(const QString &email, const QString &searchID, YXPResultCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeysByEmail"), {param(email), param(searchID)},
                      resultForm(std::move(completion)));
}

void XMPPYXPModule::terminateSearchRequest(const QString &searchID, YXPErrorCompletion completion)
{
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.terminateSearchRequest"), {param(searchID)},
                      errorForm(std::move(completion)));
}

void XMPPYXPModule::searchFuncitonKeysByJabberID(const QString &jabberID, const QString &searchID, YXPResultCompletion completion)
{
    if (jabberID.isEmpty()) {
        // Nothing to search for: say so instead of leaving the caller waiting.
        if (completion) {
            m_queue->async([completion = std::move(completion)] {
                completion({}, Error(YXPErrorDomain, YXPErrorCodeInvalidArgument,
                                     QStringLiteral("A function-key search needs a chat address.")));
            });
        }
        return;
    }
    RPCWithMethodName(QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeysByJabberId"),
                      {param(jabberID), param(searchID)}, std::move(completion));
}

// Fax with upload

void XMPPYXPModule::sendFax(const QString &number, const QString &faxID, const QUrl &fileURL, YXPResultCompletion completion)
{
    QPointer<XMPPYXPModule> self(this);
    XMPPYXPFileUpload::start(
        this, fileURL, FaxUploadPrefix,
        [self, number, faxID, completion = std::move(completion)](const QVariant &transferID, const Error &error) {
            if (!error.isNull() || !self) {
                completion({}, error);
                return;
            }
            self->sendFax(number, faxID, QString(), transferID.toString(), completion);
        });
}

// File fetch

void XMPPYXPModule::fetchFile(const QString &entryID, const QString &idMethod, const QString &prefix, const QUrl &directoryURL,
                              YXPResultCompletion completion)
{
    QPointer<XMPPYXPModule> self(this);
    RPCWithMethodName(
        idMethod, {param(entryID)},
        [self, prefix, directoryURL, completion = std::move(completion)](const QVariant &fileID, const Error &error) {
            if (!error.isNull() || !self) {
                completion({}, error);
                return;
            }
            XMPPYXPFileDownload::start(self, fileID.toString(), directoryURL, prefix, completion);
        });
}

void XMPPYXPModule::getFaxFile(const QString &entryID, YXPResultCompletion completion)
{
    fetchFile(entryID, QStringLiteral("yxp.v30.requests.faxList.getFaxFile"), FaxDownloadPrefix, {}, std::move(completion));
}

void XMPPYXPModule::getFaxFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion)
{
    fetchFile(entryID, QStringLiteral("yxp.v30.requests.faxList.getFaxFile"), FaxDownloadPrefix, directoryURL,
              std::move(completion));
}

void XMPPYXPModule::getVoicemailFile(const QString &entryID, YXPResultCompletion completion)
{
    fetchFile(entryID, QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile"), VoicemailDownloadPrefix, {},
              std::move(completion));
}

void XMPPYXPModule::getVoicemailFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion)
{
    fetchFile(entryID, QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile"), VoicemailDownloadPrefix, directoryURL,
              std::move(completion));
}

void XMPPYXPModule::getMonitorFile(const QString &entryID, YXPResultCompletion completion)
{
    fetchFile(entryID, QStringLiteral("yxp.v30.requests.monitorList.getMonitorFile"), MonitorDownloadPrefix, {},
              std::move(completion));
}

void XMPPYXPModule::getMonitorFile(const QString &entryID, const QUrl &directoryURL, YXPResultCompletion completion)
{
    fetchFile(entryID, QStringLiteral("yxp.v30.requests.monitorList.getMonitorFile"), MonitorDownloadPrefix, directoryURL,
              std::move(completion));
}

// Chunk requests

void XMPPYXPModule::initializeDownload(const QString &fileID, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".initializeDownload"), {param(fileID), TVXFileTransferHashMethodSHA},
                      std::move(completion));
}

void XMPPYXPModule::continueDownload(const QString &transferID, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".continueDownload"), {param(transferID)}, std::move(completion));
}

void XMPPYXPModule::completeDownload(const QString &transferID, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".completeDownload"), {param(transferID)}, std::move(completion));
}

void XMPPYXPModule::initializeUpload(const QVariantMap &fileInfo, const QString &methodNamePrefix, YXPResultCompletion completion)
{
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".initializeUpload"), {fileInfo, TVXFileTransferHashMethodSHA},
                      std::move(completion));
}

void XMPPYXPModule::continueUpload(const QString &transferID, const QString &methodNamePrefix, const QByteArray &data,
                                   const QByteArray &digest, YXPResultCompletion completion)
{
    const QVariantMap block{{TVXFileBlockDataKey, data}, {TVXFileBlockBlockDigestKey, digest}};
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".continueUpload"), {param(transferID), block}, std::move(completion));
}

void XMPPYXPModule::completeUpload(const QString &transferID, const QString &methodNamePrefix, const QByteArray &digest,
                                   YXPResultCompletion completion)
{
    const QVariantMap end{{TVXFileTransferFileDigestKey, digest}};
    RPCWithMethodName(methodNamePrefix + QStringLiteral(".completeUpload"), {param(transferID), end}, std::move(completion));
}
