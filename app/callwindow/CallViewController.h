#pragma once

#include "StackViewController.h"
#include "TVXViewModelBinding.h"

#include <QPointer>

class CallEggsViewController;
class CallRurerureViewController;
class CallTitleBarViewController;
class CallVideoViewController;
#include "CallViewModel.h"

// The content of one call window, top to bottom: the title bar, the door camera band, the video area and the tiles
// with the tab area, each given its part of a CallViewModel. Made once per window; only its model changes (none
// while its window is hidden).
//
// Main thread only.
class CallViewController : public StackViewController {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 300;

    explicit CallViewController(QWidget *parent = nullptr);

    CallViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallViewModel *viewModel);

    CallTitleBarViewController *titleBarViewController() const { return m_titleBar; }
    CallRurerureViewController *rurerureViewController() const { return m_rurerure; }
    CallVideoViewController *videoViewController() const { return m_video; }
    CallEggsViewController *callEggsViewController() const { return m_eggs; }

private:
    TVXViewModelBinding<CallViewModel> m_viewModel;
    CallTitleBarViewController *m_titleBar;
    CallRurerureViewController *m_rurerure;
    CallVideoViewController *m_video;
    CallEggsViewController *m_eggs;
};
