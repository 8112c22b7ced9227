#include "ProsodyEnvironment.h"

namespace {

ProsodyEnvironment *installed = nullptr;
ProsodyServer *running = nullptr;

} // namespace

ProsodyEnvironment *ProsodyEnvironment::install(QList<ProsodyServer::Account> accounts)
{
    if (!installed) {
        installed = new ProsodyEnvironment(std::move(accounts));
        ::testing::AddGlobalTestEnvironment(installed); // GoogleTest owns it
    } else {
        installed->m_accounts += accounts;
    }
    return installed;
}

ProsodyServer &ProsodyEnvironment::server()
{
    Q_ASSERT(running);
    return *running;
}

void ProsodyEnvironment::SetUp()
{
    m_server = std::make_unique<ProsodyServer>();
    QString error;
    if (!m_server->start(m_accounts, &error))
        FAIL() << "Prosody did not start: " << error.toStdString();
    running = m_server.get();
}

void ProsodyEnvironment::TearDown()
{
    running = nullptr;
    m_server.reset();
}
