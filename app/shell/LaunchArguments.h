#pragma once

#include "DialURLs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The program's arguments, given at launch or handed over by a second instance: tel: and callto: URLs to dial
// (read by the dial window's parsers; other spellings of the schemes are taken for URLs and left alone), and
// configuration files to import (paths or file: URLs). Options (starting with "-") and empty arguments are
// ignored. Pure functions: any thread.
namespace LaunchArguments {

using DialRequest = DialURLs::DialRequest;

struct Action {
    enum Kind { Dial, OpenFile };
    Kind kind = Dial;
    QString value; // the number, or the file's path
    bool immediate = false;
};

// The number of a "tel:" or "callto:" URL; none for other URLs or an empty number.
std::optional<DialRequest> dialRequest(const QString &url);

// What the arguments ask for, in their order.
QList<Action> actions(const QStringList &arguments);

// The arguments as another process needs them: file paths made absolute against workingDirectory, everything
// else unchanged.
QStringList forHandOver(const QStringList &arguments, const QString &workingDirectory);

} // namespace LaunchArguments
