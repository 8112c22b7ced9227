#pragma once

#include "CallEggTypes.h"
#include "TVXViewModelBinding.h"
#include <QMetaObject>

#include <QPointer>
#include <QWidget>

#include "CallTitleViewModel.h"
class QLabel;
class TVXElidingLabel;

// The strip at the top of a call window in the title bar's colour, with side and top border lines.
class CallTitleBarView : public QWidget {
    Q_OBJECT
public:
    explicit CallTitleBarView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The title bar of a call window, 22 points high: the state's icon and text, the recording mark and the duration
// (in even-width digits), following a CallTitleViewModel.
//
// Main thread only.
class CallTitleBarViewController : public CallTitleBarView {
    Q_OBJECT
public:
    static constexpr int Height = 22;

    explicit CallTitleBarViewController(QWidget *parent = nullptr);

    CallTitleViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallTitleViewModel *viewModel);

    QLabel *stateImageView() const { return m_stateImage; }
    TVXElidingLabel *descriptionLabel() const { return m_description; }
    QLabel *recordingView() const { return m_recording; }
    QLabel *durationLabel() const { return m_durationLabel; }

    QSize sizeHint() const override { return {PreferredWidth, Height}; }

private slots:
    void refresh();

private:
    TVXViewModelBinding<CallTitleViewModel> m_viewModel;
    QLabel *m_stateImage;
    QString m_stateImageName;
    TVXElidingLabel *m_description;
    QLabel *m_recording;
    QLabel *m_durationLabel;
};
