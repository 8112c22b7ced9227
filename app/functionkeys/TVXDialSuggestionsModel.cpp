/*
 * Turns the text typed into a dial field into a flat list of name and number rows. When the
 * trimmed text changes and is long enough, the function keys are read afresh, sorted by position
 * and matched, and the rows are replaced in one model reset. The rows are a snapshot: a key that
 * changes later shows only after the text changes, since an unchanged text returns early.
 */
#include "TVXDialSuggestionsModel.h"

#include "TVXFunctionKeyController.h"

#include <algorithm>

namespace {

// The digits and the plus sign of a number, so "+49 30 1234" matches "4930".
QString dialDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isDigit() || c == QLatin1Char('+'))
            digits.append(c);
    return digits;
}

} // namespace

TVXDialSuggestionsModel::TVXDialSuggestionsModel(QObject *parent) : QAbstractListModel(parent)
{
}

void TVXDialSuggestionsModel::setSearchText(const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted == m_searchText)
        return;
    m_searchText = wanted;
    QList<Row> rows;
    TVXFunctionKeyController *controller = m_controller ? m_controller.data() : TVXFunctionKeyController::shared();
    if (controller && wanted.size() >= MinimumTextLength) {
        YXIFunctionKeyList keys = controller->functionKeys();
        // Keys with the same position keep the order in which the controller gave them.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const YXIFunctionKeyRef &a, const YXIFunctionKeyRef &b) { return a->position() < b->position(); });
        // If filtering removed nothing, the text counts as numeric. "030 12" has six characters
        // but five digits, so names are searched for it too, while numbers are compared with
        // "03012".
        const QString wantedDigits = dialDigits(wanted);
        // Digits alone search the numbers; any other text the names too.
        const bool numeric = wantedDigits.size() == wanted.size();
        for (const YXIFunctionKeyRef &key : std::as_const(keys)) {
            if (!key->isBLFOrQuickDial())
                continue;
            const bool nameMatches = !numeric && key->name().contains(wanted, Qt::CaseInsensitive);
            const QStringList numbers{key->internalPhoneNumber(), key->phoneNumber(), key->phoneNumber2(),
                                      key->mobilePhoneNumber(), key->homePhoneNumber()};
            QStringList seen;
            for (const QString &number : numbers) {
                // A number held in two fields of one key gives one row; two keys sharing a number
                // give a row each.
                if (number.isEmpty() || seen.contains(number))
                    continue;
                seen << number;
                // A matching name offers all the key's numbers. Without the isEmpty() test a text
                // without digits, such as "Anna", would match every number, because any string
                // contains the empty one.
                if (nameMatches || (!wantedDigits.isEmpty() && dialDigits(number).contains(wantedDigits)))
                    rows.append({key->name(), number});
                if (rows.size() == MaximumRows)
                    break;
            }
            // The break above leaves only the loop over one key's numbers; this one ends the
            // search.
            if (rows.size() == MaximumRows)
                break;
        }
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int TVXDialSuggestionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TVXDialSuggestionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title.isEmpty() ? row.value : row.title + QStringLiteral("  ") + row.value;
    // QCompleter completes with the edit role by default, so it must be the bare number.
    case Qt::EditRole:
    case ValueRole:
        return row.value;
    case TitleRole:
        return row.title;
    case Qt::ToolTipRole:
        return row.title.isEmpty() ? row.value : row.title + QLatin1Char('\n') + row.value;
    default:
        return {};
    }
}
