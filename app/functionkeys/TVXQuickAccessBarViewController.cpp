/*
 * Assembles the bar from its parts and arranges them in as many rows as the width demands. The
 * controller creates the parts, hands them to the bar view and passes menu choices to a view model
 * that holds which parts are hidden. A change there comes back as a signal, sets the part's hidden
 * flag and triggers a new layout. The layout measures and places with one routine, so the height
 * it reports matches what it draws.
 */
#include "TVXQuickAccessBarViewController.h"

#include "Settings.h"
#include "TVXDialViewController.h"
#include "TVXFunctionKeyView.h"
#include "TVXQABButtonsViewController.h"
#include "TVXQABRedirectViewController.h"
#include "TVXQABStatusViewController.h"
#include "TVXQuickAccessBarViewModels.h"
#include "TVXSeparator.h"
#include "TVXTheme.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>

TVXQABSubviewViewContoller::TVXQABSubviewViewContoller(const QString &identifier, const QString &title, QObject *parent)
    : QObject(parent), m_identifier(identifier), m_title(title)
{
}

TVXQABSubviewViewContoller::~TVXQABSubviewViewContoller()
{
    // The bar's view owns the part views it shows; one never shown goes with its part.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

// The view is built at the first call and kept. It cannot be built in the constructor, because
// loadView() is virtual and the derived part does not exist yet at that point.
QWidget *TVXQABSubviewViewContoller::view()
{
    if (!m_view)
        m_view = loadView();
    return m_view;
}

TVXQABLogoViewController::TVXQABLogoViewController(QObject *parent)
    : TVXQABSubviewViewContoller(QStringLiteral("VXQABLogoViewController"), tr("Logo"), parent)
{
    setMinWidth(56);
}

QWidget *TVXQABLogoViewController::loadView()
{
    auto *logo = new QLabel;
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(QPixmap::fromImage(functionKeyImage(QStringLiteral("qab_logo"))));
    logo->setFixedHeight(67);
    return logo;
}

TVXQABHorizontalSeparatorView::TVXQABHorizontalSeparatorView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Paints the two bottom pixel lines; at the height of 2 the layout gives it, these are y 0 and y 1
// and fill the widget.
void TVXQABHorizontalSeparatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 2, width(), 1), tvx_titleBarSeparatorTopColor());
    painter.fillRect(QRect(0, height() - 1, width(), 1), tvx_titleBarSeparatorBottomColor());
}

TVXQABRowLayout::TVXQABRowLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// Deletes only the layout items; a QWidgetItem does not own its widget, so the views stay with
// their parent.
TVXQABRowLayout::~TVXQABRowLayout()
{
    qDeleteAll(m_items);
}

// Items and parts are parallel lists: index i means the same part in both, and doLayout() depends
// on it. Asking for the view here also builds it if needed, and addChildWidget() makes the bar its
// parent.
void TVXQABRowLayout::setParts(const QList<TVXQABSubviewViewContoller *> &parts)
{
    qDeleteAll(m_items);
    m_items.clear();
    m_parts = parts;
    for (TVXQABSubviewViewContoller *part : parts) {
        QWidget *view = part->view();
        addChildWidget(view);
        m_items.append(new QWidgetItem(view));
    }
    invalidate();
}

// QLayout passes ownership to addItem(), so an item that is not kept has to be deleted here.
void TVXQABRowLayout::addItem(QLayoutItem *item)
{
    // Parts come through setParts only.
    delete item;
}

QLayoutItem *TVXQABRowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

// Removes from both lists to keep their indexes aligned. The caller owns the returned item; an
// index out of range gives null, as QLayout expects.
QLayoutItem *TVXQABRowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_parts.removeAt(index);
    return m_items.takeAt(index);
}

int TVXQABRowLayout::count() const
{
    return int(m_items.size());
}

// Gives each part its row, or -1 if hidden, filling a row until the next part no longer fits. With
// parts of 240, 160 and 56 shown, the first two use 240 + 160 + 2 = 402 and the third needs 460:
// at width 460 all share row 0, at 459 the third goes to row 1.
QList<int> TVXQABRowLayout::rowsForWidth(int width) const
{
    QList<int> rows;
    qreal used = 0;
    int row = 0;
    for (int i = 0; i < m_parts.size(); ++i) {
        TVXQABSubviewViewContoller *part = m_parts[i];
        // The first part opens row 0 without a look at its hidden flag, which fits the menu
        // offering only the parts after it.
        if (i == 0) {
            used = part->minWidth();
            rows.append(0);
            continue;
        }
        if (part->isHidden()) {
            rows.append(-1);
            continue;
        }
        // The 2 is the width of the vertical separator that doLayout() puts between neighbours;
        // the two places must agree.
        if (width >= part->minWidth() + used + 2) {
            used += part->minWidth() + 2;
        } else {
            // A part wider than the whole bar still gets a row, so nothing is dropped for lack of
            // space.
            ++row;
            used = part->minWidth();
        }
        rows.append(row);
    }
    return rows;
}

