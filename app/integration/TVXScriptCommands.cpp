/*
 * Checks a script's arguments, forwards one request to the RPC module and passes the answer to
 * resume. Errors are returned as numbers only before a request goes out; afterwards a failure is
 * turned into a fallback value so that the same last step answers either way. Sending a fax takes
 * longer: its entry in m_waiting stays until a final state event, a failed request, the time-out
 * or the session's end answers it, or the caller leaves. Whichever comes first removes the entry,
 * and the later ones find nothing to do.
 */
#include "TVXScriptCommands.h"

#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "RecordValues.h"
#include "ScriptRequestLog.h"
#include "ScriptValueConverter.h"
#include "TVXNumberNormaliser.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// The final fax states, in the order they are tested.
const QStringList &finalFaxStates()
{
    static const QStringList states{YXPFaxStateSent, YXPFaxStateNoFile, YXPFaxStateNoAnswer,
                                    YXPFaxStateBusy, YXPFaxStateNoFax,  YXPFaxStateFailed};
    return states;
}

// The texts of a server list, or none when the answer is not a list.
std::optional<QStringList> textList(const QVariant &result)
{
    if (result.userType() == QMetaType::QStringList)
        return result.toStringList();
    if (result.userType() != QMetaType::QVariantList)
        return std::nullopt;
    // Elements that are not text are dropped, not converted: a list of "a", 5, "b" gives "a", "b".
    // An empty list is still a list, which GetPhoneIDs tells apart from no answer.
    QStringList texts;
    for (const QVariant &element : result.toList())
        if (element.userType() == QMetaType::QString)
            texts.append(element.toString());
    return texts;
}

bool isText(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

// A command on a call or fax named by its ID in the direct parameter: the ID must be text and not empty, and a
// module there to ask; the command's error, else 0.
int checkIDCommand(const QVariant &directParameter, const XMPPYXPModule *yxp)
{
    // The type is tested before the content: the number 5 gives -1700, an empty text -1703. A
    // missing module shares the second error, so after a 0 the callers can use the module without
    // a null test.
    if (!isText(directParameter))
        return TVXScriptCommand::ErrorCoercionFail;
    if (directParameter.toString().isEmpty() || !yxp)
        return TVXScriptCommand::ErrorWrongDataType;
    return 0;
}

} // namespace

TVXScriptCommand::TVXScriptCommand(ConnectionManager *manager, XMPPYXPModule *module) : m_manager(manager), m_module(module)
{
}

TVXScriptCommand::~TVXScriptCommand() = default;

ConnectionManager *TVXScriptCommand::manager() const
{
    return m_manager;
}

XMPPYXPModule *TVXScriptCommand::module() const
{
    // Looked up anew at each command, so a module the manager has replaced is picked up. Should a
    // module given at construction be destroyed, its QPointer becomes null and the manager's is
    // used.
    if (m_module)
        return m_module;
    return m_manager ? m_manager->YXPModule() : nullptr;
}

QString TVXScriptCommand::dialString(ConnectionManager *manager, const QString &number)
{
    // Without a manager or normaliser the number is only trimmed, so a text of blanks becomes
    // empty. PlaceCall and SendFax refuse an empty result from either path.
    const auto normaliser = manager ? manager->numberNormaliser() : nullptr;
    if (!normaliser)
        return number.trimmed();
    return normaliser->dialStringForPhoneNumber(number, TVXPhoneNumberSourceScript);
}

int TVXPlaceCallCommand::performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments,
                                                      Resume resume)
{
    TVX_LOG_DEBUG("TVXPlaceCallCommand performDefaultImplementation()");
    if (!isText(directParameter))
        return ErrorCoercionFail;
    const QVariant phone = arguments.value(QString::fromLatin1(PhoneIDArgument));
    // The phone is optional, and a value that is not text is treated like a missing one instead of
    // being refused.
    const QString phoneID = isText(phone) ? phone.toString() : QString();
    const QString number = dialString(manager(), directParameter.toString());
    if (number.isEmpty())
        return ErrorWrongDataType;
    XMPPYXPModule *yxp = module();
    if (!yxp)
        return ErrorWrongDataType;
    XMPPYXPModulePromises(yxp)
        .placeCallWithPhone(number, phoneID)
        .recover([](const Error &error) {
            logScriptRequestFailure("Error placing call: ", error);
            // The recovered value flows into the next step, so resume is called from one place for
            // success and failure alike. The invalid value fails the text test there and the
            // script gets no result.
            return QVariant();
        })
        .then([resume = std::move(resume)](const QVariant &result) { resume(isText(result) ? result : QVariant()); });
    return 0;
}

