/*
 * The view builds a model of colleagues and gives it callbacks for the group settings and the
 * user's own archive address, so the model asks for current values instead of holding copies made
 * here. A click or activation turns the row into a JID and passes it to the chat controller. Each
 * model reset decides whether the list or the label in its place shows. The controller may be
 * null: the list is still built, but choosing a row does nothing.
 */
#include "TVXChatStartView.h"

#include "ChatColleaguesModel.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXChatWindowController.h"
#include "TVXFunctionKeyController.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

TVXChatStartView::TVXChatStartView(TVXChatWindowController *controller, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatStartView"));
    TVXFunctionKeyController *keys = controller ? controller->functionKeyController() : nullptr;
    if (!keys)
        keys = TVXFunctionKeyController::shared();
    // The callbacks are kept by the model and may run after either controller is gone. A QPointer
    // turns null at that point, where a captured raw pointer would dangle.
    const QPointer<TVXFunctionKeyController> guardedKeys(keys);
    const QPointer<TVXChatWindowController> guardedController(controller);
    m_colleagues = new ChatColleaguesModel(
        keys,
        [guardedKeys] {
            // The manager is looked up on each call, first at the function key controller and then
            // in the registry, so one that is set later is still found. With neither, the settings
            // are an empty list.
            const ConnectionManager *manager = guardedKeys && guardedKeys->connectionManager()
                                                   ? guardedKeys->connectionManager()
                                                   : ServiceRegistry::connectionManager();
            return manager ? manager->groupSettings() : QVariantList();
        },
        [guardedController] { return guardedController ? guardedController->archiveBareJid() : QString(); }, this);

    m_title = new QLabel(tr("No conversation is open"), this);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_title->setFont(bold);
    m_hint = new QLabel(tr("To start a chat, click a colleague below, or drag a function key or a call onto this "
                           "window. A colleague who writes to you opens a tab here."),
                        this);
    m_hint->setObjectName(QStringLiteral("chatStartHint"));
    m_hint->setWordWrap(true);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("chatColleagues"));
    m_list->setModel(m_colleagues);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view may measure one row and use its size for the others, so the rows must stay equally
    // high.
    m_list->setUniformItemSizes(true);
    m_list->setIconSize(QSize(16, 16));
    m_none = new QLabel(tr("Your colleagues are listed here once you are logged in."), this);
    m_none->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(m_hint);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_none);
    // While the list is visible, its stretch of 1 takes the spare height. Once it is hidden, this
    // spacer takes it instead and keeps the labels at the top.
    layout->addStretch(0);

    connect(m_list, &QAbstractItemView::clicked, this, [this, guardedController](const QModelIndex &index) {
        const QString jid = m_colleagues->jidAt(index.row());
        if (guardedController && !jid.isEmpty())
            guardedController->startChatWithJabberID(jid);
    });
    // Return activates a row without a click, but a double click, or a single one in some styles,
    // activates it after clicked has run. The chatForJID check keeps that from starting the same
    // chat twice.
    connect(m_list, &QAbstractItemView::activated, this, [this, guardedController](const QModelIndex &index) {
        const QString jid = m_colleagues->jidAt(index.row());
        if (guardedController && !jid.isEmpty() && !guardedController->chatForJID(jid))
            guardedController->startChatWithJabberID(jid);
    });
    connect(m_colleagues, &QAbstractItemModel::modelReset, this, &TVXChatStartView::updateEmpty);
    if (controller)
        connect(controller, &TVXChatWindowController::authenticated, m_colleagues, &ChatColleaguesModel::refresh);
    // A reset inside the model's constructor came before the connection above, so the first state
    // is set by hand.
    updateEmpty();
}

QString TVXChatStartView::hintText() const
{
    return m_hint->text();
}

void TVXChatStartView::updateEmpty()
{
    const bool none = m_colleagues->rowCount() == 0;
    m_list->setVisible(!none);
    m_none->setVisible(none);
}
