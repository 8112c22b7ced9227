#pragma once

#include "TVXQuickAccessBarViewController.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>

class ConnectionManager;
class QListView;
class TVXQABRedirectViewModel;

// The redirect part's rows as an item model over its view model: the row text and a check box for the
// setting's enabled flag, checkable only while connected; checking stores the setting.
class TVXQABRedirectRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TVXQABRedirectRowsModel(TVXQABRedirectViewModel *viewModel, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QPointer<TVXQABRedirectViewModel> m_viewModel;
};

// The bar's redirect part: the user's unconditional redirects that have a destination, one switch each; the
// switches work only while connected (state 2). A switch stores its setting on the server through the redirect
// settings' controller, which reloads the list when that fails, so the switch falls back to the server's state.
// The view binds to its view model (TVXQABRedirectViewModel), which keeps the list and talks to the controller;
// the rows are a list view over TVXQABRedirectRowsModel (one delegate paints every row).
//
// Main thread only.
class TVXQABRedirectViewController : public TVXQABSubviewViewContoller {
    Q_OBJECT
public:
    explicit TVXQABRedirectViewController(QObject *parent = nullptr, ConnectionManager *manager = nullptr);

    TVXQABRedirectViewModel *viewModel() const { return m_viewModel; }
    bool isEnabled() const;
    // The listed settings, in the controller's order.
    QVariantList arrangedObjects() const;
    // A row's switch was set.
    void setRedirectionEnabled(int row, bool enabled);
    // The list and its rows (made with the view).
    QListView *tableView() const { return m_tableView; }
    TVXQABRedirectRowsModel *rowsModel() const { return m_rowsModel; }

    // The row text of a redirect setting; empty for anything that is not a setting.
    static QString transformedValue(const QVariant &setting);

protected:
    QWidget *loadView() override;

private:
    TVXQABRedirectViewModel *m_viewModel;
    TVXQABRedirectRowsModel *m_rowsModel;
    QListView *m_tableView = nullptr;
};
