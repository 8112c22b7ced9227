#pragma once

#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// The one conversion from the values the program hands to scripts (command results, the event records of the
// user's scripts) to values on the session bus. Kinds are tested in this order, the first match deciding:
//
//   unsigned 32-bit integer        -> u
//   text                           -> s
//   date                           -> x (milliseconds since 1970 UTC)
//   signed 32-bit integer          -> i
//   truth value                    -> b
//   record (string keys)           -> a{sv}, fields without a value left out (label and all)
//   list                           -> av, elements without a value left out (no gap)
//   anything else                  -> no value
//
// Numbers of a server record carry no width of their own: a whole number 0..4294967295 (a server flag counts
// as 1 or 0) gives u, a whole number -2147483648..-1 gives i, any other number gives no value. Values the
// program builds keep their exact kind (its own true stays b, its own 1 stays i).
//
// Pure functions; any thread.
namespace ScriptValueConverter {

enum class Origin { Application, Server };

std::optional<QVariant> value(const QVariant &value, Origin origin = Origin::Application);
QVariantList list(const QVariantList &values, Origin origin = Origin::Application);
QVariantMap record(const QVariantMap &values, Origin origin = Origin::Application);

} // namespace ScriptValueConverter
