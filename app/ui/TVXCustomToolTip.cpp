/*
 * Shows rich tool tips over rectangles of a view, through one window that the whole application
 * shares. Mouse events go through trackMouse(), which compares the tags under the mouse with those
 * of the last event; an entered tag sets the active tool tip and starts a one-shot timer, and a
 * left one stops it and hides the window. When the timer fires, the view binds the tool tip to the
 * controller, which copies its values and follows its change signals until unbound. The background
 * view measures and paints the rows.
 */
#include "TVXCustomToolTip.h"

#include "NotificationCenter.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

void TVXCustomToolTip::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void TVXCustomToolTip::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    emit contentChanged();
}

void TVXCustomToolTip::setBackgroundColor(const QColor &colour)
{
    if (colour == m_backgroundColor)
        return;
    m_backgroundColor = colour;
    emit backgroundColorChanged();
}

void TVXCustomToolTip::setDrawsSeparators(bool draws)
{
    if (draws == m_drawsSeparators)
        return;
    m_drawsSeparators = draws;
    emit drawsSeparatorsChanged();
}

namespace {

bool applicationIsActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace

TVXCustomToolTipView::TVXCustomToolTipView(QWidget *parent)
    : QWidget(parent), m_emptyToolTip(new TVXCustomToolTip(this)), m_timer(new QTimer(this)),
      m_applicationActive(applicationIsActive)
{
    // Keeps showToolTip() working before a rectangle was entered: it then binds this empty tool
    // tip.
    m_activeToolTip = m_emptyToolTip;
    m_timer->setSingleShot(true);
    m_timer->setInterval(ShowDelayMs);
    QObject::connect(m_timer, &QTimer::timeout, this, &TVXCustomToolTipView::showToolTip);
    // Without tracking, Qt sends move events only while a button is held, and rectangles would go
    // unnoticed.
    setMouseTracking(true);
}

TVXCustomToolTipView::~TVXCustomToolTipView()
{
    TVXToolTipController *controller = TVXToolTipController::sharedToolTipController();
    // The shared window may show another view's tool tip, which must stay. Without the null test,
    // a deleted tool tip and an unbound controller would match, both being null.
    if (m_activeToolTip && controller->boundToolTip() == m_activeToolTip)
        hideToolTip();
}

void TVXCustomToolTipView::setApplicationActiveTest(std::function<bool()> test)
{
    m_applicationActive = test ? std::move(test) : applicationIsActive;
}

int TVXCustomToolTipView::addCustomToolTip(TVXCustomToolTip *toolTip, const QRect &rect)
{
    // Tags start at 1, as 0 stands for the whole view, and a removed tag isn't handed out again.
    const int tag = m_nextTag++;
    m_toolTips.insert(tag, {toolTip, rect});
    return tag;
}

void TVXCustomToolTipView::removeCustomToolTip(int tag)
{
    m_timer->stop();
    const auto it = m_toolTips.find(tag);
    if (it == m_toolTips.end())
        return;
    if (it->toolTip && it->toolTip == m_activeToolTip)
        hideToolTip();
    // Otherwise the next trackMouse() would take the missing tag for a rectangle left and hide
    // whatever shows.
    m_inside.removeAll(tag);
    m_toolTips.erase(it);
}

void TVXCustomToolTipView::mouseEnteredRect(int tag)
{
    // trackMouse() has already noted the tag as inside, so an entry refused here isn't retried
    // until the mouse leaves and comes back.
    if (!m_applicationActive())
        return;
    const auto it = m_toolTips.constFind(tag);
    // Tag 0 isn't in the table and so falls to the whole-view tool tip; a registered tool tip
    // deleted since gives null and starts nothing.
    TVXCustomToolTip *toolTip = it != m_toolTips.constEnd() ? it->toolTip.data() : m_customToolTip.data();
    if (!toolTip)
        return;
    m_activeToolTip = toolTip;
    m_timer->start();
}

void TVXCustomToolTipView::mouseExitedRect(int)
{
    m_timer->stop();
    hideToolTip();
}

// Going from rectangle 1 to 2 changes [0, 1] to [0, 2]: 1 is left and 2 entered. Going from 2 out
// to an enclosing 1 changes [0, 1, 2] to [0, 1]: the window hides and nothing is entered.
void TVXCustomToolTipView::trackMouse(const QPoint &pos, bool inside)
{
    QList<int> now;
    if (inside) {
        now.append(0);
        for (auto it = m_toolTips.constBegin(); it != m_toolTips.constEnd(); ++it)
            if (it->rect.contains(pos))
                now.append(it.key());
    }
    bool exited = false;
    for (const int tag : std::as_const(m_inside))
        if (!now.contains(tag))
            exited = true;
    QList<int> entered;
    for (const int tag : std::as_const(now))
        if (!m_inside.contains(tag))
            entered.append(tag);
    m_inside = now;
    // Leaving comes first: it stops the timer that an entry below may start.
    if (exited)
        mouseExitedRect(-1);
    // A registered rectangle wins over the whole view when both are entered at once.
    std::sort(entered.begin(), entered.end(), std::greater<int>());
    // Coming from outside straight into rectangle 3 gives [3, 0]: 3 is tried first, and 0 gets its
    // turn only if 3 left the timer stopped.
    for (const int tag : std::as_const(entered)) {
        mouseEnteredRect(tag);
        if (m_timer->isActive())
            break;
    }
}

void TVXCustomToolTipView::mouseMoveEvent(QMouseEvent *event)
{
    trackMouse(event->pos(), rect().contains(event->pos()));
    QWidget::mouseMoveEvent(event);
}

void TVXCustomToolTipView::enterEvent(QEvent *event)
{
    trackMouse(mapFromGlobal(QCursor::pos()), true);
    QWidget::enterEvent(event);
}

void TVXCustomToolTipView::leaveEvent(QEvent *event)
{
    trackMouse({}, false);
    QWidget::leaveEvent(event);
}

void TVXCustomToolTipView::showToolTip()
{
    TVXToolTipController *controller = TVXToolTipController::sharedToolTipController();
    controller->bind(m_activeToolTip);
    controller->showToolTipNearPoint(QCursor::pos(), this);
}

void TVXCustomToolTipView::hideToolTip()
{
    TVXToolTipController *controller = TVXToolTipController::sharedToolTipController();
    // The fade runs on with the old texts, as unbinding cuts the connections but leaves the
    // window's values.
    controller->hideToolTip();
    controller->unbind();
}

TVXToolTipController *TVXToolTipController::sharedToolTipController()
{
    static TVXToolTipController *controller = new TVXToolTipController;
    return controller;
}

TVXToolTipController::TVXToolTipController() : m_window(std::make_unique<QWidget>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint))
{
    m_window->setObjectName(QStringLiteral("TVXToolTipController"));
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_background = new TVXToolTipBackgroundView(m_window.get());
    m_window->setAutoFillBackground(true);
    // The controller itself is not deleted, but its widget has to go before the application object
    // does. m_window is null afterwards, which is why relayout(), showing and hiding test it.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_window.reset(); });
}

