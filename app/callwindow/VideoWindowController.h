#pragma once

#include "TVXViewModelBinding.h"
#include "VideoRemoteControlToolbar.h"
#include "VideoWrapperView.h"

#include <QObject>
#include <QPointer>
#include <memory>

class TVXThemeWindow;

// The separate window of a call's video: a themed window without a title separator whose content view is a
// VideoWrapperView. While the partner allows remote control, a small toolbar hangs from its top edge with the
// commands for the partner: select another screen, end remote control, stop screen sharing.
//
// Main thread only.
class VideoWindowController : public QObject {
    Q_OBJECT
public:
    explicit VideoWindowController(QObject *parent = nullptr);
    ~VideoWindowController() override;

    TVXThemeWindow *window() const { return m_window.get(); }
    VideoWrapperView *wrapperView() const { return m_wrapper; }
    VideoWindowViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(VideoWindowViewModel *viewModel);
    VideoRemoteControlToolbarViewController *toolbarViewController() const { return m_toolbar; }

    void showWindow();
    void close();
    void toggleFullScreen();

    void selectScreen();
    void disableRemoteControl();
    void disableScreenSharing();

signals:
    void windowWillClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void remoteControlEnabledChanged();
    void showToolbar();
    void placeToolbar();
    void removeToolbar();

    std::unique_ptr<TVXThemeWindow> m_window;
    VideoWrapperView *m_wrapper;
    TVXViewModelBinding<VideoWindowViewModel> m_viewModel;
    QPointer<VideoRemoteControlToolbarViewController> m_toolbar;
};
