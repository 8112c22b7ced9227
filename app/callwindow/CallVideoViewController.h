#pragma once

#include <QPointer>
#include <QWidget>

#include "CallVideoViewModel.h"

// The video area of a call window. It holds no view yet and takes no room.
//
// Main thread only.
class CallVideoViewController : public QWidget {
    Q_OBJECT
public:
    explicit CallVideoViewController(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("CallVideoViewController"));
        hide();
    }

    CallVideoViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallVideoViewModel *viewModel) { m_viewModel = viewModel; }

private:
    QPointer<CallVideoViewModel> m_viewModel;
};
