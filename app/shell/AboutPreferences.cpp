/*
 * Shows the program's name and version above a bundled HTML page and adds the edition while a
 * connection exists. Each showing reloads the page, subscribes to the connection manager and
 * refreshes the version text; hiding ends the subscriptions. The text is always rebuilt from the
 * fixed base string set in the constructor, so the edition can come and go. Clicked links come
 * back to the pane, which loads local ones itself and hands the others to the desktop opener.
 */
#include "AboutPreferences.h"

#include "ConnectionManager.h"
#include "Localization.h"
#include "TVXRoundedCornersView.h"
#include "YXPConstants.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

AboutPreferences::AboutPreferences(ConnectionManager *connectionManager, QWidget *parent)
    : QWidget(parent), m_connectionManager(connectionManager), m_versionLabel(new QLabel(this)), m_webView(new QTextBrowser(this))
{
    setWindowTitle(TVXLocalizedString(QStringLiteral("About")));
    // Stays unchanged from here on: updateVersion starts from it each time, so edition suffixes
    // cannot pile up.
    m_versionInternal = tr("%1 Version %2").arg(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationVersion());
    m_version = m_versionInternal;
    QFont bold = m_versionLabel->font();
    bold.setBold(true);
    m_versionLabel->setFont(bold);
    m_versionLabel->setText(m_version);
    m_versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Keeps the browser from following links by itself; anchorClicked still fires and leaves the
    // choice to decidePolicyForNavigation.
    m_webView->setOpenLinks(false);
    m_webView->setMinimumHeight(220);
    m_webView->setFrameShape(QFrame::NoFrame);
    // Lets the rounded container show through behind the page.
    m_webView->viewport()->setAutoFillBackground(false);
    auto *page = new TVXRoundedCornersView(this);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(8, 8, 8, 8);
    pageLayout->addWidget(m_webView);
    QObject::connect(m_webView, &QTextBrowser::anchorClicked, this, &AboutPreferences::decidePolicyForNavigation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_versionLabel);
    layout->addWidget(page, 1);
}

void AboutPreferences::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page anew at every appearance; the edition follows the connection while on screen.
    m_webView->setSource(QUrl(QStringLiteral("qrc") + QString::fromLatin1(PageResource)));
    // The empty list means "not subscribed", so a second show event without a hide in between does
    // not connect twice. Without a manager the plain version stays.
    if (m_observations.isEmpty() && m_connectionManager) {
        m_observations = {QObject::connect(m_connectionManager, &ConnectionManager::connectionStateChanged, this,
                                           &AboutPreferences::updateVersion),
                          QObject::connect(m_connectionManager, &ConnectionManager::permissionsChanged, this,
                                           &AboutPreferences::updateVersion)};
    }
    // Changes made while the pane was hidden were not observed, so the text has to be brought up
    // to date here.
    updateVersion();
}

void AboutPreferences::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    for (const QMetaObject::Connection &observation : std::as_const(m_observations))
        QObject::disconnect(observation);
    // Needed for the next showEvent, which subscribes only when the list is empty.
    m_observations.clear();
}

void AboutPreferences::updateVersion()
{
    // "App Version 2.1" becomes "App Version 2.1 Basic Edition" once connected, and returns to the
    // plain text after the connection ends.
    QString version = m_versionInternal;
    if (m_connectionManager && m_connectionManager->connectionState() == TVXConnectionStateConnected)
        version += m_connectionManager->permissions().contains(YXPPermissionYXIProvScoutisioning) ? tr(" Premium Edition")
                                                                                                  : tr(" Basic Edition");
    // A permission change that leaves the edition as it was neither touches the label nor emits
    // the signal.
    if (version == m_version)
        return;
    // Stored before the signal, so that a listener calling version() reads the new text.
    m_version = version;
    m_versionLabel->setText(version);
    emit versionChanged();
}

void AboutPreferences::decidePolicyForNavigation(const QUrl &url)
{
    // The page's own resources load in place; anything else goes to the desktop's handler.
    if (url.scheme() == QLatin1String("qrc") || url.scheme() == QLatin1String("file") || url.isRelative()) {
        // Has to be done by hand, since automatic link opening is switched off.
        m_webView->setSource(url);
        return;
    }
    TVXDesktopOpener::openShowingError(url, this, TVXDesktopOpener::notOpenedError(url), m_urlOpener);
}