QWidget *TVXToolTipController::window() const
{
    return m_window.get();
}

QString TVXToolTipController::title() const
{
    return m_background->title();
}

void TVXToolTipController::setTitle(const QString &title)
{
    if (title == m_background->title())
        return;
    // The text has to be in place before relayout(), which measures it.
    m_background->setTitle(title);
    relayout();
    emit titleChanged();
}

QString TVXToolTipController::content() const
{
    return m_background->content();
}

void TVXToolTipController::setContent(const QString &content)
{
    if (content == m_background->content())
        return;
    m_background->setContent(content);
    relayout();
    emit contentChanged();
}

QColor TVXToolTipController::backgroundColor() const
{
    return m_window ? m_window->palette().color(QPalette::Window) : QColor();
}

void TVXToolTipController::setBackgroundColor(const QColor &colour)
{
    if (!m_window || colour == backgroundColor())
        return;
    // The palette is where the colour is kept, and painting reads it there. An invalid colour, as
    // in a new tool tip, becomes the theme's grey.
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, colour.isValid() ? colour : tvx_toolTipGrayBackgroundColor());
    m_window->setPalette(palette);
    emit backgroundColorChanged();
}

bool TVXToolTipController::drawsSeparators() const
{
    return m_background->drawsSeparators();
}

void TVXToolTipController::setDrawsSeparators(bool draws)
{
    if (draws == m_background->drawsSeparators())
        return;
    m_background->setDrawsSeparators(draws);
    emit drawsSeparatorsChanged();
}

void TVXToolTipController::bind(TVXCustomToolTip *toolTip)
{
    // Drops the former tool tip's connections first, or it would go on changing the window. A null
    // toolTip ends here, leaving the values last shown.
    unbind();
    if (!toolTip)
        return;
    m_bound = toolTip;
    setTitle(toolTip->title());
    setContent(toolTip->content());
    setBackgroundColor(toolTip->backgroundColor());
    setDrawsSeparators(toolTip->drawsSeparators());
    // A connection ends with its sender, so these lambdas don't run on a destroyed toolTip.
    m_bindings = {
        QObject::connect(toolTip, &TVXCustomToolTip::titleChanged, this, [this, toolTip] { setTitle(toolTip->title()); }),
        QObject::connect(toolTip, &TVXCustomToolTip::contentChanged, this, [this, toolTip] { setContent(toolTip->content()); }),
        QObject::connect(toolTip, &TVXCustomToolTip::backgroundColorChanged, this,
                         [this, toolTip] { setBackgroundColor(toolTip->backgroundColor()); }),
        QObject::connect(toolTip, &TVXCustomToolTip::drawsSeparatorsChanged, this,
                         [this, toolTip] { setDrawsSeparators(toolTip->drawsSeparators()); }),
    };
}

