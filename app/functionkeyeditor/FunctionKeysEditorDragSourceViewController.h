#pragma once

#include "FunctionKey.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <nlohmann/json.hpp> // the models hold JSON members

class FunctionKeysEditorViewModel;

// The palette's entries: the fifteen key kinds in the editor's fixed order, each with its display name and whether
// one more key of it may be added (the editor model's limits, followed after every change of its slots). An entry
// drags as the palette type holding the kind's raw value; a disabled entry does not drag.
//
// Main thread only.
class FunctionKeysEditorDragSourceViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, EnabledRole };

    explicit FunctionKeysEditorDragSourceViewModel(FunctionKeysEditorViewModel *editorViewModel, QObject *parent = nullptr);

    FunctionKey::FunctionKeyType kind(int row) const;
    bool isEnabled(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    void update();

    QPointer<FunctionKeysEditorViewModel> m_editorViewModel;
    QList<FunctionKey::FunctionKeyType> m_kinds;
    QList<bool> m_enabled;
};

// The palette's list: while an entry is dragged it is drawn in its dragged look (and the drag shows that look
// under the pointer); the look goes when the drag ends, dropped anywhere or refused.
class FunctionKeysEditorDragSourceListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    bool isDragged(int row) const { return m_dragged.contains(row); }
    // The dragged look of the rows from the start of their drag to its end.
    void setDraggedRows(const QSet<int> &rows);
    // The entry as it is drawn while being dragged.
    QPixmap dragImage(const QModelIndex &index) const;
    // Drags the selected entries (public so that a drag can be driven without a pointer).
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QSet<int> m_dragged;
};

// The palette column beside the key grid: one painted entry per kind, greyed while its limit is reached, dragged
// onto the grid to place a key of that kind. Entries never take the keyboard focus.
//
// Main thread only.
class FunctionKeysEditorDragSourceViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 200;

    explicit FunctionKeysEditorDragSourceViewController(QWidget *parent = nullptr);

    FunctionKeysEditorDragSourceViewModel *viewModel() const { return m_viewModel.data(); }
    void setViewModel(FunctionKeysEditorDragSourceViewModel *viewModel);
    FunctionKeysEditorDragSourceListView *collectionView() const { return m_view; }

private:
    QPointer<FunctionKeysEditorDragSourceViewModel> m_viewModel;
    FunctionKeysEditorDragSourceListView *m_view;
};
