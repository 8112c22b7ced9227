#pragma once

#include "CallEggTypes.h"

#include <QPointer>
#include <QWidget>

#include "CallTabsViewModel.h"

// The tab area of a call window, among its tiles. It holds no buttons or tabs yet: a strip in the window's colour
// that rounds the window's lower corners when it is the last view of its stack.
//
// Main thread only.
class CallTabsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int Height = 12;

    explicit CallTabsViewController(QWidget *parent = nullptr);

    CallTabsViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallTabsViewModel *viewModel) { m_viewModel = viewModel; }
    QSize sizeHint() const override { return {PreferredWidth, Height}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isLastInStack() const;

    QPointer<CallTabsViewModel> m_viewModel;
};