void TVXToolTipController::unbind()
{
    for (const auto &binding : std::as_const(m_bindings))
        QObject::disconnect(binding);
    m_bindings.clear();
    m_bound = nullptr;
}

void TVXToolTipController::relayout()
{
    if (!m_window)
        return;
    const QSize size = m_background->sizeHint();
    m_background->resize(size);
    m_window->resize(size);
}

void TVXToolTipController::showToolTipNearPoint(const QPoint &globalPoint, QWidget *view)
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(WillAppearNotification), this,
                                              {{QString::fromLatin1(ViewKey), QVariant::fromValue<QObject *>(view)}});
    if (!m_window)
        return;
    // A fade still running would take the opacity to 0 and then hide the window. Deleting it ends
    // it without its finished signal.
    delete m_fade.data();
    relayout();
    m_window->move(globalPoint.x(), globalPoint.y() + OffsetBelowMouse);
    m_window->setWindowOpacity(ShownOpacity);
    m_window->show();
    m_window->raise();
}

void TVXToolTipController::hideToolTip()
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(WillDisappearNotification), this, {});
    if (!m_window)
        return;
    delete m_fade.data();
    // No start value is set, so the fade begins at the present opacity: 0.95 normally, or about
    // 0.47 when hidden again halfway through an earlier fade, again over the full 800 ms.
    auto *fade = new QPropertyAnimation(m_window.get(), "windowOpacity", this);
    m_fade = fade;
    fade->setDuration(FadeOutMs);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, this, [this] {
        if (m_window)
            m_window->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

TVXToolTipBackgroundView::TVXToolTipBackgroundView(QWidget *parent) : QWidget(parent)
{
}

void TVXToolTipBackgroundView::setDrawsSeparators(bool draws)
{
    m_drawsSeparators = draws;
    update();
}

void TVXToolTipBackgroundView::setTitle(const QString &title)
{
    m_title = title;
    updateGeometry();
    update();
}

void TVXToolTipBackgroundView::setContent(const QString &content)
{
    m_content = content;
    updateGeometry();
    update();
}

QStringList TVXToolTipBackgroundView::contentLines() const
{
    // split() would make one empty line of empty text, and so a blank row.
    if (m_content.isEmpty())
        return {};
    static const QRegularExpression breaks(QStringLiteral("\\n|<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    return m_content.split(breaks);
}

QList<int> TVXToolTipBackgroundView::separatorPositions(int height)
{
    QList<int> positions;
    const int rows = height / RowHeight;
    // Height 56 has 4 rows, so i runs from 1 to 2 and gives 14 and 28. The boundary at 42 is the
    // lower edge of the title band and gets no line.
    for (int i = 1; i <= rows - 2; ++i)
        positions.append(i * RowHeight);
    return positions;
}

namespace {

// One content line as a rich-text document.
std::unique_ptr<QTextDocument> lineDocument(const QString &line, const QFont &font, const QColor &colour)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    // Set before the HTML, since a default style sheet applies to HTML set after it.
    document->setDefaultStyleSheet(QStringLiteral("body { color: %1; }").arg(colour.name()));
    document->setHtml(QStringLiteral("<body style=\"white-space: pre\">%1</body>").arg(line));
    return document;
}

QFont rowFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

} // namespace

QSize TVXToolTipBackgroundView::sizeHint() const
{
    const QFont font = rowFont(this->font());
    QFont bold = font;
    bold.setBold(true);
    int width = QFontMetrics(bold).horizontalAdvance(m_title);
    const QStringList lines = contentLines();
    for (const QString &line : lines)
        width = std::max(width, int(std::ceil(lineDocument(line, font, Qt::black)->idealWidth())));
    // With a widest text of 100 and three lines this gives 116 by 56.
    return {width + 2 * Margin, RowHeight * int(1 + lines.size())};
}

void TVXToolTipBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor band = tvx_windowBackgroundColor();
    painter.fillRect(rect(), window()->palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, width(), RowHeight), band);
    painter.setPen(band);
    // One less each way, as a one-pixel outline falls outside the rectangle at the right and
    // bottom.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_drawsSeparators)
        for (const int fromBottom : separatorPositions(height()))
            painter.fillRect(QRect(0, height() - fromBottom, width(), 1), band);
    const QFont font = rowFont(this->font());
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(tvx_labelColor());
    painter.drawText(QRect(Margin, 0, width() - 2 * Margin, RowHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    const QStringList lines = contentLines();
    for (int i = 0; i < lines.size(); ++i) {
        const auto document = lineDocument(lines[i], font, tvx_lightBackgroundLabelColor());
        // Centred in its row: a document 12 high on the first line starts at 14 + 1 = 15.
        const qreal y = RowHeight * (i + 1) + (RowHeight - document->size().height()) / 2;
        painter.save();
        painter.translate(Margin, y);
        document->drawContents(&painter);
        painter.restore();
    }
}
