/*
 * Runs a Prosody child process on a folder whose accounts and rosters are written straight into
 * Prosody's data files. start() ends a former server, provides the certificate, writes the
 * accounts, and then lets EnvProcess::startOnOwnPorts launch the server, if need be again on other
 * ports. Each launch puts its ports in m_ports before writeConfig() fills the template from them.
 * Rosters are kept in m_contacts and written out whole from there, and the archive module is
 * steered through a control file that is replaced as a whole.
 */
#include "ProsodyServer.h"

#include "EnvProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <tuple>

using EnvProcess::tail;

namespace {

// Backslashes come first, else those added for quotes and line breaks would be doubled. A line
// break becomes \n because a quoted Lua string cannot run over a raw one.
QString luaString(const QString &s)
{
    QString escaped = s;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Prosody's file names: every character but ASCII letters and digits percent-encoded.
QString storeName(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            out += c;
        } else {
            // Each UTF-8 byte gives a percent sign and two lowercase hex digits: "a.b" becomes
            // "a%2eb" and "é" becomes "%c3%a9". The cast to quint8 keeps bytes from 0x80 up from
            // turning into negative numbers.
            for (const char byte : QString(c).toUtf8())
                out += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace

ProsodyServer::ProsodyServer(const QString &folder)
    : m_folder(EnvProcess::serverFolder(folder, QStringLiteral("prosody"), &m_tempDir))
{
}

// The server has to end before the members go, since destroying m_tempDir removes the folder it
// works in.
ProsodyServer::~ProsodyServer()
{
    stop();
}

QString ProsodyServer::templatePath()
{
    return EnvProcess::templatePath(QStringLiteral("prosody.cfg.lua.in"));
}

QString ProsodyServer::certificatePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("certs/localhost.crt"));
}

// Read from disk at each call, so the list is empty until the folder has a certificate.
QList<QSslCertificate> ProsodyServer::certificates() const
{
    return QSslCertificate::fromPath(certificatePath());
}

QString ProsodyServer::logPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("prosody.log"));
}

// Zero both without a process and after the server ended by itself, as QProcess reports no id
// then.
qint64 ProsodyServer::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool ProsodyServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// A certificate already in the folder is kept whatever names it holds, so a change to the names
// below takes effect only in a folder without one.
bool ProsodyServer::writeCertificate(QString *error)
{
    const QString certs = QDir(m_folder).filePath(QStringLiteral("certs"));
    QDir().mkpath(certs);
    // A demo folder keeps its certificate, so a client that trusts it keeps working.
    return EnvProcess::makeCertificate(certificatePath(), QDir(certs).filePath(QStringLiteral("localhost.key")),
                                       QStringLiteral("DNS:localhost,DNS:conference.localhost,DNS:pubsub.localhost,"
                                                      "DNS:proxy.localhost,IP:127.0.0.1"),
                                       error);
}

// Needs m_ports set, and must return before the server starts: the files are flushed and closed
// when their QFile objects go out of scope.
bool ProsodyServer::writeConfig(QString *error)
{
    QFile in(templatePath());
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + in.fileName();
        return false;
    }
    QString config = QString::fromUtf8(in.readAll());
    const QString logLevel =
        qEnvironmentVariableIsSet("TOLVANEX_PROSODY_DEBUG") ? QStringLiteral("debug") : QStringLiteral("info");
    config.replace(QStringLiteral("@BASE@"), m_folder)
        .replace(QStringLiteral("@LOG_LEVEL@"), logLevel)
        .replace(QStringLiteral("@C2S_PORT@"), QString::number(m_ports.c2s))
        .replace(QStringLiteral("@C2S_TLS_PORT@"), QString::number(m_ports.directTls))
        .replace(QStringLiteral("@PROXY65_PORT@"), QString::number(m_ports.proxy65));
    QFile out(QDir(m_folder).filePath(QStringLiteral("prosody.cfg.lua")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(config.toUtf8()) < 0) {
        if (error)
            *error = QStringLiteral("cannot write ") + out.fileName();
        return false;
    }
    // Our own modules, from plugin_paths.
    const QString plugins = QDir(m_folder).filePath(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    // A further module needs its name in this list and its file among the compiled-in templates.
    // Copies are overwritten at each launch, so edits made in the folder do not last.
    for (const QString &name : {QStringLiteral("mod_tolvanex_archive.lua")}) {
        QFile module(EnvProcess::templatePath(name));
        QFile copy(QDir(plugins).filePath(name));
        if (!module.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            copy.write(module.readAll()) < 0) {
            if (error)
                *error = QStringLiteral("cannot write ") + copy.fileName();
            return false;
        }
    }
    return true;
}

QString ProsodyServer::archiveControlPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("archive-control.json"));
}

bool ProsodyServer::setArchiveControl(const QByteArray &json) const
{
    // Written whole, then renamed: the module reads it at every request.
    const QString path = archiveControlPath();
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size())
        return false;
    // Closing flushes what QFile still buffers, so the renamed file is complete.
    file.close();
    // QFile::rename() does not overwrite an existing file, so the old one has to go first.
    QFile::remove(path);
    return QFile::rename(file.fileName(), path);
}

