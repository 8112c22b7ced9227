#include "TVXAlertWindow.h"

#include "TVXScreenPlaceLog.h"
#include "TVXTheme.h"
#include "TVXThemeWindow.h"
#include "TVXWindowStacking.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

// The text column's width when the details ask for none wider.
constexpr int TextWidth = 420;

} // namespace

TVXAlertWindow::TVXAlertWindow(const TVXAlert &alert, QWidget *parent)
    : QDialog(parent), m_content(new TVXAlertViewController(alert, this)), m_details(new QLabel(this))
{
    setObjectName(QStringLiteral("TVXAlertWindow"));
    // The title bar says only the product; the alert's message is in the window, where it has room.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, tvx_windowBackgroundColor());
    palette.setColor(QPalette::WindowText, tvx_labelColor());
    palette.setColor(QPalette::Text, tvx_labelColor());
    setPalette(palette);
    setAutoFillBackground(true);

    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFamily(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    m_details->setFont(fixed);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details->setWordWrap(false);
    m_details->setTextFormat(Qt::PlainText);
    m_details->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(m_content);
    // Above the buttons: the content's last row.
    if (auto *inner = qobject_cast<QVBoxLayout *>(m_content->layout()))
        inner->insertWidget(1, m_details);
    const QList<QAbstractButton *> buttons = m_content->buttons();
    for (QAbstractButton *button : buttons) {
        QObject::connect(button, &QAbstractButton::clicked, this, [this, button] {
            if (m_ended)
                return;
            m_clicked = button;
            done(int(m_content->buttons().indexOf(button)));
        });
        new TVXScreenPlaceLog(button, [this, button] {
            return QStringLiteral("Button \"%1\" of the alert \"%2\"").arg(button->text(), windowTitle());
        });
    }
}

QAbstractButton *TVXAlertWindow::button(const QString &title) const
{
    for (QAbstractButton *b : m_content->buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

void TVXAlertWindow::setDefaultButton(QAbstractButton *button)
{
    for (QAbstractButton *b : m_content->buttons())
        if (auto *push = qobject_cast<QPushButton *>(b))
            push->setDefault(b == button);
}

QString TVXAlertWindow::detailedText() const
{
    return m_details->text();
}

void TVXAlertWindow::setDetailedText(const QString &text)
{
    m_details->setText(text);
    m_details->setVisible(!text.isEmpty());
}

void TVXAlertWindow::setAccessoryView(QWidget *view)
{
    if (view == m_accessory)
        return;
    delete m_accessory;
    m_accessory = view;
    if (!view)
        return;
    // In the text column under the informative text (the column ends in a stretch), else above the buttons.
    QLayout *top = m_content->layout() && m_content->layout()->itemAt(0) ? m_content->layout()->itemAt(0)->layout() : nullptr;
    QLayoutItem *column = top && top->count() > 1 ? top->itemAt(1) : nullptr;
    if (auto *texts = column ? qobject_cast<QVBoxLayout *>(column->layout()) : nullptr) {
        texts->insertWidget(texts->count() - 1, view);
    } else if (auto *inner = qobject_cast<QVBoxLayout *>(m_content->layout())) {
        inner->insertWidget(1, view);
    }
    view->show();
}

void TVXAlertWindow::present()
{
    setAttribute(Qt::WA_DeleteOnClose);
    if (parentWidget()) {
        beginSheet(this, parentWidget());
        return;
    }
    setWindowModality(Qt::ApplicationModal);
    show();
}

void TVXAlertWindow::setVisible(bool visible)
{
    if (!visible || isVisible() || parentWidget()) {
        QDialog::setVisible(visible);
        return;
    }
    // The field given the focus before showing (a password prompt's) keeps it: new window flags drop the focus, and
    // the dialog would then give it to the default button, which takes the typing meant for the field.
    const QPointer<QWidget> focus = focusWidget() != this ? focusWidget() : nullptr;
    standAlone();
    QDialog::setVisible(true);
    if (focus && isAncestorOf(focus))
        focus->setFocus(Qt::OtherFocusReason);
}

QWidget *TVXAlertWindow::frontWindow() const
{
    if (QWidget *active = QApplication::activeWindow();
        active && active != this && active->windowType() != Qt::Popup && active->windowType() != Qt::ToolTip)
        return active;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<TVXThemeWindow *>(window) && window->isVisible() && !window->isMinimized() &&
            !TVXIsWindowCovered(window))
            return window;
    return nullptr;
}

void TVXAlertWindow::standAlone()
{
    // As a sheet is: no frame of a window manager's (whose minimise and maximise buttons mean nothing to an alert),
    // a dialog of the program's front window, hanging from its title bar. Only the window system learns of that
    // window: the alert stays its caller's to delete.
    if (!(windowFlags() & Qt::FramelessWindowHint))
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    QWidget *front = frontWindow();
    winId();
    windowHandle()->setTransientParent(front && front->window()->windowHandle() ? front->window()->windowHandle() : nullptr);
    fitToText();
    if (TVXThemeWindow *host = TVXThemeWindow::sheetHost(front))
        move(TVXThemeWindow::frameInsideUsableArea(host->sheetFrame(size())).topLeft());
    else
        setAttribute(Qt::WA_Moved, false); // centred on the screen as it shows
}

void TVXAlertWindow::reject()
{
    if (m_ended)
        return;
    // Escape and the title bar's close: no button.
    m_clicked = nullptr;
    done(-1);
}

void TVXAlertWindow::done(int result)
{
    // One end per showing: a closed alert waiting for its deletion ignores another reject.
    if (m_ended)
        return;
    m_ended = true;
    QDialog::done(result);
}

void TVXAlertWindow::beginSheet(TVXAlertWindow *alert, QWidget *window)
{
    if (!window) {
        alert->present();
        return;
    }
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The size it shows with, so that the sheet is placed at that size before it shows.
    alert->fitToText();
    TVXThemeWindow::beginSheet(alert, window);
}

void TVXAlertWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_escape) {
        m_escape->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TVXAlertWindow::closeEvent(QCloseEvent *event)
{
    // The user's close of the window answers as Escape does.
    if (event->spontaneous() && m_escape && !m_ended) {
        event->ignore();
        m_escape->click();
        return;
    }
    QDialog::closeEvent(event);
}

void TVXAlertWindow::showEvent(QShowEvent *event)
{
    m_ended = false;
    fitToText();
    QDialog::showEvent(event);
}

void TVXAlertWindow::setWidthLimit(int width)
{
    m_widthLimit = std::max(1, width);
    if (isVisible())
        fitToText();
}

void TVXAlertWindow::fitToText()
{
    // As wide as the details' longest line (or the text column), never wider than the screen or the limit allow.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int limit = std::min(m_widthLimit, screen ? screen->availableGeometry().width() * 9 / 10 : 1600);
    const int details = m_details->isVisibleTo(this) ? m_details->sizeHint().width() + 48 + 32 : 0;
    const int width = std::min(limit, std::max(TextWidth + 48 + 32, details));
    setMinimumWidth(width);
    adjustSize();
    resize(width, heightForWidth(width) > 0 ? std::max(heightForWidth(width), sizeHint().height()) : sizeHint().height());
}
