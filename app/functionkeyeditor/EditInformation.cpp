/*
 * Gathers what a key editor can offer into one value, from the server's edit options and the
 * account list. Each part of the answer is read on its own, so an absent part leaves its list
 * empty and the others untouched. The signal-number list is completed last, because its closing
 * entry is made here and not taken from the answer.
 */
#include "EditInformation.h"

#include "EditFunctionKeyCallList.h"
#include "EditFunctionKeyForwardCall.h"
#include "EditFunctionKeyForwardNumberUnconditional.h"
#include "EditFunctionKeyGroupLogin.h"
#include "EditFunctionKeyModuleActivation.h"
#include "EditFunctionKeyPhoneContact.h"
#include "EditFunctionKeySignalNumber.h"

EditInformation EditInformation::make(const EditFunctionKey::Ptr &editFunctionKey, const Account::List &accounts)
{
    EditInformation info;
    info.accounts = accounts;
    if (editFunctionKey) {
        if (const auto &contact = editFunctionKey->editFunctionKeyPhoneContact()) {
            info.addressBookRequestTypes = contact->addressbookRequests();
            info.addressBookFolders = contact->folders();
        }
        if (const auto &callList = editFunctionKey->editFunctionKeyCallList())
            info.callListRequestTypes = callList->callListRequests();
        if (const auto &forwardNumber = editFunctionKey->editFunctionKeyForwardNumberUnconditional())
            info.forwardNumberSettings = forwardNumber->editFunctionKeyFnuNumberSetting();
        if (const auto &forward = editFunctionKey->editFunctionKeyForwardCall())
            info.forwardTypes = forward->forwardTypes();
        if (const auto &groupLogin = editFunctionKey->editFunctionKeyGroupLogin())
            info.groupSettings = groupLogin->editFunctionKeyGlGroupSettings();
        if (const auto &signal = editFunctionKey->editFunctionKeySignalNumber())
            info.signalNumbers = signal->possibleSignalnumbers();
        if (const auto &modules = editFunctionKey->editFunctionKeyModuleActivation())
            info.moduleSettings = modules->editFunctionKeyMaModuleSettings();
    }
    // Appended outside the null check, so the list is never empty: numbers A and B become A, B,
    // entry, and without an answer the entry stands alone.
    info.signalNumbers.push_back(noDisplayEntry());
    return info;
}

PhoneNumber::Ptr EditInformation::noDisplayEntry()
{
    // Each call builds a new record, so two such entries are different pointers; recognise the
    // entry by its content.
    return std::make_shared<PhoneNumber>(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                                         std::nullopt, QString(), std::nullopt, PhoneNumber::Type::invalid);
}