bool ProsodyServer::addAccount(const Account &account)
{
    // User names are lowercased before they are encoded: "Alice" is stored in
    // data/localhost/accounts/alice.dat, and a later "ALICE" replaces that account.
    const QString dir = QDir(m_folder).filePath(QStringLiteral("data/%1/accounts").arg(storeName(QString::fromLatin1(Domain))));
    QDir().mkpath(dir);
    QFile file(QDir(dir).filePath(storeName(account.user.toLower()) + QStringLiteral(".dat")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString text = QStringLiteral("return {\n\t[\"password\"] = %1;\n};\n").arg(luaString(account.password));
    return file.write(text.toUtf8()) > 0;
}

bool ProsodyServer::addContacts(const QString &user, const QString &contact, const QString &name)
{
    const QString domain = QString::fromLatin1(Domain);
    const QString dir = QDir(m_folder).filePath(QStringLiteral("data/%1/roster").arg(storeName(domain)));
    QDir().mkpath(dir);
    // One pass for each side. addContacts("Alice", "Bob", "Bobby") puts bob, named Bobby, in
    // alice's roster, then alice without a name in bob's.
    for (const auto &[owner, other, entryName] : {std::tuple(user.toLower(), contact.toLower(), name.simplified()),
                                                  std::tuple(contact.toLower(), user.toLower(), QString())}) {
        QMap<QString, QString> &contacts = m_contacts[owner];
        // An empty name never erases a known one: if bob's roster already names alice, the second
        // pass for alice and bob leaves that name in place.
        if (!contacts.contains(other) || !entryName.isEmpty())
            contacts.insert(other, entryName);
        // The entry under the key false holds data of the roster itself, not a contact.
        QString text = QStringLiteral("return {\n\t[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n");
        // The file is rewritten with all the contacts this object knows for the owner. What the
        // file held before is not read, so contacts written by an earlier object must be added
        // again to be kept.
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            const QString named =
                it.value().isEmpty() ? QString() : QStringLiteral(" [\"name\"] = %1;").arg(luaString(it.value()));
            // For the example above this gives ["bob@localhost"] with subscription "both" and the
            // name "Bobby". One arg() call takes both values, so a "%2" in a contact's address is
            // not replaced.
            text += QStringLiteral("\t[%1] = { [\"subscription\"] = \"both\"; [\"groups\"] = {};%2 };\n")
                        .arg(luaString(it.key() + QLatin1Char('@') + domain), named);
        }
        text += QStringLiteral("};\n");
        QFile file(QDir(dir).filePath(storeName(owner) + QStringLiteral(".dat")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) <= 0)
            return false;
    }
    return true;
}

bool ProsodyServer::start(const QList<Account> &accounts, QString *error, Ports ports)
{
    stop();
    if (!writeCertificate(error))
        return false;
    // Written before the launch, so the accounts exist when the server first accepts a login.
    // Accounts left in the folder from earlier runs are not removed.
    for (const auto &account : accounts) {
        if (!addAccount(account)) {
            if (error)
                *error = QStringLiteral("cannot write the account of ") + account.user;
            return false;
        }
    }
    const auto launch = [this](const QList<quint16> &numbers, QString *error) -> QProcess * {
        // The order is that of wanted below. The ports are stored first because writeConfig() and
        // the failure message read them from m_ports.
        m_ports = {numbers[0], numbers[1], numbers[2]};
        if (!writeConfig(error))
            return nullptr;
        m_process = std::make_unique<EnvProcess::ChildProcess>();
        m_process->setWorkingDirectory(m_folder);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Holds what Prosody prints itself; the refusal to bind is looked for in logPath()
        // instead.
        m_process->setStandardOutputFile(QDir(m_folder).filePath(QStringLiteral("prosody.out")));
        // -F keeps Prosody in the foreground, so the process started here is the server and its
        // end is seen through finished().
        m_process->start(
            QStringLiteral("prosody"),
            {QStringLiteral("--config"), QDir(m_folder).filePath(QStringLiteral("prosody.cfg.lua")), QStringLiteral("-F")});
        // Only says that the program runs; whether it listens is for startOnOwnPorts to find out.
        if (!m_process->waitForStarted(10000)) {
            *error = QStringLiteral("prosody did not start: ") + m_process->errorString();
            return nullptr;
        }
        return m_process.get();
    };
    // All three are TCP only. A zero asks for a free port, a given number is kept.
    QList<EnvProcess::ServerPort> wanted{{ports.c2s}, {ports.directTls}, {ports.proxy65}};
    QString reason;
    // Prosody goes on running without a port it could not bind; its log (which it appends to) says so.
    if (!EnvProcess::startOnOwnPorts(
            wanted, launch, [this] { stop(); }, {logPath(), "Failed to open server port"}, 20000, &reason)) {
        // Both files outlive the server, so their ends can still be quoted after it was stopped.
        if (error) {
            *error = QStringLiteral("prosody did not start listening on %1:%2/%3/%4: %5\n%6\n%7")
                         .arg(QString::fromLatin1(Host))
                         .arg(m_ports.c2s)
                         .arg(m_ports.directTls)
                         .arg(m_ports.proxy65)
                         .arg(reason, tail(QDir(m_folder).filePath(QStringLiteral("prosody.out"))), tail(logPath()));
        }
        return false;
    }
    return true;
}

// Leaves m_ports and m_contacts as they are: ports() still gives the last numbers, and later
// addContacts() calls build on the same rosters.
void ProsodyServer::stop()
{
    if (!m_process)
        return;
    EnvProcess::stop(*m_process);
    m_process.reset();
}
