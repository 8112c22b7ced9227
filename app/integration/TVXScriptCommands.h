#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

#include "XMPPYXPModule.h"
#include "YXPDelegates.h"

class ConnectionManager;

// The commands scripts send over the session bus. Each forwards one request of the server's RPC interface and
// answers when the server has: performDefaultImplementation gives a script error number at once (and the request
// is not sent), or 0 and resume later, exactly once, with the result (an invalid value: no result). A failed
// request is logged and resumes with the command's fallback result, never with an error number.
//
// Main thread; the answers come through the requests' promise forms (XMPPYXPModulePromises), on the main queue.
class TVXScriptCommand {
public:
    static constexpr int ErrorCoercionFail = -1700;  // the required argument is missing or not text
    static constexpr int ErrorWrongDataType = -1703; // the argument is text, but unusable
    static constexpr int ErrorTooManyWaiting = -108; // no room for one more waiting command: too many wait already

    using Resume = std::function<void(const QVariant &result)>;
    // Takes what forgets a call the command keeps waiting, to run once if its caller leaves before the answer.
    using WhenCallerLeaves = std::function<void(std::function<void()> forget)>;

    // The RPC module and the number normaliser of manager, read at each command; module, when given, is the RPC
    // module instead (no normaliser then).
    explicit TVXScriptCommand(ConnectionManager *manager, XMPPYXPModule *module = nullptr);
    virtual ~TVXScriptCommand();
    virtual int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) = 0;
    // The same for a caller who may leave before the answer (a bus call): a command that keeps the call waiting
    // hands whenCallerLeaves what forgets it.
    virtual int performForCaller(const QVariant &directParameter, const QVariantMap &arguments, Resume resume,
                                 const WhenCallerLeaves &whenCallerLeaves)
    {
        return performDefaultImplementation(directParameter, arguments, std::move(resume));
    }

    // The dial string of a number a script gave: the normaliser's (empty when it gives none), or the number
    // trimmed when not logged in.
    static QString dialString(ConnectionManager *manager, const QString &number);

protected:
    XMPPYXPModule *module() const;
    ConnectionManager *manager() const;

private:
    QPointer<ConnectionManager> m_manager;
    QPointer<XMPPYXPModule> m_module;
};

// PlaceCall(number[, phoneID]) -> the server's answer as text.
class TVXPlaceCallCommand : public TVXScriptCommand {
public:
    using TVXScriptCommand::TVXScriptCommand;
    static constexpr const char *PhoneIDArgument = "phoneID";
    int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) override;
};

// HangupCall(callID) -> true or false.
class TVXHangupCallCommand : public TVXScriptCommand {
public:
    using TVXScriptCommand::TVXScriptCommand;
    int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) override;
};

// GetCallIDs() -> the IDs of the user's calls (an empty list when the server answered nothing).
class TVXGetCallIDsCommand : public TVXScriptCommand {
public:
    using TVXScriptCommand::TVXScriptCommand;
    int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) override;
};

// GetPhoneIDs() -> the IDs of the user's phones (no result when the server answered nothing).
class TVXGetPhoneIDsCommand : public TVXScriptCommand {
public:
    using TVXScriptCommand::TVXScriptCommand;
    int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) override;
};

// GetFaxState(faxID) -> the fax-state record, converted by ScriptValueConverter.
class TVXGetFaxStateCommand : public TVXScriptCommand {
public:
    using TVXScriptCommand::TVXScriptCommand;
    int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) override;
};

