#pragma once

#include "TVXQuickAccessBarViewController.h"

#include <QVariantList>

class ConnectionManager;
class QVBoxLayout;
class TVXQABRedirectViewModel;

// The bar's redirect part: the user's unconditional redirects that have a destination, one switch each; the
// switches work only while connected (state 2). A switch stores its setting on the server through the redirect
// settings' controller, which reloads the list when that fails, so the switch falls back to the server's state.
// The view binds to its view model (TVXQABRedirectViewModel), which keeps the list and talks to the controller.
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
    QList<QWidget *> rowViews() const;

    // The row text of a redirect setting; empty for anything that is not a setting.
    static QString transformedValue(const QVariant &setting);

protected:
    QWidget *loadView() override;

private:
    void reload();
    void connectionStateChanged();

    TVXQABRedirectViewModel *m_viewModel;
    QVBoxLayout *m_list = nullptr;
};