int TVXHangupCallCommand::performDefaultImplementation(const QVariant &directParameter, const QVariantMap &, Resume resume)
{
    TVX_LOG_DEBUG("TVXHangupCallCommand performDefaultImplementation()");
    XMPPYXPModule *yxp = module();
    // The module is fetched first because this check also covers its being null.
    if (const int error = checkIDCommand(directParameter, yxp))
        return error;
    XMPPYXPModulePromises(yxp)
        .hangupCall(directParameter.toString())
        .recover([](const Error &error) {
            logScriptRequestFailure("Error hanging up call: ", error);
            // A failed request gives the script the same false as a server that answers false;
            // only the log tells them apart.
            return false;
        })
        .then([resume = std::move(resume)](bool flag) { resume(QVariant(flag)); });
    return 0;
}

int TVXGetCallIDsCommand::performDefaultImplementation(const QVariant &, const QVariantMap &, Resume resume)
{
    TVX_LOG_DEBUG("TVXGetCallIDsCommand performDefaultImplementation()");
    XMPPYXPModule *yxp = module();
    if (!yxp) {
        // Here resume runs before this method returns, so a caller must be ready for the answer
        // before it sees the 0.
        resume(QVariant(QStringList()));
        return 0;
    }
    XMPPYXPModulePromises(yxp)
        .getCallIDs()
        .recover([](const Error &error) {
            logScriptRequestFailure("Error getting call IDs: ", error);
            return QVariant();
        })
        .then(
            [resume = std::move(resume)](const QVariant &result) { resume(QVariant(textList(result).value_or(QStringList()))); });
    return 0;
}

int TVXGetPhoneIDsCommand::performDefaultImplementation(const QVariant &, const QVariantMap &, Resume resume)
{
    TVX_LOG_DEBUG("TVXGetPhoneIDsCommand performDefaultImplementation()");
    XMPPYXPModule *yxp = module();
    if (!yxp) {
        // Unlike GetCallIDs, which answers with an empty list, a missing module gives no result
        // here.
        resume(QVariant());
        return 0;
    }
    XMPPYXPModulePromises(yxp)
        .getPhoneIDs()
        .recover([](const Error &error) {
            logScriptRequestFailure("Error getting phone IDs: ", error);
            return QVariant();
        })
        .then([resume = std::move(resume)](const QVariant &result) {
            const auto ids = textList(result);
            // Keeps "no phones" (an empty list) apart from "no usable answer" (an invalid value),
            // which also covers a failed request.
            resume(ids ? QVariant(*ids) : QVariant());
        });
    return 0;
}

int TVXGetFaxStateCommand::performDefaultImplementation(const QVariant &directParameter, const QVariantMap &, Resume resume)
{
    TVX_LOG_DEBUG("TVXGetFaxStateCommand performDefaultImplementation()");
    XMPPYXPModule *yxp = module();
    if (const int error = checkIDCommand(directParameter, yxp))
        return error;
    XMPPYXPModulePromises(yxp)
        .getFaxState(directParameter.toString())
        .recover([](const Error &error) {
            logScriptRequestFailure("Error getting fax state: ", error);
            return QVariant();
        })
        .then([resume = std::move(resume)](const QVariant &result) {
            // A failed request arrives here as an invalid value, so this test handles it together
            // with answers of an unexpected type.
            if (result.userType() != QMetaType::QVariantMap) {
                resume(QVariant());
                return;
            }
            resume(QVariant(ScriptValueConverter::record(result.toMap(), ScriptValueConverter::Origin::Server)));
        });
    return 0;
}

TVXSendFaxCommand::TVXSendFaxCommand(ConnectionManager *manager, XMPPYXPModule *module) : TVXScriptCommand(manager, module)
{
    // The server's events of the faxes sent in a session do not reach the next one.
    if (manager)
        m_sessionEnd = QObject::connect(manager, &ConnectionManager::connectionStateChanged, [this, manager] {
            const TVXConnectionState state = manager->connectionState();
            // Either state ends the session, so a drop straight to None is covered too. When both
            // come in turn, the second finds no waiting faxes and does nothing.
            if (state == TVXConnectionStateDisconnecting || state == TVXConnectionStateNone)
                sessionEnded();
        });
}

