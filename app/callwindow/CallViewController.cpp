/*
 * Builds the four stacked parts of a call window once, with this controller as their parent, and
 * supplies them from a single model. After construction, setViewModel() splits a CallViewModel
 * into one sub-model per part.
 */
#include "CallViewController.h"

#include "CallEggsViewController.h"
#include "CallEggsViewModel.h"
#include "CallRurerureViewController.h"
#include "CallRurerureViewModel.h"
#include "CallTitleBarViewController.h"
#include "CallTitleViewModel.h"
#include "CallVideoViewController.h"
#include "CallVideoViewModel.h"
#include "CallViewModel.h"

CallViewController::CallViewController(QWidget *parent)
    : StackViewController(Qt::Vertical, parent), m_titleBar(new CallTitleBarViewController(this)),
      m_rurerure(new CallRurerureViewController(this)), m_video(new CallVideoViewController(this)),
      m_eggs(new CallEggsViewController(this))
{
    setObjectName(QStringLiteral("Call View"));
    setChildViewControllers({m_titleBar, m_rurerure, m_video, m_eggs});
    setMinimumWidth(MinimumWidth);
}

void CallViewController::setViewModel(CallViewModel *viewModel)
{
    // The parts bind to the model's parts.
    m_viewModel.bind(viewModel, [this, viewModel] {
        // Each getter makes its sub-model on first use, so handing the parts their models here
        // also completes the CallViewModel. Without a model each part is given null.
        m_titleBar->setViewModel(viewModel ? viewModel->callTitleViewModel() : nullptr);
        m_rurerure->setViewModel(viewModel ? viewModel->callRurerureViewModel() : nullptr);
        m_video->setViewModel(viewModel ? viewModel->callVideoViewModel() : nullptr);
        m_eggs->setViewModel(viewModel ? viewModel->callEggsViewModel() : nullptr);
    });
}
