#pragma once

#include <QString>

// How a bare list folds a name for a search that ignores accents and case, the plain way: its compatibility
// decomposition without marks, case folded. For the baselines of the benches whose lists fold their names.
inline QString bareFolded(const QString &text)
{
    QString plain;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (!c.isMark())
            plain.append(c);
    return plain.toCaseFolded();
}
