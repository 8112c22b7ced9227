#include "TVXQuickAccessBarWindowController.h"

#include "TVXSeparator.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "TVXWindowDockingAreaView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Stands in for the quick access bar when its subsystem supplies none.
QWidget *plainBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("TVXQuickAccessBarPlaceholder"));
    bar->setFixedHeight(TVXQuickAccessBarWindowController::BarHeight - 2);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    auto *name = new QLabel(QCoreApplication::translate("TVXQuickAccessBarWindowController", "Tolvanex BQC Client"), bar);
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, tvx_windowInactiveTitleColor());
    name->setPalette(palette);
    layout->addWidget(name);
    layout->addStretch();
    return bar;
}

} // namespace

TVXQuickAccessBarWindow::TVXQuickAccessBarWindow(QWidget *parent) : TVXWindowContainerWindow(parent)
{
}

namespace {

// The window's content: the bar, the separator and the area stacked; it paints only what they leave uncovered.
class StackView : public QWidget {
public:
    StackView() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent *event) override { TVXFillUncoveredRegion(this, event->region(), tvx_windowBackgroundColor()); }
};

} // namespace

void TVXQuickAccessBarWindow::setContentViews(const QList<QWidget *> &views)
{
    auto *content = new StackView;
    m_stack = new QVBoxLayout(content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    for (QWidget *view : views) {
        m_stack->addWidget(view, view == windowDockingAreaView() ? 1 : 0);
        if (view->isHidden()) // hidden on purpose (the area); the others come shown with the window
            view->show();
    }
    setContentView(content);
}

QList<QWidget *> TVXQuickAccessBarWindow::contentViews() const
{
    QList<QWidget *> views;
    for (int i = 0; m_stack && i < m_stack->count(); ++i)
        if (QWidget *view = m_stack->itemAt(i)->widget())
            views.append(view);
    return views;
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
    window->bindVisibility(QString::fromLatin1(VisibilityKey));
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
