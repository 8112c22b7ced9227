#pragma once

#include "TVXVideoCaptureDevice.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class SoftphoneVideo;

// The picker of a camera for a video call or a display to share: the softphone's sources of one type as tiles
// (name and picture), a prompt and a check box to remember the choice. A click on a tile reports the source and the
// check box to the delegate and closes the picker. Shown as a popup beside the button that asked for it; the
// list follows sources that come and go while it is open.
//
// Main thread; the displays' pictures are taken on a pool thread.
class TVXSelectVideoCaptureDeviceViewController : public QWidget {
    Q_OBJECT
public:
    using Delegate = std::function<void(TVXSelectVideoCaptureDeviceViewController *picker, const TVXVideoCaptureDevice &device,
                                        bool saveSelection)>;
    // Where a display lies on the desktop and which X screen holds it; none for a display that is gone.
    struct DisplayPlace {
        QRect bounds;
        int screen = 0;
    };
    using DisplayPlaces = std::function<std::optional<DisplayPlace>(quint32 display)>;
    using Snapshot = std::function<QImage(quint32 display)>;

    TVXSelectVideoCaptureDeviceViewController(SoftphoneVideo *video, quint64 deviceType, QWidget *parent = nullptr);

    quint64 deviceType() const { return m_deviceType; }
    QList<TVXVideoCaptureDevice> devices() const { return m_devices; }
    QLabel *label() const { return m_label; }
    QListWidget *collectionView() const { return m_collectionView; }
    QCheckBox *saveSelectionCheckBox() const { return m_saveSelection; }
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    // Shows the picker left of anchor's bounds.
    void presentBeside(QWidget *anchor);
    // Closes without telling the delegate.
    void cancel();
    // As a click on the tile at row.
    void selectItemAt(int row);

    // The screens' order: by the left edge, then the top edge, then the display number.
    static QList<TVXVideoCaptureDevice> sortedScreens(QList<TVXVideoCaptureDevice> screens, const DisplayPlaces &places);
    // Where this picker finds the displays and their pictures: the X display's monitors (X11ScreenSource) unless
    // set (tests); none restores those. Read at the next reload.
    void setDisplayPlaces(DisplayPlaces places);
    void setSnapshot(Snapshot snapshot);

signals:
    // A tile's picture arrived (tests wait for it).
    void snapshotSet(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reload();
    void makeTile(int row);

    SoftphoneVideo *m_video;
    const quint64 m_deviceType;
    QList<TVXVideoCaptureDevice> m_devices;
    QLabel *m_label;
    QListWidget *m_collectionView;
    QCheckBox *m_saveSelection;
    Delegate m_delegate;
    DisplayPlaces m_displayPlaces;
    Snapshot m_snapshot;
    quint64 m_generation = 0; // tiles of an earlier reload take no pictures
};
