#pragma once

#include "YXIFunctionKey.h"

#include <QAbstractListModel>
#include <QPointer>

class TVXFunctionKeyController;

// The dial field's suggestions: the numbers of the user's busy-lamp and quick-dial keys whose name or number
// holds the typed text (from two characters on), one row per key and number, in key order, at most MaximumRows.
// A row shows the key's name and the number; its edit role is the number, so choosing a row puts the number
// into the field.
//
// Main thread only.
class TVXDialSuggestionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, ValueRole };
    static constexpr int MaximumRows = 20;
    static constexpr int MinimumTextLength = 2;

    explicit TVXDialSuggestionsModel(QObject *parent = nullptr);

    // The keys come from controller (the program's when none is set, read when the text changes).
    void setFunctionKeyController(TVXFunctionKeyController *controller) { m_controller = controller; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString title;
        QString value;
    };
    QPointer<TVXFunctionKeyController> m_controller;
    QString m_searchText;
    QList<Row> m_rows;
};
