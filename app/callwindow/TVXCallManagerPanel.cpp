#include "TVXCallManagerPanel.h"

#include "CallWindowDrawing.h"
#include "TVXMouseOverButton.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QPixmap pixmap(const QString &name)
{
    return QPixmap::fromImage(callWindowImage(name));
}

} // namespace

TVXCloseButtonWindow::TVXCloseButtonWindow(TVXCallManagerPanel *window)
    : QWidget(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_window(window), m_button(new TVXMouseOverButton(this))
{
    setObjectName(QStringLiteral("TVXCloseButtonWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // It never takes the focus: its tool tip shows all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFixedSize(Size, Size);
    // Without a compositor the desktop shows transparency as black: the window is cut to the button's round face.
    setMask(QRegion(QRect(6, 6, Size - 12, Size - 12), QRegion::Ellipse));
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setGeometry(0, 0, Size, Size);
    m_button->setDefaultImage(pixmap(QStringLiteral("button_close")));
    m_button->setDefaultAlternateImage(pixmap(QStringLiteral("button_close_pressed")));
    m_button->setMouseOverImage(pixmap(QStringLiteral("button_close_mo")));
    m_button->setMouseOverAlternateImage(pixmap(QStringLiteral("button_close_pressed")));
    m_button->setToolTip(tr("Close"));
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_window)
            m_window->performClose();
    });
    // Leaving the button elsewhere than over its window hides it.
    connect(m_button, &TVXMouseOverButton::mouseOverChanged, this, [this](bool over) {
        if (!over && m_window)
            m_window->mouseMoved();
    });
    // The button goes while the application is not the active one.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            hide();
    });
    updatePosition();
}

void TVXCloseButtonWindow::setShouldHide(bool shouldHide)
{
    m_shouldHide = shouldHide;
    if (!shouldHide) {
        showButton();
        return;
    }
    if (!m_button->isMouseOver())
        hide();
}

void TVXCloseButtonWindow::showButton()
{
    updatePosition();
    show();
    raise();
}

// Centred on the window's top left corner.
void TVXCloseButtonWindow::updatePosition()
{
    if (!m_window)
        return;
    const QPoint origin = m_window->geometry().topLeft() - QPoint(Size / 2, Size / 2);
    if (pos() != origin)
        move(origin);
}

TVXCallManagerPanel::TVXCallManagerPanel(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TVXCallManagerPanel"));
    setWindowTitle(tr("Call"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // It comes up without taking the focus: the tool tips of its buttons and tabs show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Every move of the pointer over the window, its tiles included, may show the close button.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the size of its content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *closeAction = new QAction(tr("Close"), this);
    closeAction->setShortcuts(QKeySequence::Close);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, [this] {
        if (validateClose())
            close();
    });
    addAction(closeAction);
}

TVXCallManagerPanel::~TVXCallManagerPanel() = default;

void TVXCallManagerPanel::setContentView(QWidget *view)
{
    if (m_content == view)
        return;
    delete m_content.data();
    m_content = view;
    if (view)
        layout()->addWidget(view);
}

TVXCloseButtonWindow *TVXCallManagerPanel::closeButtonWindow()
{
    if (!m_closeButtonWindow)
        m_closeButtonWindow = new TVXCloseButtonWindow(this);
    return m_closeButtonWindow;
}

bool TVXCallManagerPanel::validateClose() const
{
    return m_delegate && m_delegate->windowShouldClose();
}

void TVXCallManagerPanel::performClose()
{
    m_closingAtOnce = true;
    close();
    m_closingAtOnce = false;
}

void TVXCallManagerPanel::setStayOnTop(bool stayOnTop)
{
    if (stayOnTop == staysOnTop())
        return;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    // Changing a window's flags takes it off screen.
    if (wasVisible)
        show();
}

bool TVXCallManagerPanel::staysOnTop() const
{
    return windowFlags() & Qt::WindowStaysOnTopHint;
}

void TVXCallManagerPanel::mouseMoved()
{
    if (!validateClose())
        return;
    const bool over = isVisible() && QApplication::topLevelAt(QCursor::pos()) == this;
    closeButtonWindow()->setShouldHide(!over);
}

bool TVXCallManagerPanel::hangup()
{
    return m_delegate && m_delegate->hangup();
}

bool TVXCallManagerPanel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
        mouseMoved();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The desktop's close request, the close shortcut and an egg's call back end here; the pool's own close too.
void TVXCallManagerPanel::closeEvent(QCloseEvent *event)
{
    if (!m_closingAtOnce && !validateClose()) {
        event->ignore();
        return;
    }
    if (m_closeButtonWindow)
        m_closeButtonWindow->hide();
    event->accept();
    if (m_delegate)
        m_delegate->windowWillClose();
}

void TVXCallManagerPanel::keyPressEvent(QKeyEvent *event)
{
    if (m_delegate && m_delegate->keyDown(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVXCallManagerPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_closeButtonWindow && m_closeButtonWindow->isVisible())
        m_closeButtonWindow->updatePosition();
}

// The window moves by a drag on its background.
void TVXCallManagerPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_drag.press(event);
}

void TVXCallManagerPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.move(event))
        QWidget::mouseMoveEvent(event);
}

void TVXCallManagerPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.release();
    QWidget::mouseReleaseEvent(event);
}

void TVXLayOutCallWindowNow(QWidget *view)
{
    for (QWidget *widget = view; widget; widget = widget->parentWidget()) {
        QLayout *layout = widget->layout();
        if (layout)
            layout->invalidate();
        if (widget->isWindow()) {
            if (layout)
                layout->activate();
            return;
        }
        // Its size as its parent's layout knows it is measured again.
        widget->updateGeometry();
    }
}
