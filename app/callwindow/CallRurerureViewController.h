#pragma once

#include "TVXViewModelBinding.h"
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "CallRurerureViewModel.h"
class TVXRurerureImageViewController;

// The band's background: the title bar's colour with side border lines.
class CallRurerureView : public QWidget {
    Q_OBJECT
public:
    explicit CallRurerureView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The door camera band of a call window, 180 points high: shown with the camera image while the call carries a
// camera address, hidden for every other call. The same address in a later record keeps the running image; a new
// one replaces it.
//
// Main thread only.
class CallRurerureViewController : public CallRurerureView {
    Q_OBJECT
public:
    static constexpr int Height = 180;

    explicit CallRurerureViewController(QWidget *parent = nullptr);

    CallRurerureViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallRurerureViewModel *viewModel);
    QUrl URL() const { return m_url; }
    void setURL(const QUrl &url);
    TVXRurerureImageViewController *rurerureImageViewController() const { return m_imageViewController; }

private slots:
    void refresh();

private:
    TVXViewModelBinding<CallRurerureViewModel> m_viewModel;
    QUrl m_url;
    TVXRurerureImageViewController *m_imageViewController = nullptr;
};