TVXSendFaxCommand::~TVXSendFaxCommand()
{
    // The command is not a QObject, so Qt cannot end this connection by itself; left in place, the
    // lambda would use a destroyed command.
    QObject::disconnect(m_sessionEnd);
    if (m_registeredOn)
        m_registeredOn->removeDelegate(this);
}

QString TVXSendFaxCommand::localPath(const QString &file)
{
    // Most system file calls stop reading a path at a NUL, so a name with one could stand for a
    // different file than the text shows.
    if (file.isEmpty() || file.contains(QChar(0)))
        return {};
    if (file.startsWith(QLatin1Char('/')))
        return QFileInfo(file).absoluteFilePath();
    const QUrl url(file, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
        return {};
    const QString path = url.toLocalFile();
    return path.startsWith(QLatin1Char('/')) ? QFileInfo(path).absoluteFilePath() : QString();
}

bool TVXSendFaxCommand::pdfFileExists(const QString &path)
{
    const QFileInfo info(path);
    // The empty path localPath gives for unusable text is refused here, so send needs no test of
    // its own between the two.
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TVX_LOG_ERROR("Error getting type information: {}", file.errorString());
        return false;
    }
    // The content decides, not the file's extension. A file shorter than five bytes yields fewer
    // and does not match.
    return file.read(5) == QByteArrayLiteral("%PDF-");
}

int TVXSendFaxCommand::performDefaultImplementation(const QVariant &, const QVariantMap &arguments, Resume resume)
{
    // The id is not needed here: with no caller to watch, the fax stays until it is answered.
    QUuid faxID;
    return send(arguments, std::move(resume), &faxID);
}

int TVXSendFaxCommand::performForCaller(const QVariant &, const QVariantMap &arguments, Resume resume,
                                        const WhenCallerLeaves &whenCallerLeaves)
{
    QUuid faxID;
    const int error = send(arguments, std::move(resume), &faxID);
    // The id is set only for an accepted fax, so a refused one leaves nothing for the caller's
    // departure to forget.
    if (error == 0 && !faxID.isNull() && whenCallerLeaves) {
        auto *self = this;
        std::weak_ptr<int> alive = m_alive;
        // The caller may leave long after the command is gone, so the closure tests the weak
        // pointer before touching it. If the fax has been answered by then, forget finds no entry
        // and does nothing.
        whenCallerLeaves([self, alive, faxID] {
            if (!alive.expired())
                self->forget(faxID);
        });
    }
    return error;
}

