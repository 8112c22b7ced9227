/*
 * Offers the cameras or the displays as tiles in a popup and reports the one clicked, together
 * with the state of the remember box. reload() fills m_devices and the list in the same order,
 * when the popup shows and when the devices change, so a row number means the same in both.
 * Display tiles start with a name alone: makeTile() has a pool thread take the picture, and the
 * main thread sets it if m_generation shows that the list has not been rebuilt meanwhile. A choice
 * calls m_delegate and then closes the popup, which deletes it.
 */
#include "TVXSelectVideoCaptureDeviceViewController.h"

#include "CallVideoServices.h"
#include "CallWindowImages.h"
#include "TVXTheme.h"
#include "X11ScreenSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QVBoxLayout>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>

namespace {

constexpr QSize TileImageSize(160, 90);

// Gives no place for a display the X server does not list, for instance one unplugged since the
// devices were read.
std::optional<TVXSelectVideoCaptureDeviceViewController::DisplayPlace> x11DisplayPlace(quint32 display)
{
    for (const X11ScreenSource::Screen &screen : X11ScreenSource::screens())
        if (quint32(screen.number) == display)
            return TVXSelectVideoCaptureDeviceViewController::DisplayPlace{screen.geometry, screen.screen};
    return std::nullopt;
}

// A picture of one monitor, read from the X server; a null image when it cannot be read.
QImage x11Snapshot(quint32 display)
{
    std::optional<X11ScreenSource::Screen> source;
    for (const X11ScreenSource::Screen &screen : X11ScreenSource::screens())
        if (quint32(screen.number) == display)
            source = screen;
    if (!source || source->geometry.isEmpty())
        return {};
    // Each picture opens and closes a connection of its own, because this runs on a pool thread
    // and Xlib connections are not freely shared between threads.
    Display *x = XOpenDisplay(X11ScreenSource::displayName().toLocal8Bit().constData());
    if (!x)
        return {};
    QImage picture;
    // Screens count from 0, so with two of them index 2 is refused; RootWindow() does no such
    // check itself.
    if (source->screen < ScreenCount(x)) {
        const QRect g = source->geometry;
        if (XImage *image = XGetImage(x, RootWindow(x, source->screen), g.x(), g.y(), uint(g.width()), uint(g.height()),
                                      AllPlanes, ZPixmap)) {
            // Format_RGB32 needs 32 bits per pixel, and other depths leave the picture null. The
            // QImage made here merely points into the XImage's memory, so copy() has to come
            // before XDestroyImage() frees it.
            if (image->bits_per_pixel == 32)
                picture = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height, image->bytes_per_line,
                                 QImage::Format_RGB32)
                              .copy();
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return picture;
}

} // namespace

void TVXSelectVideoCaptureDeviceViewController::setDisplayPlaces(DisplayPlaces places)
{
    // An empty function brings back the X11 lookup, so sortedScreens() can call m_displayPlaces
    // without testing it.
    m_displayPlaces = places ? std::move(places) : DisplayPlaces(x11DisplayPlace);
}

void TVXSelectVideoCaptureDeviceViewController::setSnapshot(Snapshot snapshot)
{
    // makeTile() copies this function for each tile, so pictures already asked for still come from
    // the old one.
    m_snapshot = snapshot ? std::move(snapshot) : Snapshot(x11Snapshot);
}

TVXSelectVideoCaptureDeviceViewController::TVXSelectVideoCaptureDeviceViewController(SoftphoneVideo *video, quint64 deviceType,
                                                                                     QWidget *parent)
    : QWidget(parent, Qt::Popup), m_video(video), m_deviceType(deviceType), m_label(new QLabel(this)),
      m_collectionView(new QListWidget(this)), m_saveSelection(new QCheckBox(this)), m_displayPlaces(x11DisplayPlace),
      m_snapshot(x11Snapshot)
{
    setObjectName(QStringLiteral("TVXSelectVideoCaptureDeviceViewController"));
    // Closing deletes the popup, so it must be created with new, and a pointer kept elsewhere does
    // not outlast close().
    setAttribute(Qt::WA_DeleteOnClose);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, tvx_windowBackgroundColor());
    colours.setColor(QPalette::WindowText, tvx_labelColor());
    colours.setColor(QPalette::Base, tvx_windowContentBackgroundColor());
    colours.setColor(QPalette::Text, tvx_labelColor());
    setPalette(colours);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_collectionView);
    layout->addWidget(m_saveSelection);
    m_collectionView->setViewMode(QListView::IconMode);
    m_collectionView->setIconSize(TileImageSize);
    // A cell is 180 × 126: the picture of 160 × 90, with room around it and for the name.
    m_collectionView->setGridSize(TileImageSize + QSize(20, 36));
    m_collectionView->setMovement(QListView::Static);
    m_collectionView->setResizeMode(QListView::Adjust);
    m_collectionView->setWordWrap(true);
    // Two cells side by side and one row: 2 × 180 + 8 = 368 wide and 90 + 48 = 138 high.
    m_collectionView->setMinimumSize(2 * (TileImageSize.width() + 20) + 8, TileImageSize.height() + 48);
    if (deviceType == TVXVideoCaptureDevice::Camera) {
        m_label->setText(tr("Choose a camera for the video call:"));
        m_saveSelection->setText(tr("Always use the chosen camera and remember the selection"));
    } else {
        m_label->setText(tr("Choose a display for screen sharing:"));
        m_saveSelection->setText(tr("Always use the chosen display and remember the selection"));
    }
    connect(m_collectionView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { selectItemAt(m_collectionView->row(item)); });
    // Without a video object the popup still opens, but its list stays empty.
    if (m_video)
        connect(m_video, &SoftphoneVideo::videoCaptureDevicesChanged, this, &TVXSelectVideoCaptureDeviceViewController::reload);
}

