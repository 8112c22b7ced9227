/*
 * Lists redirect settings with a check box each, keeping no copy of them: the rows model reads
 * titles, check states and row count from the view model on each request. A click travels from the
 * list view through flags() and setData() to the view model. Changes return as its signals, which
 * the rows model turns into a reset or a repaint. The widget is built in loadView(), while both
 * models exist from construction.
 */
#include "TVXQABRedirectViewController.h"

#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXQuickAccessBarViewModels.h"
#include "YXPConstants.h"

#include <QListView>

TVXQABRedirectViewController::TVXQABRedirectViewController(QObject *parent, ConnectionManager *manager)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABRedirectViewController"), tr("Redirection"), parent),
      m_viewModel(new TVXQABRedirectViewModel(manager, this)), m_rowsModel(new TVXQABRedirectRowsModel(m_viewModel, this))
{
    // The bar's row layout wraps by this width and gives the part exactly this much, unless it is
    // the last in its row and takes the rest.
    setMinWidth(160);
}

QString TVXQABRedirectViewController::transformedValue(const QVariant &value)
{
    return TVXQABRedirectViewModel::transformedValue(value);
}

bool TVXQABRedirectViewController::isEnabled() const
{
    return m_viewModel->isEnabled();
}

QVariantList TVXQABRedirectViewController::arrangedObjects() const
{
    return m_viewModel->rows();
}

QWidget *TVXQABRedirectViewController::loadView()
{
    m_tableView = new QListView;
    m_tableView->setObjectName(QStringLiteral("VXQABRedirectTableView"));
    m_tableView->setModel(m_rowsModel);
    // A fixed height sets minimum and maximum alike, so the row layout's clamp yields 67 whatever
    // size the list hints at.
    m_tableView->setFixedHeight(67);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    // This bars text editors only; a click on a check box still reaches the delegate, which calls
    // setData().
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setContentsMargins(4, 4, 4, 4);
    m_tableView->setSpacing(1);
    m_tableView->setTextElideMode(Qt::ElideRight);
    // The bar's colours show through.
    m_tableView->viewport()->setAutoFillBackground(false);
    m_tableView->setAutoFillBackground(false);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return m_tableView;
}

void TVXQABRedirectViewController::setRedirectionEnabled(int row, bool enabled)
{
    // Goes straight to the view model, without the connection check that setData() makes through
    // flags().
    m_viewModel->setRedirectionEnabled(row, enabled);
}

TVXQABRedirectRowsModel::TVXQABRedirectRowsModel(TVXQABRedirectViewModel *viewModel, QObject *parent)
    : QAbstractListModel(parent), m_viewModel(viewModel)
{
    // Every reload rebuilds the rows, so a switch whose store failed shows the server's state again.
    connect(viewModel, &TVXQABRedirectViewModel::rowsChanged, this, [this] {
        // Nothing stands between the two calls because the rows live in the view model and have
        // already changed; the reset makes views drop their old indexes and read again.
        beginResetModel();
        endResetModel();
    });
    connect(viewModel, &TVXQABRedirectViewModel::enabledChanged, this, [this] {
        // The connection alters only the flags, so a repaint is enough. An empty list is skipped,
        // as its last row would be -1.
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1));
    });
}

int TVXQABRedirectRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children in a flat list. The view model is held weakly, so once it is
    // gone the list counts as empty.
    return parent.isValid() || !m_viewModel ? 0 : int(m_viewModel->rows().size());
}

QVariant TVXQABRedirectRowsModel::data(const QModelIndex &index, int role) const
{
    if (!m_viewModel || !index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_viewModel->rowTitle(index.row());
    case Qt::CheckStateRole:
        return m_viewModel->isRowOn(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool TVXQABRedirectRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_viewModel || role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsEnabled))
        return false;
    // Only Qt::Checked, which is 2, switches a redirect on; a plain true converts to 1 and would
    // switch it off.
    m_viewModel->setRedirectionEnabled(index.row(), value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TVXQABRedirectRowsModel::flags(const QModelIndex &index) const
{
    if (!m_viewModel || !index.isValid())
        return Qt::NoItemFlags;
    // Inert while not connected.
    return m_viewModel->isEnabled() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable;
}
