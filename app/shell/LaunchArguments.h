#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The program's arguments, given at launch or handed over by a second instance: tel: and callto: URLs to dial,
// and configuration files to import (paths or file: URLs). Options (starting with "-") and empty arguments are
// ignored. Pure functions: any thread.
namespace LaunchArguments {

struct DialRequest {
    QString number;
    bool immediate = false; // the URL asks to call at once ("dial" or "call" in its query)
};

struct Action {
    enum Kind { Dial, OpenFile };
    Kind kind = Dial;
    QString value; // the number, or the file's path
    bool immediate = false;
};

// tel:NUMBER, callto:NUMBER or callto://NUMBER with an optional query; none for other URLs or an empty number.
std::optional<DialRequest> dialRequest(const QString &url);

// What the arguments ask for, in their order.
QList<Action> actions(const QStringList &arguments);

// The arguments as another process needs them: file paths made absolute against workingDirectory, everything
// else unchanged.
QStringList forHandOver(const QStringList &arguments, const QString &workingDirectory);

} // namespace LaunchArguments
