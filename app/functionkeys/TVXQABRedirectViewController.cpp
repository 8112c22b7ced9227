#include "TVXQABRedirectViewController.h"

#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXQuickAccessBarViewModels.h"
#include "YXPConstants.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

TVXQABRedirectViewController::TVXQABRedirectViewController(QObject *parent, ConnectionManager *manager)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABRedirectViewController"), tr("Redirection"), parent),
      m_viewModel(new TVXQABRedirectViewModel(manager, this))
{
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
    auto *view = new QScrollArea;
    view->setFixedHeight(67);
    view->setFrameShape(QFrame::NoFrame);
    view->setWidgetResizable(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(8, 4, 8, 4);
    m_list->setSpacing(2);
    view->setWidget(content);
    view->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    connect(m_viewModel, &TVXQABRedirectViewModel::enabledChanged, this, &TVXQABRedirectViewController::connectionStateChanged);
    connect(m_viewModel, &TVXQABRedirectViewModel::rowsChanged, this, &TVXQABRedirectViewController::reload);
    connectionStateChanged();
    reload();
    return view;
}

void TVXQABRedirectViewController::connectionStateChanged()
{
    for (QWidget *row : rowViews())
        row->setEnabled(m_viewModel->isEnabled());
}

QList<QWidget *> TVXQABRedirectViewController::rowViews() const
{
    QList<QWidget *> rows;
    for (int i = 0; m_list && i < m_list->count(); ++i)
        if (QWidget *w = m_list->itemAt(i)->widget())
            rows.append(w);
    return rows;
}

void TVXQABRedirectViewController::reload()
{
    if (!m_list)
        return;
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_viewModel->rows().size(); ++i) {
        auto *row = new QCheckBox(m_viewModel->rowTitle(i));
        row->setChecked(m_viewModel->isRowOn(i));
        row->setEnabled(m_viewModel->isEnabled());
        connect(row, &QCheckBox::clicked, this, [this, i](bool on) { setRedirectionEnabled(i, on); });
        m_list->addWidget(row);
    }
    m_list->addStretch(1);
}

void TVXQABRedirectViewController::setRedirectionEnabled(int row, bool enabled)
{
    m_viewModel->setRedirectionEnabled(row, enabled);
}