int TVXSendFaxCommand::send(const QVariantMap &arguments, Resume resume, QUuid *faxIDOut)
{
    TVX_LOG_DEBUG("TVXSendFaxCommand performDefaultImplementation()");
    const QVariant number = arguments.value(QString::fromLatin1(FaxNumberArgument));
    if (!isText(number))
        return ErrorCoercionFail;
    const QVariant file = arguments.value(QString::fromLatin1(FaxFileArgument));
    if (!isText(file))
        return ErrorCoercionFail;
    // The default applies only when the argument is missing; one that is present but not a number
    // is refused.
    const QVariant timeout = arguments.value(QString::fromLatin1(TimeoutArgument), DefaultTimeoutSeconds);
    if (!RecordValues::isNumber(timeout))
        return ErrorCoercionFail;
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(timeout.toDouble() > 0))
        return ErrorWrongDataType;
    const QString dial = dialString(manager(), number.toString());
    if (dial.isEmpty())
        return ErrorWrongDataType;
    const QString path = localPath(file.toString());
    if (!pdfFileExists(path))
        return ErrorWrongDataType;
    XMPPYXPModule *yxp = module();
    if (!yxp)
        return ErrorWrongDataType;
    // The last of the refusals, placed before the delegate, timer and map are touched, so a
    // refused fax leaves no trace in them. With 64 waiting, the 65th is refused.
    if (static_cast<int>(m_waiting.size()) >= MaxWaiting) {
        TVX_LOG_ERROR("Error sending fax: {} faxes are waiting for their state already", MaxWaiting);
        return ErrorTooManyWaiting;
    }
    // Registers on the first accepted fax and again only when the module has changed, dropping the
    // old one first. This comes before the request so that no state event of the new fax is
    // missed.
    if (m_registeredOn != yxp) {
        if (m_registeredOn)
            m_registeredOn->removeDelegate(this);
        yxp->addDelegate(this, DispatchQueue::main());
        m_registeredOn = yxp;
    }
    const QUuid faxID = QUuid::createUuid();
    // The fax waits as long as its call does: whoever sent it, nobody hears of it after that.
    const int seconds = int(std::min<double>(std::ceil(timeout.toDouble()), MaxTimeoutSeconds));
    // The parent is owned by the command and deletes the timers along with it, which is what makes
    // the captured this valid in the handler.
    auto *timeOut = new QTimer(m_timeOuts.get());
    timeOut->setSingleShot(true);
    QObject::connect(timeOut, &QTimer::timeout, timeOut, [this, faxID, seconds, site = TVX_LOG_SITE] {
        site.logInfo("The fax {} waited for its state as long as its call's time-out ({} s): answered without one.",
                     faxIDText(faxID), seconds);
        finish(faxID, QVariant());
    });
    // Stored before the request is sent, so that a failure or a state event finds the entry
    // however early it comes.
    m_waiting.emplace(faxID, Waiting{std::move(resume), timeOut});
    timeOut->start(seconds * 1000);
    *faxIDOut = faxID;
    // The completion may outlive the command (the program's end): it reaches it only while it exists.
    auto *self = this;
    std::weak_ptr<int> alive = m_alive;
    // The server's fax-state events answer an accepted fax. A refusal of the server (its fault answer) is a failure
    // of the fax as much as no answer at all.
    XMPPYXPModulePromises(yxp)
        .sendFax(dial, faxIDText(faxID), QUrl::fromLocalFile(path))
        .catchError([self, alive, faxID, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error sending fax: {}", error.description());
            // The failure is logged even when the command is gone. If the time-out or the
            // session's end has answered the fax meanwhile, finish ignores this late result.
            if (!alive.expired())
                self->finish(faxID, QVariant(YXPFaxStateFailed));
        });
    return 0;
}

void TVXSendFaxCommand::receiveFaxState(const QVariantMap &fax)
{
    TVX_LOG_DEBUG("TVXSendFaxCommand receiveFaxState: {}", RecordValues::describe(fax));
    const QVariant id = fax.value(YXPFaxKeyID);
    if (!isText(id))
        return;
    // Compared as UUIDs, not as text, so letter case and braces in the server's form of the id do
    // not matter. Malformed text gives a null id and is skipped, as are faxes this command did not
    // send.
    const QUuid faxID = QUuid::fromString(id.toString());
    if (faxID.isNull() || m_waiting.count(faxID) == 0)
        return;
    const QVariant state = fax.value(YXPFaxKeyState);
    // Intermediate states leave the entry waiting; only a final one answers the script.
    if (!isText(state) || !finalFaxStates().contains(state.toString()))
        return;
    finish(faxID, state);
}

void TVXSendFaxCommand::finish(const QUuid &faxID, const QVariant &state)
{
    const auto it = m_waiting.find(faxID);
    if (it == m_waiting.end())
        return; // answered already
    // The callback is moved out and the entry removed before the call, because resume may run code
    // that sends another fax and changes the map. The place of this fax is then free already.
    Resume resume = std::move(it->second.resume);
    forget(faxID);
    resume(state);
}

void TVXSendFaxCommand::forget(const QUuid &faxID)
{
    const auto it = m_waiting.find(faxID);
    if (it == m_waiting.end())
        return;
    // It may be the time-out that ends the fax: it goes once it has returned.
    if (it->second.timeOut)
        it->second.timeOut->deleteLater();
    // A callback still in the entry is dropped uncalled, which suits a caller that has left;
    // finish takes it out beforehand.
    m_waiting.erase(it);
}

void TVXSendFaxCommand::sessionEnded()
{
    if (m_waiting.empty())
        return;
    TVX_LOG_INFO("The session ended while {} faxes waited for their state: they are answered without one.", m_waiting.size());
    // The map is emptied before the callbacks run, so a fax sent from within one cannot disturb
    // this loop or be ended by it. A time-out or failure that arrives late finds no entry.
    std::map<QUuid, Waiting> waiting;
    waiting.swap(m_waiting);
    for (auto &[faxID, fax] : waiting) {
        if (fax.timeOut)
            fax.timeOut->deleteLater();
        fax.resume(QVariant());
    }
}