QList<QWidget *> TVXQABRowLayout::separators() const
{
    QList<QWidget *> out;
    for (const auto &s : m_separators)
        if (s && !s->isHidden())
            out.append(s);
    return out;
}

// Returns the total height for the width of rect, and moves or shows widgets only if apply is set.
// Position steps must stay outside the apply checks, or the measured height would differ from the
// placed one.
int TVXQABRowLayout::doLayout(const QRect &rect, bool apply) const
{
    const QList<int> rows = rowsForWidth(rect.width());
    int separatorIndex = 0;
    // Hands out separators from a pool in order of use. Entries already destroyed are dropped, one
    // of the wrong direction is replaced in its slot, and a new one is added when the pool runs
    // out.
    const auto separator = [&](bool vertical) -> QWidget * {
        while (separatorIndex < m_separators.size() && !m_separators[separatorIndex])
            m_separators.removeAt(separatorIndex);
        QWidget *s = m_separators.value(separatorIndex);
        const bool fits = s && (vertical ? bool(qobject_cast<TVXVerticalSeparator *>(s))
                                         : bool(qobject_cast<TVXQABHorizontalSeparatorView *>(s)));
        if (!fits) {
            if (s)
                s->deleteLater();
            s = vertical ? static_cast<QWidget *>(new TVXVerticalSeparator(parentWidget()))
                         : static_cast<QWidget *>(new TVXQABHorizontalSeparatorView(parentWidget()));
            if (separatorIndex < m_separators.size())
                m_separators[separatorIndex] = s;
            else
                m_separators.append(s);
        }
        ++separatorIndex;
        s->show();
        return s;
    };
    int y = rect.top();
    int row = 0;
    // Without parts the last row is -1, the loop does not run and the height is 0.
    int lastRow = rows.isEmpty() ? -1 : *std::max_element(rows.begin(), rows.end());
    for (; row <= lastRow; ++row) {
        QList<int> members;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i] == row)
                members.append(i);
        // The row is as high as its tallest part, each hint being held within the view's own
        // limits. Two rows of 67 give 67 + 2 + 67 = 136 with the separator.
        int height = 0;
        for (const int i : members) {
            const QWidget *view = m_items[i]->widget();
            const int hint =
                view->hasHeightForWidth() ? view->heightForWidth(int(m_parts[i]->minWidth())) : view->sizeHint().height();
            height = std::max(height, std::clamp(hint, view->minimumHeight(), view->maximumHeight()));
        }
        if (row > 0) {
            if (apply)
                separator(false)->setGeometry(rect.left() + 3, y, rect.width() - 6, 2);
            y += 2;
        }
        int x = rect.left();
        for (int k = 0; k < members.size(); ++k) {
            const int i = members[k];
            if (k > 0) {
                if (apply)
                    separator(true)->setGeometry(x, y + 3, 2, height - 6);
                x += 2;
            }
            const bool last = k == members.size() - 1;
            // The last part takes the rest of the row but never less than its minimum.
            // QRect::right() is one less than the edge, hence the + 1: with left 0, width 1280 and
            // x 402 it gets 878.
            const int width = last ? std::max(int(m_parts[i]->minWidth()), rect.right() + 1 - x) : int(m_parts[i]->minWidth());
            if (apply) {
                m_items[i]->widget()->setGeometry(x, y, width, height);
                m_items[i]->widget()->show();
            }
            x += width;
        }
        y += height;
    }
    if (apply) {
        // Parts without a row and separators not used this time are hidden, not deleted, so a
        // later layout can show them again.
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i] < 0)
                m_items[i]->widget()->hide();
        for (int i = separatorIndex; i < m_separators.size(); ++i)
            if (m_separators[i])
                m_separators[i]->hide();
    }
    return y - rect.top();
}

QSize TVXQABRowLayout::sizeHint() const
{
    // Before the bar has a width, 1280 is assumed so that a height can be worked out.
    const int width = parentWidget() && parentWidget()->width() > 0 ? parentWidget()->width() : 1280;
    return {width, heightForWidth(width)};
}

