#pragma once

#include "Account.h"
#include "EditFunctionKey.h"
#include "EditFunctionKeyForwardNumberUnconditionalNumberSetting.h"
#include "EditFunctionKeyGroupLoginGroupSettings.h"
#include "EditFunctionKeyModuleActivationModuleSettings.h"
#include "PhoneNumber.h"

#include <QStringList>
#include <nlohmann/json.hpp> // the models hold JSON members

// The server's edit options: what a key editor offers to choose from. A value: copies share the REST records
// inside the lists. Empty until the editor's first load; signalNumbers then always ends with the "no display"
// entry (id 0, empty number, type INVALID).
struct EditInformation {
    Account::List accounts;
    QStringList addressBookRequestTypes;
    QStringList addressBookFolders;
    QStringList callListRequestTypes;
    EditFunctionKeyForwardNumberUnconditionalNumberSetting::List forwardNumberSettings;
    QStringList forwardTypes;
    EditFunctionKeyGroupLoginGroupSettings::List groupSettings;
    PhoneNumber::List signalNumbers;
    EditFunctionKeyModuleActivationModuleSettings::List moduleSettings;

    // From the answer of the edit-defaults request (none counts as no parts) and the account list.
    static EditInformation make(const EditFunctionKey::Ptr &editFunctionKey, const Account::List &accounts);
    // The entry a signal-number key chooses to show no number.
    static PhoneNumber::Ptr noDisplayEntry();
};
