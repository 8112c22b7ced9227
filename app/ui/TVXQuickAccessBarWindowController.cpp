#include "TVXQuickAccessBarWindowController.h"

#include "Settings.h"
#include "TVXMainMenuButton.h"
#include "TVXSeparator.h"
#include "TVXTheme.h"
#include "TVXUIEnvironment.h"
#include "TVXViewExtensions.h"
#include "TVXWindowDockingAreaView.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Stands in for the quick access bar until its subsystem supplies one: the product's name at its left, drawn
// by the bar itself.
class PlaceholderBar : public QWidget {
public:
    static constexpr int Inset = 16;

    PlaceholderBar() : m_name(QCoreApplication::translate("TVXQuickAccessBarWindowController", "Tolvanex BQC Client"))
    {
        setObjectName(QStringLiteral("TVXQuickAccessBarPlaceholder"));
        setFixedHeight(TVXQuickAccessBarWindowController::BarHeight - 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QFont font = tvx_unshapedFont(this->font());
        const QFontMetrics metrics(font);
        QPainter(this).drawPixmap(QPoint(Inset - Margin, (height() - metrics.height()) / 2),
                                  namePixmap(font, metrics, devicePixelRatioF()));
    }

private:
    static constexpr int Margin = 2; // for glyphs reaching past their advances

    // The name drawn once per font and scale, and copied from then on: the bar is painted with every layout the
    // container restores.
    QPixmap namePixmap(const QFont &font, const QFontMetrics &metrics, qreal scale) const
    {
        static QString name;
        static QFont drawnFont;
        static QRgb colour = 0;
        static QPixmap drawn;
        const QColor pen = tvx_windowInactiveTitleColor();
        if (drawn.isNull() || name != m_name || drawnFont != font || colour != pen.rgba() ||
            !qFuzzyCompare(drawn.devicePixelRatio(), scale)) {
            QPixmap pixmap(QSize(metrics.horizontalAdvance(m_name) + 2 * Margin, metrics.height()) * scale);
            pixmap.setDevicePixelRatio(scale);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setFont(font);
            painter.setPen(pen);
            painter.drawText(QPoint(Margin, metrics.ascent()), m_name);
            painter.end();
            name = m_name;
            drawnFont = font;
            colour = pen.rgba();
            drawn = pixmap;
        }
        return drawn;
    }

    QString m_name;
};

QWidget *plainBar()
{
    return new PlaceholderBar;
}

} // namespace

TVXQuickAccessBarWindow::TVXQuickAccessBarWindow(QWidget *parent) : TVXWindowContainerWindow(parent)
{
}

void TVXQuickAccessBarWindow::setContentViews(const QList<QWidget *> &views)
{
    // Stacked under the title bar in the window's own column: the window paints what they leave uncovered.
    m_stack = static_cast<QVBoxLayout *>(layout());
    for (QWidget *view : views) {
        m_stack->addWidget(view, view == windowDockingAreaView() ? 1 : 0);
        if (view->isHidden()) // hidden on purpose (the area); the others come shown with the window
            view->show();
    }
}

QList<QWidget *> TVXQuickAccessBarWindow::contentViews() const
{
    QList<QWidget *> views;
    for (int i = 0; m_stack && i < m_stack->count(); ++i)
        if (QWidget *view = m_stack->itemAt(i)->widget())
            views.append(view);
    return views;
}

QRect TVXQuickAccessBarWindow::frameToKeepClear() const
{
    if (!isVisible() || !isWindow() || isMinimized())
        return {};
    // Down to the docking area, under the bar and its separator.
    const TVXWindowDockingAreaView *area = windowDockingAreaView();
    const int height = area && area->isVisible()
                           ? area->mapTo(this, QPoint()).y()
                           : frameSizeForContentSize({0, TVXQuickAccessBarWindowController::BarHeight}).height();
    return QRect(frameGeometry().topLeft(), QSize(frameGeometry().width(), height));
}

