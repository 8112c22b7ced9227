#pragma once

#include <QList>
#include <QVariantMap>

class Settings;

// The call-response URL records offered in browser menus (call window, call lists): the BrowserCallResponseURLs
// entries whose "showInMenu" is true (a Boolean, or the number 1 the editor stores), in stored order. Empty when the
// setting is missing or is not a list of records.
QList<QVariantMap> TVXCallResponseURLsShownInMenu(Settings *settings);
