/*
 * Installs a factory that builds a key grid for a call window's tab and returns it with three
 * callbacks, for the filter, the transfer buttons and the search text. The tab drives the grid
 * through these callbacks, while key presses and blind transfers travel back through the view and
 * a signal connection. The view and the callbacks hold their targets by QPointer, so either side
 * may go first.
 */
#include "TVXConsultTabFunctionKeys.h"

#include "ClientContext.h"

#include "CallTabViewControllers.h"
#include "CallTabViewModels.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXPressFunctionKeyAction.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Holds the grid and takes the double clicks its tiles send up the widget chain.
class ConsultTabFunctionKeysView : public QWidget, public TVXPressFunctionKeyActionProtocol {
public:
    ConsultTabFunctionKeysView(TVXFunctionKeyController *controller, CallConferenceConsultTabViewController *tab)
        : m_tab(tab), m_grid(new TVXFunctionKeysViewController(controller, this))
    {
        setObjectName(QStringLiteral("functionKeysView"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_grid);
        m_grid->setIncludingSearchField(false);
        // The tab is narrow: fewer columns, each wide enough for a name beside the transfer button (tile + gap).
        m_grid->setReadableColumnWidth(TVXFunctionKeyView::readableTileWidth(true) + 12);
        QObject::connect(m_grid, &TVXFunctionKeysViewController::blindTransferRequested, tab,
                         &CallConferenceConsultTabViewController::blindTransfer);
    }
    TVXFunctionKeysViewController *grid() const { return m_grid; }

    // The sender is a plain widget, so a press from anything but a key tile is dropped, as is one
    // that comes after the tab is gone.
    void pressFunctionKey(QWidget *sender) override
    {
        if (auto *view = qobject_cast<TVXFunctionKeyView *>(sender); view && m_tab)
            m_tab->pressFunctionKey(view->ID());
    }

private:
    QPointer<CallConferenceConsultTabViewController> m_tab;
    TVXFunctionKeysViewController *m_grid;
};

} // namespace

void TVXInstallConsultTabFunctionKeys()
{
    using Factory = CallConferenceConsultTabViewController::FunctionKeysViewFactory;
    // The lambda's body runs when the factory is called for a tab, so shared() is read then and
    // not at installation.
    ClientContext::program().adoptService(std::make_unique<Factory>([](CallConferenceConsultTabViewController *tab) {
        auto *view = new ConsultTabFunctionKeysView(TVXFunctionKeyController::shared(), tab);
        QPointer<TVXFunctionKeysViewController> grid(view->grid());
        CallConferenceConsultTabViewController::FunctionKeysView out;
        out.view = view;
        out.setFilterPredicate = [grid](const FunctionKeysFilter *filter) {
            if (!grid)
                return;
            // A null filter lifts the restriction: an empty predicate replaces the earlier one.
            if (!filter) {
                grid->setFilterPredicate({});
                return;
            }
            // The filter is copied into the predicate, which therefore does not depend on the
            // caller's pointer staying valid.
            grid->setFilterPredicate(
                [filter = *filter](const YXIFunctionKey &key) { return filter.matches(key.type(), key.chatID()); });
        };
        out.setShowingBlindTransferButtons = [grid](bool showing) {
            if (grid)
                grid->setShowingBlindTransferButtons(showing);
        };
        // The grid's own (hidden) field runs its search rules.
        out.search = [grid](const QString &text) {
            if (grid)
                grid->searchField()->setText(text);
        };
        return out;
    }));
}
