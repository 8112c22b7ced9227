/*
 * Shows a stored list through a cached copy and edits it through the settings. Edits never touch
 * the cache: they read the full list from the settings, change it and store it, and the cache is
 * read again when the settings report a change of this key. The cache may be shorter than the
 * stored list, so it must not be written back.
 */
#include "TVXBrowserConfigListModel.h"

#include "Settings.h"
#include "TVXBrowserController.h"

#include <QUuid>

TVXBrowserConfigListModel::TVXBrowserConfigListModel(Settings *settings, const QString &key, QObject *parent)
    : QAbstractTableModel(parent), m_settings(settings), m_key(key)
{
    reload();
    connect(m_settings, &Settings::valueChanged, this, [this](const QString &changed) {
        if (changed == m_key)
            reload();
    });
}

void TVXBrowserConfigListModel::reload()
{
    beginResetModel();
    // Cutting only the tail keeps row numbers equal to positions in the stored list, which
    // removeRecord() relies on. With 300 stored records, rows 0 to 255 are shown.
    m_records = m_settings->arrayForKey(m_key).mid(0, TVXBrowserController::MaxRecords);
    endResetModel();
}

void TVXBrowserConfigListModel::store(const QVariantList &records)
{
    m_settings->setValue(m_key, records);
}

int TVXBrowserConfigListModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_records.size();
}

int TVXBrowserConfigListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TVXBrowserConfigListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QVariantMap record = m_records.at(index.row()).toMap();
    return record
        .value(QString::fromLatin1(index.column() == NameColumn ? TVXBrowserController::NameKey : TVXBrowserController::URLKey))
        .toString();
}

QVariant TVXBrowserConfigListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == NameColumn ? tr("Name") : tr("URL");
}

QVariantMap TVXBrowserConfigListModel::record(int row) const
{
    // A row out of range gives an empty map, not a failed access.
    return m_records.value(row).toMap();
}

void TVXBrowserConfigListModel::addRecord(const QVariantMap &record)
{
    // Starting from m_records here would lose the stored records past the display limit.
    QVariantList records = m_settings->arrayForKey(m_key);
    records.append(record);
    store(records);
}

bool TVXBrowserConfigListModel::replaceRecord(const QVariantMap &before, const QVariantMap &after)
{
    QVariantList records = m_settings->arrayForKey(m_key);
    for (QVariant &entry : records) {
        // The record is found by content, not by row, so rows moved while an editor was open do no
        // harm; if the record itself has changed meanwhile, nothing is stored.
        if (entry.toMap() == before) {
            entry = after;
            store(records);
            return true;
        }
    }
    return false;
}

void TVXBrowserConfigListModel::removeRecord(int row)
{
    QVariantList records = m_settings->arrayForKey(m_key);
    if (row < 0 || row >= records.size())
        return;
    records.removeAt(row);
    store(records);
}

QVariantMap TVXBrowserConfigListModel::newRecord()
{
    return {{QString::fromLatin1(TVXBrowserController::IDKey), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}};
}
