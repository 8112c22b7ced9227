#pragma once

#include <QString>

// The application's string table: the text shown for a key, or the key itself when the table has none.
QString TVXLocalizedString(const QString &key);
