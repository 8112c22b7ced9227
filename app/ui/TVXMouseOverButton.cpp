/*
 * Draws a button from pixmaps chosen by its state, and adds a variant that opens a menu when held.
 * Setters, hover changes and enabling all run updateImage(), which settles the current image pair;
 * paintEvent() then picks one of the two by the pressed or checked state. In the delay button a
 * press starts a timer, and whichever comes first decides the outcome: timeout, drag out or
 * release. The flag m_pressEnded carries that decision to the later mouse events of the same
 * press.
 */
#include "TVXMouseOverButton.h"

#include "TVXStyle.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

TVXMouseOverButton::TVXMouseOverButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    updateImage();
}

void TVXMouseOverButton::setDefaultImage(const QPixmap &image)
{
    m_defaultImage = image;
    updateImage();
}

void TVXMouseOverButton::setDefaultAlternateImage(const QPixmap &image)
{
    m_defaultAlternateImage = image;
    updateImage();
}

void TVXMouseOverButton::setMouseOverImage(const QPixmap &image)
{
    m_mouseOverImage = image;
    updateImage();
}

void TVXMouseOverButton::setMouseOverAlternateImage(const QPixmap &image)
{
    m_mouseOverAlternateImage = image;
    updateImage();
}

void TVXMouseOverButton::setDisabledImage(const QPixmap &image)
{
    m_disabledImage = image;
    updateImage();
}

void TVXMouseOverButton::setDisabledAlternateImage(const QPixmap &image)
{
    m_disabledAlternateImage = image;
    updateImage();
}

// The result depends on the look before: with a default and a mouse-over image but no disabled
// one, a button disabled under the pointer keeps the mouse-over image. For the same reason a
// default image set while hovered shows only once the default look returns.
void TVXMouseOverButton::updateImage()
{
    if (!isEnabled()) {
        if (!m_disabledImage.isNull())
            m_image = m_disabledImage;
        if (!m_disabledAlternateImage.isNull())
            m_alternateImage = m_disabledAlternateImage;
    } else if (m_mouseOver) {
        if (!m_mouseOverImage.isNull())
            m_image = m_mouseOverImage;
        if (!m_mouseOverAlternateImage.isNull())
            m_alternateImage = m_mouseOverAlternateImage;
    } else {
        m_image = m_defaultImage;
        m_alternateImage = m_defaultAlternateImage;
    }
    update();
}

void TVXMouseOverButton::setMouseOver(bool mouseOver)
{
    if (mouseOver == m_mouseOver)
        return;
    m_mouseOver = mouseOver;
    // Before the signal, so that receivers already find the new image in image().
    updateImage();
    emit mouseOverChanged(mouseOver);
}

void TVXMouseOverButton::updateTrackingAreas()
{
    // Where the pointer is costs a round trip to the window system: only asked inside a window the pointer is in. A
    // window that appears under the pointer gets an enter event, which reaches the button under it.
    setMouseOver(isVisible() && window()->underMouse() && rect().contains(mapFromGlobal(QCursor::pos())));
}

QSize TVXMouseOverButton::sizeHint() const
{
    // Measured from the default image, so hovering does not change the layout. A 64 x 64 pixmap
    // with device pixel ratio 2 asks for 32 x 32.
    if (!m_defaultImage.isNull() && text().isEmpty())
        return (QSizeF(m_defaultImage.size()) / m_defaultImage.devicePixelRatio()).toSize();
    return QPushButton::sizeHint();
}

bool TVXMouseOverButton::event(QEvent *event)
{
    // Also arrives when a parent is disabled or enabled, which no setter of this class would see.
    if (event->type() == QEvent::EnabledChange)
        updateImage();
    return QPushButton::event(event);
}

void TVXMouseOverButton::paintEvent(QPaintEvent *event)
{
    const QPixmap shown = (isDown() || isChecked()) && !m_alternateImage.isNull() ? m_alternateImage : m_image;
    if (shown.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(shown.size()) / shown.devicePixelRatio();
    // Shrinks but does not enlarge: 40 x 20 in a 20 x 20 button becomes 20 x 10, while 16 x 16 in
    // 24 x 24 is first stretched to 24 x 24 and then bounded back to 16 x 16.
    const QSizeF fitted =
        size.scaled(QSizeF(this->size()),
                    size.width() > width() || size.height() > height() ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio)
            .boundedTo(size);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawPixmap(target, shown, shown.rect());
    if (!text().isEmpty()) {
        painter.setPen(TVXStyle::buttonColor(isDown(), isEnabled()));
        painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignBottom, text());
    }
}

void TVXMouseOverButton::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    updateTrackingAreas();
}

void TVXMouseOverButton::enterEvent(QEvent *event)
{
    setMouseOver(true);
    QPushButton::enterEvent(event);
}

void TVXMouseOverButton::leaveEvent(QEvent *event)
{
    setMouseOver(false);
    QPushButton::leaveEvent(event);
}

TVXDelayMenuButton::TVXDelayMenuButton(QWidget *parent) : TVXMouseOverButton(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(int(m_menuDelay * 1000));
    QObject::connect(m_timer, &QTimer::timeout, this, &TVXDelayMenuButton::showMenu);
}

void TVXDelayMenuButton::setMenuDelay(double seconds)
{
    // A negative delay counts as 0; 0.25 gives a 250 ms interval.
    m_menuDelay = std::max(0.0, seconds);
    m_timer->setInterval(int(m_menuDelay * 1000));
}

QPoint TVXDelayMenuButton::menuPosition() const
{
    return mapToGlobal(QPoint(1, height() + 5));
}

void TVXDelayMenuButton::showMenu()
{
    m_timer->stop();
    // Does nothing unless the button is held down, also when called directly.
    if (!m_buttonMenu || !isDown())
        return;
    // Set before the menu opens, so that a release still reaching the button does not count as a
    // click.
    m_pressEnded = true;
    setDown(false);
    m_buttonMenu->popup(menuPosition());
}

void TVXDelayMenuButton::mousePressEvent(QMouseEvent *event)
{
    m_pressEnded = false;
    // The base class sets the down state that the next check reads, so it has to run first.
    TVXMouseOverButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && m_buttonMenu && isDown())
        m_timer->start();
}

void TVXDelayMenuButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressEnded) {
        TVXMouseOverButton::mouseMoveEvent(event);
        return;
    }
    if (!rect().contains(event->pos())) {
        // Dragged out: the press ends without an action.
        m_timer->stop();
        setDown(false);
        m_pressEnded = true;
        return;
    }
    // Starting a running timer begins the full delay again: with 500 ms, a move after 400 ms puts
    // the menu off to 900 ms after the press.
    if (m_buttonMenu)
        m_timer->start(); // each drag restarts the delay
    if (m_continuous)
        emit clicked(isChecked());
    TVXMouseOverButton::mouseMoveEvent(event);
}

void TVXDelayMenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_timer->stop();
    // Skips the base class, which would emit clicked: the press has already ended, or the drags of
    // a continuous button have already run the action.
    if (m_pressEnded || (m_continuous && event->button() == Qt::LeftButton)) {
        m_pressEnded = false;
        setDown(false);
        event->accept();
        return;
    }
    TVXMouseOverButton::mouseReleaseEvent(event);
}