QSize TVXQABRowLayout::minimumSize() const
{
    // The minimum width of 0 lets the window shrink below one full row, and the parts wrap
    // instead.
    return {0, heightForWidth(parentWidget() ? parentWidget()->width() : 0)};
}

int TVXQABRowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

void TVXQABRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

TVXQuickAccessBarView::TVXQuickAccessBarView(QWidget *parent) : QWidget(parent), m_layout(new TVXQABRowLayout(this))
{
    setObjectName(QStringLiteral("TVXQuickAccessBarView"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from the number of rows, so the surrounding layout has to ask for it by
    // width.
    policy.setHeightForWidth(true);
    policy.setVerticalStretch(0);
    setSizePolicy(policy);
}

void TVXQuickAccessBarView::setContentViewControllers(const QList<TVXQABSubviewViewContoller *> &parts)
{
    m_parts = parts;
    m_layout->setParts(parts);
}

// Needed after a part's hidden flag changes, since the bar may keep its size and get no resize
// event. The parts are placed at once; updateGeometry() then tells the surrounding layout that the
// height may differ.
void TVXQuickAccessBarView::relayout()
{
    m_layout->invalidate();
    m_layout->setGeometry(rect());
    updateGeometry();
}

void TVXQuickAccessBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), tvx_windowBackgroundColor());
}

QString TVXQuickAccessBarViewController::hiddenKey(const QString &identifier)
{
    return TVXQuickAccessBarViewModel::hiddenKey(identifier);
}

TVXQuickAccessBarViewController::TVXQuickAccessBarViewController(Settings *settings, QObject *parent)
    : QObject(parent), m_view(new TVXQuickAccessBarView)
{
    Settings *store = settings ? settings : Settings::standard();
    // This order is both the order in the bar and that of the menu. Loops that deal with hiding
    // start at 1, so the status part is always shown.
    m_parts = {new TVXQABStatusViewController(this), new TVXQABDialViewController(this), new TVXQABRedirectViewController(this),
               new TVXQABButtonsViewController(store, this), new TVXQABLogoViewController(this)};
    QStringList hideable;
    for (int i = 1; i < m_parts.size(); ++i)
        hideable << m_parts[i]->identifier();
    m_viewModel = new TVXQuickAccessBarViewModel(hideable, store, this);
    m_view->setContentViewControllers(m_parts);
    m_menu = new QMenu(m_view);
    for (int i = 1; i < m_parts.size(); ++i) {
        QAction *item = m_menu->addAction(m_parts[i]->title());
        item->setCheckable(true);
        item->setData(m_parts[i]->identifier());
        // triggered comes from the user's choice and not from setChecked(), so menuWillOpen() can
        // set the check marks without toggling a part.
        connect(item, &QAction::triggered, this, [this, item] { selectSubviews(item); });
        m_parts[i]->setHidden(m_viewModel->isHidden(m_parts[i]->identifier()));
    }
    connect(m_menu, &QMenu::aboutToShow, this, &TVXQuickAccessBarViewController::menuWillOpen);
    connect(m_viewModel, &TVXQuickAccessBarViewModel::hiddenChanged, this, &TVXQuickAccessBarViewController::hiddenChanged);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_menu->popup(m_view->mapToGlobal(pos)); });
    // The parts went into the layout before their hidden flags were read from the view model, so a
    // layout is needed once those are set.
    m_view->relayout();
}

TVXQuickAccessBarViewController::~TVXQuickAccessBarViewController() = default;

QWidget *TVXQuickAccessBarViewController::makeBar()
{
    auto *controller = new TVXQuickAccessBarViewController;
    // The controller becomes a child of its own view, so deleting the returned bar deletes the
    // controller and its parts too.
    controller->setParent(controller->view());
    return controller->view();
}

void TVXQuickAccessBarViewController::hiddenChanged(const QString &identifier)
{
    for (TVXQABSubviewViewContoller *part : std::as_const(m_parts))
        if (part->identifier() == identifier) {
            // The flag must be set before the new layout, which reads it when it assigns the rows.
            part->setHidden(m_viewModel->isHidden(identifier));
            if (m_view)
                m_view->relayout();
        }
}

void TVXQuickAccessBarViewController::menuWillOpen()
{
    // A check mark means shown, the reverse of the stored flag, and is read afresh at each
    // opening.
    for (QAction *item : m_menu->actions())
        item->setChecked(!m_viewModel->isHidden(item->data().toString()));
}

void TVXQuickAccessBarViewController::selectSubviews(QAction *item)
{
    // Only the stored flag is switched here; the part itself changes in hiddenChanged(), when the
    // view model reports it.
    m_viewModel->toggleHidden(item->data().toString());
}