QRect TVXQuickAccessBarWindow::emptyAreaDropFrame() const
{
    const int top = m_stack ? m_stack->contentsMargins().top() : 0;
    return QRect(mapToGlobal(QPoint(0, top)), QSize(width(), std::max(0, height() - top)));
}

int TVXQuickAccessBarWindow::barOnlyHeight(int width) const
{
    int content = 0;
    for (const QWidget *view : contentViews()) {
        if (view == windowDockingAreaView() || view->isHidden())
            continue;
        const int hint = view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
        content += std::clamp(hint, view->minimumHeight(), view->maximumHeight());
    }
    return frameSizeForContentSize(QSize(width, content)).height();
}

void TVXQuickAccessBarWindow::keepBarOnlyHeight()
{
    const int height = barOnlyHeight(width());
    if (minimumHeight() == height && maximumHeight() == height && this->height() == height)
        return;
    setMinimumHeight(height);
    setMaximumHeight(height);
    resize(width(), height);
}

void TVXQuickAccessBarWindow::fitToDockedWindows(int areaHeight)
{
    if (!m_stack || TVXUIEnvironment::shared()->isTerminating() || isInFullScreen() || isMaximized())
        return;
    const bool empty = dockedWindows().isEmpty();
    if (m_barOnly == empty)
        return;
    const bool first = !m_barOnly.has_value();
    m_barOnly = empty;
    if (empty) {
        if (TVXWindowDockingAreaView *area = windowDockingAreaView(); area && area->height() > 0 && !first)
            m_areaHeight = area->height();
        keepBarOnlyHeight();
        return;
    }
    const QSize minimum = frameSizeForContentSize(QSize(480, 320));
    setMinimumHeight(minimum.height());
    setMaximumHeight(QWIDGETSIZE_MAX);
    // A frame restored with room for the windows docked stays as it was kept.
    if (first && height() >= minimum.height())
        return;
    // The area grows under the bar, the top left corner staying where it is, as far as the screen lets it.
    const int wanted = areaHeight > 0 ? areaHeight
                       : m_areaHeight > 0
                           ? m_areaHeight
                           : TVXQuickAccessBarWindowController::ContentHeight - TVXQuickAccessBarWindowController::BarHeight;
    const int height = std::max(minimum.height(), barOnlyHeight(width()) + wanted);
    setGeometry(frameInsideUsableArea(QRect(geometry().topLeft(), QSize(width(), height)), minimumSize()));
}

void TVXQuickAccessBarWindow::showEvent(QShowEvent *event)
{
    TVXWindowContainerWindow::showEvent(event);
    // Shown before any layout was read into it (the launch reads one in the same turn): fitted once that is done.
    if (!m_barOnly)
        QTimer::singleShot(0, this, [this] {
            if (!m_barOnly)
                fitToDockedWindows();
        });
}

bool TVXQuickAccessBarWindow::event(QEvent *event)
{
    const bool result = TVXWindowContainerWindow::event(event);
    // The bar's rows changed: so does the height of the bar alone.
    if (event->type() == QEvent::LayoutRequest && isBarOnly())
        keepBarOnlyHeight();
    // Back from full screen, where it kept its size whatever was docked.
    if (event->type() == QEvent::WindowStateChange && m_barOnly && !isInFullScreen() && !isMaximized())
        fitToDockedWindows();
    return result;
}

void TVXQuickAccessBarWindow::resizeEvent(QResizeEvent *event)
{
    TVXWindowContainerWindow::resizeEvent(event);
    // A narrower bar may wrap into another row.
    if (isBarOnly() && event->size().width() != event->oldSize().width())
        keepBarOnlyHeight();
}

void TVXQuickAccessBarWindow::setWindowDockingAreaView(TVXWindowDockingAreaView *area)
{
    TVXWindowDockingAreaView *old = windowDockingAreaView();
    const int index = m_stack && old ? m_stack->indexOf(old) : -1;
    if (index < 0) {
        TVXWindowContainerWindow::setWindowDockingAreaView(area);
        return;
    }
    // Stored first, so the base class leaves the new area where it is put here.
    TVXWindowContainerWindow::setWindowDockingAreaView(area);
    // The old area leaves first and the new one takes its frame before it shows: its tree is laid out once, at
    // its final size, not at a share of the place beside the old one and then again.
    m_stack->removeWidget(old);
    old->hide();
    m_stack->insertWidget(index, area, 1);
    area->setGeometry(old->geometry());
    if (area->isHidden())
        area->show();
}

