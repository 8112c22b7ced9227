#pragma once

#include "FunctionKey.h"
#include "FunctionKeysEditorViewModel.h"

#include <QString>
#include <ostream>

// Keys and slot lists written as short strings: a key named "A" at a position, and slots as "A_C" (a letter per
// key name, "_" for an empty slot, "*" for a placeholder).
namespace FunctionKeyEditorTest {

inline FunctionKey::Ptr key(const QString &name, qint64 position = 0,
                            const FunctionKey::FunctionKeyType &kind = FunctionKey::FunctionKeyType::separator)
{
    return std::make_shared<FunctionKey>(QStringLiteral("4711"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kind, std::nullopt,
                                         std::nullopt, QStringLiteral("k-") + name, name, std::nullopt, position, std::nullopt);
}

// Keys "A", "B", ... at the slots of a slot string.
inline FunctionKey::List keysOf(const QString &slotList)
{
    FunctionKey::List keys;
    for (int i = 0; i < slotList.size(); ++i)
        if (slotList.at(i) != QLatin1Char('_'))
            keys.push_back(key(slotList.mid(i, 1), i));
    return keys;
}

inline QString slotString(const FunctionKeysEditorViewModel &model)
{
    QString out;
    for (const auto &slot : model.functionKeyViewModels())
        out += !slot ? QStringLiteral("_") : slot->isNewKey() ? QStringLiteral("*") : slot->functionKey()->name();
    return out;
}

} // namespace FunctionKeyEditorTest

// Readable texts in the tests' failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
