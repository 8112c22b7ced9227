// Saves pictures of the toolkit's windows as PNG files in the folder given as the argument: a themed window with
// the themed controls, the quick access bar window as at a first launch, the same window with three small windows
// docked in it, and the drop zones shown while a fourth is dragged over it. Run it on an X server (scripts/screenshots starts a
// virtual one).
#include "Settings.h"
#include "TVXCustomToolTip.h"
#include "TVXDockableWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXScrollingTextField.h"
#include "TVXSegmentedControl.h"
#include "TVXStyle.h"
#include "TVXTabBarView.h"
#include "TVXTabView.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "TVXUIEnvironment.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

namespace {

QWidget *controlsSample()
{
    auto *content = new QWidget;
    auto *form = new QFormLayout(content);
    form->setContentsMargins(20, 16, 20, 20);
    form->addRow(QStringLiteral("Calls:"),
                 new TVXSegmentedControl({QStringLiteral("All"), QStringLiteral("Missed"), QStringLiteral("Outgoing")}));
    static_cast<TVXSegmentedControl *>(form->itemAt(0, QFormLayout::FieldRole)->widget())->setSelectedSegment(1);
    auto *name = new TVXTextField;
    name->setPlaceholderText(QStringLiteral("Name or number"));
    form->addRow(QStringLiteral("Dial:"), name);
    auto *search = new TVXSearchField;
    search->setText(QStringLiteral("Muster"));
    form->addRow(QStringLiteral("Search:"), search);
    auto *phone = new QComboBox;
    phone->addItems({QStringLiteral("Desk phone"), QStringLiteral("Softphone")});
    form->addRow(QStringLiteral("Phone:"), phone);
    auto *away = new QCheckBox(QStringLiteral("Automatic away"));
    away->setChecked(true);
    form->addRow(QString(), away);
    form->addRow(QString(), new QCheckBox(QStringLiteral("Do not disturb")));
    auto *ring = new QRadioButton(QStringLiteral("Ring on all phones"));
    ring->setChecked(true);
    form->addRow(QString(), ring);
    form->addRow(QString(), new QRadioButton(QStringLiteral("Ring on the softphone only")));
    auto *ticker = new TVXScrollingTextField;
    ticker->setText(QStringLiteral("Conference room 4 — Erika Mustermann is speaking"));
    form->addRow(QStringLiteral("Ticker:"), ticker);
    auto *model = new QStandardItemModel(4, 3, content);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number"), QStringLiteral("Time")});
    const char *rows[4][3] = {{"Erika Mustermann", "+49 30 1234567", "09:14"},
                              {"Max Muster", "2002", "10:02"},
                              {"Reception", "2000", "11:45"},
                              {"Unknown", "+44 20 7946 0000", "12:30"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            model->setItem(r, c, new QStandardItem(QString::fromUtf8(rows[r][c])));
    auto *table = new TVXTableView;
    table->setModel(model);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 150);
    table->setColumnWidth(1, 130);
    table->selectRow(1);
    table->setMinimumHeight(140);
    form->addRow(table);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    auto *ok = new QPushButton(QStringLiteral("Save"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    form->addRow(buttons);
    return content;
}

// A small window standing in for a feature window.
TVXDockableWindow *featureWindow(const QString &identifier, const QString &title, const QStringList &lines)
{
    auto *window = new TVXDockableWindow;
    window->setIdentifier(identifier);
    window->setTitle(title);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *model = new QStandardItemModel(int(lines.size()), 1, content);
    for (int i = 0; i < lines.size(); ++i)
        model->setItem(i, 0, new QStandardItem(lines[i]));
    auto *table = new TVXTableView;
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    window->setContentView(content);
    window->setMinimumSize(160, 120);
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    TVXRegisterThemeImages();
    TVXApplyTheme();
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    TVXUIEnvironment::shared()->setSettings(&settings);

    TVXThemeWindow themed;
    themed.setTitle(QStringLiteral("Themed Controls"));
    themed.setContentView(controlsSample());
    themed.setGeometry(40, 40, 520, 560);
    themed.show();
    themed.activateWindow();
    bool ok = TestSupport::saveWindowPicture(&themed, out.filePath(QStringLiteral("theme-window.png")));
    themed.hide();

    // A tab bar over its tab view: a selected tab, a long title cut to its band, an unread count, the add button.
    TVXThemeWindow tabbed;
    tabbed.setTitle(QStringLiteral("Chat"));
    auto *tabContent = new QWidget;
    auto *tabLayout = new QVBoxLayout(tabContent);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    auto *tabBar = new TVXTabBarView;
    tabBar->addTab(QStringLiteral("Erika Mustermann"));
    tabBar->addTab(QStringLiteral("Sales hunt group with a name far too long for its tab"));
    tabBar->addTab(QStringLiteral("Max"));
    tabBar->setTabsClosable(true);
    tabBar->setObjectCount(2, 3);
    tabBar->setShowObjectCount(2, true);
    tabBar->setShowsAddButton(true);
    tabBar->setCurrentIndex(0);
    auto *tabView = new TVXTabView;
    tabView->addWidget(new QLabel(QStringLiteral("  Erika: see you at noon")));
    tabLayout->addWidget(tabBar);
    tabLayout->addWidget(tabView, 1);
    tabbed.setContentView(tabContent);
    tabbed.setGeometry(40, 40, 760, 220);
    tabbed.show();
    tabbed.activateWindow();
    ok = TestSupport::saveWindowPicture(&tabbed, out.filePath(QStringLiteral("tab-bar.png"))) && ok;
    tabbed.hide();

    TVXQuickAccessBarWindowController controller;
    TVXQuickAccessBarWindow *container = controller.window();
    // First at its default frame, on the whole screen to show where it opens: with nothing docked, the bar alone.
    container->show();
    TestSupport::waitUntil([&] { return container->isBarOnly(); });
    const auto grabScreen = [&](const QString &name) {
        QApplication::processEvents();
        return TestSupport::waitUntilPainted(container) &&
               TestSupport::savePicture(container->screen()->grabWindow(0), out.filePath(name));
    };
    ok = grabScreen(QStringLiteral("quick-access-bar-window-default.png")) && ok;
    container->setGeometry(20, 20, 980, container->height());
    ok = TestSupport::saveWindowPicture(container, out.filePath(QStringLiteral("quick-access-bar-window.png"))) && ok;

    std::unique_ptr<TVXDockableWindow> keys(
        featureWindow(QStringLiteral("VXFunctionKeysWindow"), QStringLiteral("Function Keys"),
                      {QStringLiteral("Reception"), QStringLiteral("Max Muster"), QStringLiteral("Sales hunt group"),
                       QStringLiteral("Do not disturb")}));
    std::unique_ptr<TVXDockableWindow> calls(featureWindow(
        QStringLiteral("VXCallListViewControllerWindow"), QStringLiteral("Call List"),
        {QStringLiteral("Erika Mustermann  09:14"), QStringLiteral("2002  10:02"), QStringLiteral("Reception  11:45")}));
    std::unique_ptr<TVXDockableWindow> chat(
        featureWindow(QStringLiteral("VXChatWindow"), QStringLiteral("Chat"),
                      {QStringLiteral("Max: Lunch at noon?"), QStringLiteral("Me: Yes, see you")}));
    TVXWindowDockingAreaView *area = container->windowDockingAreaView();
    // A window taken by the middle of its title bar and dragged through points as a person would (the mouse events
    // its drag follows); let go at the last one unless release is false.
    const auto drag = [&](TVXDockableWindow *window, const QList<QPoint> &points, bool release = true) {
        const auto mouse = [&](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, window->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(window, &event);
        };
        mouse(QEvent::MouseButtonPress, window->mapToGlobal(QPoint(window->width() / 2, TVXThemeWindow::TitlebarHeight / 2)),
              Qt::LeftButton);
        for (const QPoint &point : points)
            mouse(QEvent::MouseMove, point, Qt::LeftButton);
        if (release)
            mouse(QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
    };
    // Onto a zone's mark over a target (global), coming from beside it.
    const auto zone = [](const QRect &target, TVXDockingDropZones::Zone zone) {
        return TVXDockingDropZones::markRect(target, zone).center();
    };
    const auto besideZone = [](const QPoint &mark) { return mark + QPoint(0, TVXDockingDropZones::MarkSize); };
    const auto paneOf = [](TVXDockableWindow *window) {
        QWidget *pane = window->parentWidget();
        return QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    };
    for (TVXDockableWindow *window : {keys.get(), calls.get(), chat.get()}) {
        window->setContainerWindow(container);
        window->resize(420, 300);
        window->move(560, 420);
        window->show();
    }
    // The keys window over the bar window with nothing docked: the zone over the bar lit under the pointer.
    const QPoint barZone = zone(container->emptyAreaDropFrame(), TVXDockingDropZones::Centre);
    drag(keys.get(), {barZone + QPoint(3 * TVXDockingDropZones::MarkSize, 0), barZone}, false);
    ok = grabScreen(QStringLiteral("docking-bar-zone.png")) && ok;
    drag(keys.get(), {barZone});
    drag(calls.get(), {besideZone(zone(paneOf(keys.get()), TVXDockingDropZones::Right)),
                       zone(paneOf(keys.get()), TVXDockingDropZones::Right)});
    drag(chat.get(), {besideZone(zone(paneOf(calls.get()), TVXDockingDropZones::Bottom)),
                      zone(paneOf(calls.get()), TVXDockingDropZones::Bottom)});
    ok = keys->isDocked() && calls->isDocked() && chat->isDocked() && ok;
    ok = TestSupport::saveWindowPicture(container, out.filePath(QStringLiteral("container-window.png"))) && ok;

    // A window dragged onto the zone at the bottom of the keys' pane: the zones over the pane, the one under the
    // pointer lit, and the half of the pane the window would take highlighted under it.
    std::unique_ptr<TVXDockableWindow> faxes(featureWindow(QStringLiteral("VXFaxListViewControllerWindow"),
                                                           QStringLiteral("Fax List"), {QStringLiteral("Sales  08:12")}));
    faxes->setContainerWindow(container);
    faxes->resize(260, 160);
    const QRect keysFrame = paneOf(keys.get());
    faxes->move(keysFrame.topLeft() + QPoint(20, 20));
    faxes->show();
    const QPoint bottom = zone(keysFrame, TVXDockingDropZones::Bottom);
    drag(faxes.get(), {besideZone(bottom), bottom}, false);
    TVXDockingDropZones *zones = area->dropZones();
    if (zones && zones->litZone() && TestSupport::waitUntilPainted(zones) && TestSupport::waitUntilPainted(container)) {
        const QRect frame = container->frameGeometry();
        ok = TestSupport::savePicture(container->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
                                      out.filePath(QStringLiteral("docking-drop-zones.png"))) &&
             ok;
    } else {
        ok = false;
    }
    drag(faxes.get(), {faxes->mapToGlobal(QPoint(faxes->width() / 2, 14)) + QPoint(0, 400)});
    faxes->hide();

    // The chat window dragged out low on the screen: its own size again, kept on the screen where it was let go.
    const QRect chatPane = paneOf(chat.get());
    drag(chat.get(), {chatPane.center(), QPoint(chatPane.center().x(), container->screen()->geometry().bottom() - 40)});
    ok = !chat->isDocked() && chat->size() == QSize(420, 300) && ok;
    ok = grabScreen(QStringLiteral("undocked-window.png")) && ok;
    return ok ? 0 : 1;
}