void TVXSelectVideoCaptureDeviceViewController::showEvent(QShowEvent *event)
{
    reload();
    QWidget::showEvent(event);
}

void TVXSelectVideoCaptureDeviceViewController::presentBeside(QWidget *anchor)
{
    // Showing comes first because showEvent() fills the list; the size taken afterwards is the one
    // the position is worked out from.
    show();
    adjustSize();
    const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
    // Left of the anchor and centred on its height: with an anchor 40 high at (800, 300) and a
    // popup of 400 × 200, the corner is (400, 220).
    move(topLeft.x() - frameGeometry().width(), topLeft.y() + (anchor->height() - height()) / 2);
}

QList<TVXVideoCaptureDevice> TVXSelectVideoCaptureDeviceViewController::sortedScreens(QList<TVXVideoCaptureDevice> screens,
                                                                                      const DisplayPlaces &places)
{
    const auto key = [&](const TVXVideoCaptureDevice &device) {
        const auto place = places(device.display);
        const QRect bounds = place ? place->bounds : QRect();
        // Left to right, then top to bottom, with the display number settling ties such as
        // mirrored monitors. A display at x = 0 comes before one at x = 1920 whatever their
        // numbers; one without a known place sorts as if it were at the origin.
        return std::make_tuple(bounds.x(), bounds.y(), device.display);
    };
    // The places are looked up anew for each comparison, so the function's answers must stay the
    // same during the sort.
    std::stable_sort(screens.begin(), screens.end(), [&](const auto &a, const auto &b) { return key(a) < key(b); });
    return screens;
}

void TVXSelectVideoCaptureDeviceViewController::reload()
{
    QList<TVXVideoCaptureDevice> kept;
    if (m_video)
        for (const TVXVideoCaptureDevice &device : m_video->videoCaptureDevices())
            if (device.type == m_deviceType)
                kept.append(device);
    if (m_deviceType == TVXVideoCaptureDevice::Screen)
        kept = sortedScreens(kept, m_displayPlaces);
    m_devices = kept;
    // Raised before the new tiles are made, so that pictures still under way for the old rows are
    // dropped when they arrive.
    ++m_generation;
    m_collectionView->clear();
    for (int row = 0; row < m_devices.size(); ++row)
        makeTile(row);
    m_collectionView->clearSelection();
}

void TVXSelectVideoCaptureDeviceViewController::makeTile(int row)
{
    const TVXVideoCaptureDevice &device = m_devices.at(row);
    // Naming the list as parent appends the item, so its position equals row only because reload()
    // clears the list and makes the tiles in order.
    auto *item = new QListWidgetItem(device.name, m_collectionView);
    item->setData(Qt::UserRole, row);
    if (device.type != TVXVideoCaptureDevice::Screen) {
        item->setIcon(QIcon(QPixmap::fromImage(callWindowImage(QStringLiteral("icon_cameraselection")))));
        return;
    }
    QPointer<TVXSelectVideoCaptureDeviceViewController> self(this);
    const quint64 generation = m_generation;
    // Copied out, since device refers into m_devices, which a reload may replace while the thread
    // is working.
    const quint32 display = device.display;
    const Snapshot take = m_snapshot;
    QThreadPool::globalInstance()->start([self, generation, display, row, take] {
        // Runs off the main thread, so a function given to setSnapshot() must not touch widgets.
        const QImage picture = take(display);
        // The tile then keeps its name without a picture and can still be chosen; snapshotSet() is
        // not emitted.
        if (picture.isNull())
            return;
        // A display of 1920 × 1200 becomes 144 × 90. Scaling a QImage is allowed on this thread,
        // while the QPixmap has to wait for the main thread.
        const QImage tile = picture.scaled(TileImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Posted to the application object, as the popup may be gone by now. The popup lives on
        // the main thread, so once self has passed the test there, it stays valid for the rest of
        // the call.
        QMetaObject::invokeMethod(qApp, [self, generation, row, tile] {
            if (!self || self->m_generation != generation || row >= self->m_collectionView->count())
                return;
            self->m_collectionView->item(row)->setIcon(QIcon(QPixmap::fromImage(tile)));
            emit self->snapshotSet(row);
        });
    });
}

void TVXSelectVideoCaptureDeviceViewController::selectItemAt(int row)
{
    if (row < 0 || row >= m_devices.size())
        return;
    // A copy, so the device stays intact if the delegate causes a reload that replaces m_devices.
    const TVXVideoCaptureDevice device = m_devices.at(row);
    if (m_delegate)
        m_delegate(this, device, m_saveSelection->isChecked());
    // Comes after the delegate, which is handed this popup and needs it alive.
    close();
}

void TVXSelectVideoCaptureDeviceViewController::cancel()
{
    // The delegate is not told, so no choice is reported and the state of the remember box is
    // dropped.
    close();
}