TVXQuickAccessBarWindowController::TVXQuickAccessBarWindowController(QWidget *barView, QObject *parent)
    : QObject(parent), m_barView(barView ? barView : plainBar())
{
}

TVXQuickAccessBarWindowController::~TVXQuickAccessBarWindowController()
{
    if (!m_window)
        delete m_barView.data();
}

TVXQuickAccessBarWindow *TVXQuickAccessBarWindowController::window()
{
    if (!m_window)
        loadWindow();
    return m_window.get();
}

void TVXQuickAccessBarWindowController::loadWindow()
{
    m_window = std::make_unique<TVXQuickAccessBarWindow>();
    TVXQuickAccessBarWindow *window = m_window.get();
    window->setIdentifier(QString::fromLatin1(FrameAutosaveName));
    window->setDelegate(this);
    window->setTitle(QCoreApplication::translate("TVXQuickAccessBarWindowController", Title));
    window->setMovableByWindowBackground(true);
    window->setMinimumSize(window->frameSizeForContentSize(QSize(480, 320)));
    window->resize(window->frameSizeForContentSize(QSize(ContentWidth, ContentHeight)));
    // Centred on the pointer's screen, no larger than its usable area; a kept frame replaces it below.
    window->centreOnScreenWithPointer(false, true);
    auto *separator = new TVXSeparator;
    separator->resize(window->width(), 2);
    window->setContentViews({m_barView, separator, window->windowDockingAreaView()});
    window->setFrameAutosaveName(QString::fromLatin1(FrameAutosaveName));
    if (m_mainMenu)
        m_mainMenuButton = new TVXMainMenuButton(m_mainMenu, window);
    window->bindVisibility(QString::fromLatin1(VisibilityKey));
    // Bound both ways: a later change of the setting shows or hides the window.
    if (Settings *settings = TVXUIEnvironment::shared()->settings())
        connect(settings, &Settings::valueChanged, window, [window, settings](const QString &key) {
            if (key != QLatin1String(VisibilityKey) || TVXUIEnvironment::shared()->isTerminating())
                return;
            const bool shown = settings->boolForKey(key);
            if (shown && !window->isVisible())
                window->show();
            else if (!shown && window->isVisible())
                window->hide();
        });
}

void TVXQuickAccessBarWindowController::setMainMenu(QMenu *menu)
{
    if (menu == m_mainMenu && bool(m_mainMenuButton) == bool(menu && m_window))
        return;
    m_mainMenu = menu;
    delete m_mainMenuButton.data();
    if (menu && m_window)
        m_mainMenuButton = new TVXMainMenuButton(menu, m_window.get());
}

QMenu *TVXQuickAccessBarWindowController::mainMenu() const
{
    return m_mainMenu;
}

TVXMainMenuButton *TVXQuickAccessBarWindowController::mainMenuButton() const
{
    return m_mainMenuButton;
}

void TVXQuickAccessBarWindowController::showWindow()
{
    window()->makeKeyAndOrderFront();
}

void TVXQuickAccessBarWindowController::toggleWindow()
{
    if (m_window && m_window->isVisible())
        m_window->performClose();
    else
        showWindow();
}

QRect TVXQuickAccessBarWindowController::windowWillUseStandardFrame(TVXThemeWindow *window, const QRect &defaultFrame)
{
    auto *bar = qobject_cast<TVXQuickAccessBarWindow *>(window);
    if (bar && !bar->dockedWindows().isEmpty())
        return defaultFrame;
    // The bar alone across the top of the screen.
    const QSize frame = window->frameSizeForContentSize(QSize(defaultFrame.width(), BarHeight));
    return QRect(defaultFrame.topLeft(), frame);
}
