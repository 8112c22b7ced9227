/*
 * Turns the ordered tile models of a CallEggsViewModel into a stack of widgets. The model's
 * viewModelsChanged signal leads to updateChildViewControllers, which picks a controller by each
 * model's runtime type, hands it the model and collects the controllers in list order. Controllers
 * are reused between rounds, so a new record alone changes what a tile shows and not the stack.
 * Only a different sequence of controllers makes it call setChildViewControllers, which restacks,
 * shows the children and lays the window out.
 */
#include "CallEggsViewController.h"
#include "TVXCallManagerPanel.h"

#include "CallEggViewController.h"
#include "CallEggViewModel.h"
#include "CallEggsViewModel.h"
#include "CallTabsViewController.h"
#include "CallTabsViewModel.h"
#include "ConferenceCallEggViewController.h"
#include "ConferenceCallEggViewModel.h"
#include "ConferenceParticipantEggViewController.h"
#include "ConferenceParticipantEggViewModel.h"

CallEggsViewController::CallEggsViewController(QWidget *parent)
    : StackViewController(Qt::Vertical, parent), m_primary(new CallEggViewController(this)),
      m_tabs(new CallTabsViewController(this))
{
    setObjectName(QStringLiteral("Call Eggs View"));
    // Qt shows child widgets along with their parent unless they were hidden explicitly, and these
    // two are in no stack yet.
    m_primary->hide();
    m_tabs->hide();
}

void CallEggsViewController::setViewModel(CallEggsViewModel *viewModel)
{
    // Without a model the eggs stay as they were.
    m_viewModel.bind(
        viewModel,
        [this](CallEggsViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallEggsViewModel::viewModelsChanged, this, &CallEggsViewController::updateChildViewControllers)};
        },
        [this] { updateChildViewControllers(); });
}

void CallEggsViewController::updateChildViewControllers()
{
    if (!m_viewModel)
        return;
    const QList<QObject *> models = m_viewModel->viewModels();
    QList<QWidget *> controllers;
    // The first place takes a call or a conference tile only; a model of another type there adds
    // nothing.
    if (!models.isEmpty()) {
        QObject *first = models.first();
        if (auto *egg = qobject_cast<CallEggViewModel *>(first)) {
            m_primary->setViewModel(egg);
            controllers.append(m_primary);
        } else if (auto *conference = qobject_cast<ConferenceCallEggViewModel *>(first)) {
            if (!m_conference) {
                m_conference = new ConferenceCallEggViewController(this);
                m_conference->hide();
            }
            m_conference->setViewModel(conference);
            controllers.append(m_conference);
        }
    }
    for (int i = 1; i < models.size(); ++i) {
        QObject *model = models.at(i);
        if (auto *tabs = qobject_cast<CallTabsViewModel *>(model)) {
            m_tabs->setViewModel(tabs);
            controllers.append(m_tabs);
        } else if (auto *egg = qobject_cast<CallEggViewModel *>(model)) {
            if (!m_consultation) {
                m_consultation = new CallEggViewController(this);
                m_consultation->hide();
            }
            m_consultation->setViewModel(egg);
            m_consultation->setEggPosition(CallEggPositionMiddle);
            controllers.append(m_consultation);
        } else if (auto *participant = qobject_cast<ConferenceParticipantEggViewModel *>(model)) {
            // The view model is the key, so a controller found here is bound to it already and
            // setViewModel is needed only for a new one.
            ConferenceParticipantEggViewController *controller = m_participants.value(participant);
            if (!controller) {
                controller = new ConferenceParticipantEggViewController(this);
                controller->hide();
                controller->setViewModel(participant);
                m_participants.insert(participant, controller);
            }
            controller->setEggPosition(CallEggPositionMiddle);
            controllers.append(controller);
        }
    }
    // Runs after the loop because it replaces the middle place given there. A last controller
    // without the tile protocol is left as it is.
    if (!controllers.isEmpty())
        if (auto *last = dynamic_cast<CallEggViewControllerProtocol *>(controllers.last()))
            last->setEggPosition(CallEggPositionBottom);
    // The list is announced for unchanged records too; comparing the pointers in order spares the
    // window a restack and a layout then.
    if (controllers != childViewControllers())
        setChildViewControllers(controllers);
}

void CallEggsViewController::setChildViewControllers(const QList<QWidget *> &children)
{
    ++m_stackChanges;
    StackViewController::setChildViewControllers(children);
    // The eggs' visibility is the stack's alone: every egg in it is shown, also one that a plain stack would leave
    // hidden because it hid itself. The tab area redraws its corners by its new place.
    for (QWidget *child : children)
        child->show();
    m_tabs->update();
    // The window takes the stack's new size before it is painted.
    TVXLayOutCallWindowNow(this);
}
