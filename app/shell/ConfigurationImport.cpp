/*
 * Takes a configuration file from its path to the stored settings, in one of two ways chosen by
 * whether the launch has finished. Before that, a dictionary or a refusal is only kept, and
 * applyHeldConfiguration() deals with both later; afterwards the dictionary is applied within
 * openFile() itself. Both ways meet in the replacing method, which may ask the user first.
 */
#include "ConfigurationImport.h"

#include "ConfigurationDictionary.h"
#include "ConfigurationFile.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QFileInfo>

ConfigurationImport::ConfigurationImport(ConnectionManager *connectionManager, Settings *settings, Actions actions,
                                         QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager), m_settings(settings), m_actions(std::move(actions))
{
}

bool ConfigurationImport::openFile(const QString &path)
{
    TVX_LOG_DEBUG("{} filename: {}", __func__, path);
    const auto result = ConfigurationFile::read(path);
    // A file that parsed without a dictionary at top level passes this check, so that the binary
    // form is still logged before the refusal further down.
    if (!result.dictionary && !result.notDictionary) {
        TVX_LOG_ERROR("Error parsing config file '{}': {}", path, result.error);
        refuse({path, result.error});
        return false;
    }
    if (result.binary)
        TVX_LOG_ERROR("Confif file is not in XML format. This file is not compatible with Tolvanex BQC Client for Windows!");
    if (!result.dictionary) {
        TVX_LOG_ERROR("Config file '{}' doesn't contain a dictionary at top level.", path);
        refuse({path, result.error});
        return false;
    }
    // Only one dictionary is held: a second file opened during the launch takes the place of the
    // first, while refusals add up in a list.
    if (m_launched)
        replaceConfigurationWithValuesFromDictionary(*result.dictionary);
    else
        m_configOpenedAtLaunch = result.dictionary;
    return true;
}

void ConfigurationImport::refuse(const Refusal &refusal)
{
    // Told after the bus call that may have handed the file over has been answered.
    if (m_launched)
        QMetaObject::invokeMethod(
            this, [this, refusal] { tellRefused(refusal); }, Qt::QueuedConnection);
    else
        m_refusedAtLaunch.append(refusal);
}

void ConfigurationImport::tellRefused(const Refusal &refusal)
{
    if (!m_actions.alert)
        return;
    m_actions.alert(tr("The configuration file %1 cannot be read.").arg(QFileInfo(refusal.path).fileName()),
                    tr("%1\n\n%2\n\nNo settings have been changed.").arg(QDir::toNativeSeparators(refusal.path), refusal.reason));
}

bool ConfigurationImport::applyHeldConfiguration()
{
    // The list is emptied before the first alert, so no refusal is told twice.
    const QList<Refusal> refused = std::exchange(m_refusedAtLaunch, {});
    for (const Refusal &refusal : refused)
        tellRefused(refusal);
    if (!m_configOpenedAtLaunch)
        return false;
    // Copied and cleared before the question, so the held file is offered once, whatever the
    // answer.
    const QVariantMap config = *m_configOpenedAtLaunch;
    m_configOpenedAtLaunch.reset();
    return replaceConfigurationWithValuesFromDictionary(config);
}

bool ConfigurationImport::replaceConfigurationWithValuesFromDictionary(const QVariantMap &dictionary)
{
    // One of the two names is enough to count as an account. Only index 0 replaces it; an
    // unanswered question (-1) keeps the settings as "Don't Replace" does.
    if (!m_settings->stringForKey(SettingsKeys::UserName).isEmpty() ||
        !m_settings->stringForKey(SettingsKeys::ServerName).isEmpty()) {
        if (m_actions.ask(tr("Replace the configuration?"),
                          tr("The account settings will be replaced by those of the configuration file."),
                          {tr("Replace Configuration"), tr("Don't Replace")}) != 0)
            return false;
    }
    if (m_connectionManager->connectionState() != TVXConnectionStateNone)
        m_actions.onConnect();
    ConfigurationDictionary::apply(dictionary, ConfigurationDictionary::Source::ConfigurationFile, m_settings);
    m_actions.openAccountPreferences();
    return true;
}
