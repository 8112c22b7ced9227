#pragma once

#include "Settings.h"
#include "TVXDockableWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXUIEnvironment.h"
#include "TVXWindowContainerWindow.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>

// A small dockable window standing in for a feature window: a label, a text field and a table.
class TestWindow : public TVXDockableWindow {
public:
    explicit TestWindow(const QString &identifier)
    {
        setIdentifier(identifier);
        setTitle(identifier);
        setFrameAutosaveName(identifier);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        label = new QLabel(identifier, content);
        field = new QLineEdit(content);
        table = new QTableWidget(3, 2, content);
        layout->addWidget(label);
        layout->addWidget(field);
        layout->addWidget(table);
        setContentView(content);
        setMinimumSize(120, 100);
        resize(300, 240);
    }
    QLabel *label;
    QLineEdit *field;
    QTableWidget *table;
};

// A docking area of its own, shown at a size (a container window's area is as tall as what is docked in it).
struct LooseArea {
    explicit LooseArea(const QSize &size = QSize(800, 500))
    {
        host.resize(size);
        area->resize(size);
        host.show();
    }
    QWidget host;
    TVXWindowDockingAreaView *area = new TVXWindowDockingAreaView(&host);
};

// A container (the quick access bar window) on the screen, a settings file of its own, and test windows that
// the docking area opens by identifier.
class DockingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        TVXUIEnvironment::shared()->setSettings(settings.get());
        TVXUIEnvironment::shared()->resetTermination();
        controller = std::make_unique<TVXQuickAccessBarWindowController>();
        container = controller->window();
        container->setGeometry(0, 0, 800, 600);
        container->show();
        container->setWindowOpener([this](const QString &identifier) { window(identifier)->orderFront(); });
        // Nothing docked: as tall as its bar, once it has seen that nothing is.
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return area()->isVisible() && area()->width() > 500 && container->isBarOnly(); }));
    }
    void TearDown() override
    {
        windows.clear();
        controller.reset();
        TVXUIEnvironment::shared()->setSettings(nullptr);
        TVXUIEnvironment::shared()->resetTermination();
    }

    TVXWindowDockingAreaView *area() const { return container->windowDockingAreaView(); }
    // The test window with an identifier, made on first use; it docks into the container.
    TestWindow *window(const QString &identifier)
    {
        auto &w = windows[identifier];
        if (!w) {
            w = std::make_unique<TestWindow>(identifier);
            w->setContainerWindow(container);
        }
        return w.get();
    }
    // A point of the area in global coordinates, from fractions of its size.
    QPoint areaPoint(qreal fx, qreal fy) const
    {
        return area()->mapToGlobal(QPoint(int(area()->width() * fx), int(area()->height() * fy)));
    }
    static void send(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // The middle of a drop zone's mark over a pane (a docked window's, or the window itself when given one) or the
    // empty area, in global coordinates.
    static QPoint zonePoint(QWidget *target, TVXDockingDropZones::Zone zone)
    {
        if (auto *docked = qobject_cast<TVXDockableWindow *>(target); docked && docked->isEmbedded())
            target = docked->parentWidget();
        return TVXDockingDropZones::markRect(QRect(target->mapToGlobal(QPoint(0, 0)), target->size()), zone).center();
    }
    // Presses on w's title bar (away from its buttons), drags through points and lets go at the last.
    static void drag(TVXDockableWindow *w, const QList<QPoint> &globalPoints, bool release = true)
    {
        const QPoint start = w->mapToGlobal(QPoint(w->width() / 2, TVXThemeWindow::TitlebarHeight / 2));
        send(w, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint &p : globalPoints)
            send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        if (release)
            send(w, QEvent::MouseButtonRelease, globalPoints.isEmpty() ? start : globalPoints.last(), Qt::LeftButton,
                 Qt::NoButton);
    }
    // The middle of the empty area's drop zone: in the middle of the container under its title bar.
    QPoint emptyAreaZone() const
    {
        return TVXDockingDropZones::markRect(container->emptyAreaDropFrame(), TVXDockingDropZones::Centre).center();
    }
    // A point just off a zone's mark at global, over the same pane: where a drag comes from onto the zone.
    static QPoint besideZone(const QPoint &global) { return global + QPoint(0, TVXDockingDropZones::MarkSize / 2 + 4); }
    // Shows w as a window of its own and drags it onto the drop zone at a point.
    void dockAt(TVXDockableWindow *w, const QPoint &global)
    {
        w->orderFront();
        drag(w, {besideZone(global), global});
        QApplication::processEvents();
    }
    QStringList layoutKeys() const
    {
        return settings->dictionaryForKey(QString::fromLatin1(TVXWindowContainerWindow::WindowDockingAreaViewsKey)).keys();
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TVXQuickAccessBarWindowController> controller;
    TVXQuickAccessBarWindow *container = nullptr;
    std::map<QString, std::unique_ptr<TestWindow>> windows;
};
