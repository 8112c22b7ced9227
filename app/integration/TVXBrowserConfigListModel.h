#pragma once

#include <QAbstractTableModel>
#include <QVariantList>

class Settings;

// One stored list of browser configurations (BrowserBookmarks or BrowserCallResponseURLs) as a table: name and
// address. Adding appends, editing replaces the first record equal to the one edited, removing drops a row; each
// stores the whole list again. Follows changes of the list made elsewhere.
//
// Main thread.
class TVXBrowserConfigListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, URLColumn, ColumnCount };

    TVXBrowserConfigListModel(Settings *settings, const QString &key, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QVariantMap record(int row) const;
    void addRecord(const QVariantMap &record);
    // Replaces the first stored record equal to before; false when there is none.
    bool replaceRecord(const QVariantMap &before, const QVariantMap &after);
    void removeRecord(int row);
    // A record holding only a fresh "ID" (upper-case UUID text).
    static QVariantMap newRecord();

private:
    void reload();
    void store(const QVariantList &records);

    Settings *m_settings;
    QString m_key;
    QVariantList m_records;
};
