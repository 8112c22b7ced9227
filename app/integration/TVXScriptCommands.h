#pragma once

#include <QPointer>
#include <QStringList>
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

// SendFax(faxNumber, faxFile) -> the first final state ("SENT", "NOFILE", "NOANSWER", "BUSY", "NOFAX", "FAILED")
// the server reports for a fax id of the command's own, or "FAILED" when the upload or the request fails. The
// file must be a local PDF ("%PDF-" at its start). Waiting faxes are bounded; each is forgotten once answered, when
// its caller leaves, and at the end of the session (answered with no result: its state is the server's to tell,
// GetFaxState).
class TVXSendFaxCommand : public TVXScriptCommand, public YXPFaxEventsDelegate {
public:
    static constexpr const char *FaxNumberArgument = "faxNumber";
    static constexpr const char *FaxFileArgument = "faxFile";
    static constexpr int MaxWaiting = 64;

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
    void finish(const QUuid &faxID, const QString &state);
    // The session ended: every waiting fax is answered with no result.
    void sessionEnded();

    // The faxes waiting for their final state, by their id; each is answered once and then forgotten.
    std::map<QUuid, Resume> m_waiting;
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
