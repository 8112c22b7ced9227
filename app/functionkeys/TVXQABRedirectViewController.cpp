#include "TVXQABRedirectViewController.h"

#include "ClientContext.h"

#include "ConnectionManager.h"
#include "NotificationCenter.h"
#include "RecordValues.h"
#include "ServiceRegistry.h"
#include "TVXFunctionKeyToolTipTexts.h"
#include "YXPConstants.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The redirect settings of the program's context (the redirect subsystem's).
RedirectSettingsControllerProtocol *redirects()
{
    return ClientContext::program().service<RedirectSettingsControllerProtocol>();
}
} // namespace

void TVXQABRedirectViewController::setRedirectSettingsController(RedirectSettingsControllerProtocol *controller)
{
    ClientContext::program().setService(controller);
    NotificationCenter::defaultCenter()->post(
        QString::fromLatin1(RedirectSettingsControllerProtocol::RedirectSettingsDidChangeNotification));
}

RedirectSettingsControllerProtocol *TVXQABRedirectViewController::redirectSettingsController()
{
    return redirects();
}

TVXQABRedirectViewController::TVXQABRedirectViewController(QObject *parent, ConnectionManager *manager)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABRedirectViewController"), tr("Redirection"), parent),
      m_manager(manager ? manager : ServiceRegistry::connectionManager())
{
    setMinWidth(160);
}

QString TVXQABRedirectViewController::transformedValue(const QVariant &value)
{
    if (value.userType() != QMetaType::QVariantMap)
        return {};
    const QVariantMap setting = value.toMap();
    const QString target = TVXFunctionKeyToolTipTexts::redirectDestination(setting, QString());
    return RecordValues::string(setting, YXPRedirectSettingKeyCalledNumber) + QStringLiteral(" \u2794 ") + target;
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
    if (m_manager)
        connect(m_manager, &ConnectionManager::connectionStateChanged, this,
                &TVXQABRedirectViewController::connectionStateChanged);
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(RedirectSettingsControllerProtocol::RedirectSettingsDidChangeNotification),
        [this](const Notification &) { reload(); });
    connectionStateChanged();
    reload();
    return view;
}

void TVXQABRedirectViewController::connectionStateChanged()
{
    m_enabled = m_manager && m_manager->connectionState() == TVXConnectionStateConnected;
    for (QWidget *row : rowViews())
        row->setEnabled(m_enabled);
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
    m_rows.clear();
    if (RedirectSettingsControllerProtocol *settings = redirects())
        for (const QVariant &v : settings->redirectSettings()) {
            const QVariantMap setting = v.toMap();
            if (RecordValues::string(setting, YXPRedirectSettingKeyType) == YXPRedirectSettingTypeAlways &&
                !RecordValues::string(setting, YXPRedirectSettingKeyDestination).isEmpty())
                m_rows.append(setting);
        }
    if (!m_list)
        return;
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        auto *row = new QCheckBox(transformedValue(m_rows[i]));
        row->setChecked(RecordValues::boolean(m_rows[i].toMap(), YXPRedirectSettingKeyEnabled));
        row->setEnabled(m_enabled);
        connect(row, &QCheckBox::clicked, this, [this, i](bool on) { setRedirectionEnabled(i, on); });
        m_list->addWidget(row);
    }
    m_list->addStretch(1);
}

void TVXQABRedirectViewController::setRedirectionEnabled(int row, bool enabled)
{
    RedirectSettingsControllerProtocol *settings = redirects();
    if (row < 0 || row >= m_rows.size() || !settings || !m_enabled)
        return;
    QVariantMap setting = m_rows[row].toMap();
    setting.insert(YXPRedirectSettingKeyEnabled, enabled);
    m_rows[row] = setting;
    settings->setRedirectSetting(setting);
}