// SendFax(faxNumber, faxFile[, timeout]) -> the first final state ("SENT", "NOFILE", "NOANSWER", "BUSY", "NOFAX",
// "FAILED") the server reports for a fax id of the command's own, or "FAILED" when the upload or the request fails.
// The file must be a local PDF ("%PDF-" at its start). A fax waits for its state as long as its call waits for the
// answer: the seconds of "timeout" (a number), else the bus's default reply time-out. Waiting faxes are bounded (a
// further one is refused with ErrorTooManyWaiting); each is forgotten once answered, when its call's time-out ends,
// when its caller leaves, and at the end of the session (answered with no result where it is not answered: its state
// is the server's to tell, GetFaxState).
class TVXSendFaxCommand : public TVXScriptCommand, public YXPFaxEventsDelegate {
public:
    static constexpr const char *FaxNumberArgument = "faxNumber";
    static constexpr const char *FaxFileArgument = "faxFile";
    static constexpr const char *TimeoutArgument = "timeout";
    static constexpr int MaxWaiting = 64;
    // A call that names no time-out waits as long as the bus lets a reply wait by default; none waits beyond a day.
    static constexpr int DefaultTimeoutSeconds = 25;
    static constexpr int MaxTimeoutSeconds = 24 * 60 * 60;

    explicit TVXSendFaxCommand(ConnectionManager *manager, XMPPYXPModule *module = nullptr);
    ~TVXSendFaxCommand() override;
    int performDefaultImplementation(const QVariant &directParameter, const QVariantMap &arguments, Resume resume) override;
    int performForCaller(const QVariant &directParameter, const QVariantMap &arguments, Resume resume,
                         const WhenCallerLeaves &whenCallerLeaves) override;
    // The server's fax-state event: resumes the fax of that id on its first final state.
    void receiveFaxState(const QVariantMap &fax) override;

    // True when path names a regular file that starts like a PDF document.
    static bool pdfFileExists(const QString &path);
    // A local file path from a file URL or an absolute path; empty for anything else.
    static QString localPath(const QString &file);
    // The text form the server sees of a fax id.
    static QString faxIDText(const QUuid &faxID) { return faxID.toString(QUuid::WithoutBraces).toUpper(); }

    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

private:
    // Sends the fax; its id in faxID when it waits for its state.
    int send(const QVariantMap &arguments, Resume resume, QUuid *faxID);
    // Answers the fax with state (none: no result) and forgets it.
    void finish(const QUuid &faxID, const QVariant &state);
    void forget(const QUuid &faxID);
    // The session ended: every waiting fax is answered with no result.
    void sessionEnded();

    // A fax waiting for its final state: its answer, and the end of its call's time-out.
    struct Waiting {
        Resume resume;
        QPointer<QTimer> timeOut;
    };
    // The faxes waiting for their final state, by their id; each is answered once and then forgotten.
    std::map<QUuid, Waiting> m_waiting;
    // Parent of the time-outs.
    std::unique_ptr<QObject> m_timeOuts = std::make_unique<QObject>();
    QPointer<XMPPYXPModule> m_registeredOn;
    QMetaObject::Connection m_sessionEnd;
    // Expires with the command: the send completions that outlive it see so.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The script commands by their bus method name, as the program's context serves them to the single-instance object.
class TVXScriptCommandTable {
public:
    using Command = std::function<int(const QVariant &directParameter, const QVariantMap &arguments,
                                      TVXScriptCommand::Resume resume, TVXScriptCommand::WhenCallerLeaves whenCallerLeaves)>;
    void add(const QString &name, std::shared_ptr<TVXScriptCommand> command) { m_commands[name] = std::move(command); }
    // None for a name without a command.
    Command command(const QString &name) const
    {
        const auto it = m_commands.find(name);
        if (it == m_commands.end())
            return {};
        return [command = it->second](const QVariant &direct, const QVariantMap &arguments, TVXScriptCommand::Resume resume,
                                      const TVXScriptCommand::WhenCallerLeaves &whenCallerLeaves) {
            return command->performForCaller(direct, arguments, std::move(resume), whenCallerLeaves);
        };
    }
    QStringList names() const
    {
        QStringList list;
        for (const auto &entry : m_commands)
            list.append(entry.first);
        return list;
    }

private:
    std::map<QString, std::shared_ptr<TVXScriptCommand>> m_commands;
};
