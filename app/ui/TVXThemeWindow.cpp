#include "TVXThemeWindow.h"

#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXTheme.h"
#include "TVXUIEnvironment.h"
#include "TVXViewExtensions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <cstdlib>

namespace {

QRect rectFromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

QString rectToString(const QRect &rect)
{
    return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// A title-bar button in one look, drawn once per process and scale: every window's title bar shows the same few.
// sign: the button's sign, shown while the pointer is over the buttons; mark: the dot of unsaved edits, otherwise.
// Drawn on the bar's background, so the picture is opaque and the bar copies it rather than blends it.
QPixmap titlebarButtonPixmap(TVXThemeWindowTitlebar::Button button, const QColor &fill, bool sign, bool mark,
                             const QColor &background, qreal scale)
{
    static QHash<QPair<quint64, QPair<QRgb, qreal>>, QPixmap> cache;
    const int size = TVXThemeWindowTitlebar::ButtonSize;
    const QPair<quint64, QPair<QRgb, qreal>> key(
        (quint64(fill.rgba()) << 8) | (quint64(button) << 2) | (quint64(mark) << 1) | quint64(sign), {background.rgba(), scale});
    QPixmap &pixmap = cache[key];
    if (!pixmap.isNull())
        return pixmap;
    pixmap = QPixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Round buttons; their signs show while the mouse is over the title bar's buttons.
    const QRectF r = QRectF(0, 0, size, size).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(tvx_titleBarSeparatorTopColor(), 1));
    painter.setBrush(fill);
    painter.drawEllipse(r);
    if (sign) {
        painter.setPen(QPen(tvx_windowContentBackgroundColor(), 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = r.center();
        if (button == TVXThemeWindowTitlebar::CloseButton) {
            painter.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
            painter.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
        } else {
            painter.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
            if (button == TVXThemeWindowTitlebar::ZoomButton)
                painter.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
        }
    } else if (mark) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tvx_windowContentBackgroundColor());
        painter.drawEllipse(r.center(), 2.5, 2.5);
    }
    painter.end();
    return pixmap;
}

// A title placed glyph by glyph, drawn once per title, colour and scale into a picture the title bar copies: the title
// bars of a layout's windows are painted whenever the layout comes back or the active window changes. Drawn on the
// bar's background, as the buttons are.
constexpr int TitleMargin = 2;

QPixmap titlePixmap(const QGlyphRun &run, int width, const QFontMetrics &metrics, const QColor &colour, const QColor &background,
                    qreal scale)
{
    struct Drawn {
        QGlyphRun run;
        QRgb colour;
        QRgb background;
        qreal scale;
        QPixmap pixmap;
    };
    static QList<Drawn> drawn;
    for (const Drawn &d : std::as_const(drawn))
        if (d.colour == colour.rgba() && d.background == background.rgba() && qFuzzyCompare(d.scale, scale) && d.run == run)
            return d.pixmap;
    // A margin each side for glyphs reaching past their advances.
    QPixmap pixmap(QSize(width + 2 * TitleMargin, metrics.height()) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(background);
    QPainter painter(&pixmap);
    painter.setPen(colour);
    painter.drawGlyphRun(QPointF(TitleMargin, metrics.ascent()), run);
    painter.end();
    if (drawn.size() >= 64) // bounded: titles come and go with windows
        drawn.removeFirst();
    drawn.append({run, colour.rgba(), background.rgba(), scale, pixmap});
    return pixmap;
}

// Whether text is drawn right glyph by glyph: left-to-right Latin letters, digits and punctuation, with no marks
// to place, no controls and nothing to join.
bool needsNoLayout(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool latin = (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u < 0x250 && u != 0xad);
        const bool punctuation = u >= 0x2010 && u <= 0x2027 && u != 0x2028; // dashes, quotes, bullets, ellipsis
        if (!latin && !punctuation)
            return false;
    }
    return true;
}

// One painted title-bar button for assistive technology: a push button that names itself and can be pressed.
class TitlebarButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TitlebarButtonAccessible(TVXThemeWindow *window, TVXThemeWindowTitlebar::Button button) : m_window(window), m_button(button)
    {
    }

    bool isValid() const override { return m_window; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_window ? m_window->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_window.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? TVXThemeWindowTitlebar::buttonName(m_button) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_window)
            return {};
        const QRect r = m_window->titlebar()->buttonRect(m_button);
        return QRect(m_window->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!m_window || !m_window->isVisible() || !shown())
            state.invisible = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return shown() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && shown())
            m_window->titlebar()->clickButton(m_button);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    bool shown() const { return m_window && m_window->titlebar()->isVisible() && m_window->titlebar()->isButtonShown(m_button); }

    QPointer<TVXThemeWindow> m_window;
    TVXThemeWindowTitlebar::Button m_button;
};

// A themed window for assistive technology: its views, then the three title-bar buttons it paints (a button the
// window does not show is invisible), named by the window's title.
class ThemeWindowAccessible : public QAccessibleWidget {
public:
    explicit ThemeWindowAccessible(TVXThemeWindow *window) : QAccessibleWidget(window, QAccessible::Window) {}
    ~ThemeWindowAccessible() override
    {
        for (const QAccessible::Id id : m_buttons)
            if (id && QAccessible::accessibleInterface(id)) // the cache may have let it go first, at exit
                QAccessible::deleteAccessibleInterface(id);
    }

    QAccessible::Role role() const override { return widget()->isWindow() ? QAccessible::Window : QAccessible::Pane; }
    int childCount() const override { return QAccessibleWidget::childCount() + 3; }
    QAccessibleInterface *child(int index) const override
    {
        const int views = QAccessibleWidget::childCount();
        if (index < views)
            return QAccessibleWidget::child(index);
        return index < views + 3 ? button(TVXThemeWindowTitlebar::Button(index - views)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < 3; ++i)
            if (m_buttons[i] && QAccessible::accessibleInterface(m_buttons[i]) == child)
                return QAccessibleWidget::childCount() + i;
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        auto *window = static_cast<TVXThemeWindow *>(widget());
        const QPoint local = window->mapFromGlobal(QPoint(x, y));
        if (window->titlebar()->isVisible())
            if (const auto hit = window->titlebar()->buttonAt(local); hit != TVXThemeWindowTitlebar::NoButton)
                return button(hit);
        return QAccessibleWidget::childAt(x, y);
    }

private:
    QAccessibleInterface *button(TVXThemeWindowTitlebar::Button which) const
    {
        QAccessible::Id &id = m_buttons[which];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new TitlebarButtonAccessible(static_cast<TVXThemeWindow *>(widget()), which));
        return QAccessible::accessibleInterface(id);
    }

    mutable QAccessible::Id m_buttons[3] = {0, 0, 0};
};

QAccessibleInterface *themeWindowAccessibleFactory(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<TVXThemeWindow *>(object))
        return new ThemeWindowAccessible(window);
    return nullptr;
}

} // namespace

TVXThemeWindowTitlebar::TVXThemeWindowTitlebar(TVXThemeWindow *window) : m_window(window)
{
}

void TVXThemeWindowTitlebar::update()
{
    if (m_visible)
        m_window->update(geometry());
}

int TVXThemeWindowTitlebar::height() const
{
    return TVXThemeWindow::TitlebarHeight + (m_separatorShown ? SeparatorHeight : 0);
}

QRect TVXThemeWindowTitlebar::geometry() const
{
    return m_visible ? QRect(0, 0, m_window->width(), height()) : QRect();
}

QFontMetrics TVXThemeWindowTitlebar::fontMetrics() const
{
    return m_window->fontMetrics();
}

QPixmap TVXThemeWindowTitlebar::grab() const
{
    return m_window->grab(QRect(0, 0, m_window->width(), height()));
}

void TVXThemeWindowTitlebar::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_hover = false;
    m_pressed = NoButton;
    m_window->update();
}

void TVXThemeWindowTitlebar::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    m_titleWidth = -1;
    m_window->updateGeometry();
    update();
}

int TVXThemeWindowTitlebar::titleWidth() const
{
    if (m_titleWidth >= 0)
        return m_titleWidth;
    // Every window with a title in a font measures it once for all: the windows of a layout share a few titles.
    struct Measured {
        int width = 0;
        QGlyphRun run;
    };
    // Keyed by the font itself: its key() is a string built anew at every call.
    static QHash<QPair<QFont, QString>, Measured> measured;
    const QFont font = m_window->font();
    const QPair<QFont, QString> key(font, m_title);
    if (const auto known = measured.constFind(key); known != measured.constEnd()) {
        m_titleRun = known->run;
        m_titleWidth = known->width;
        return m_titleWidth;
    }
    Measured result;
    if (!m_title.isEmpty() && needsNoLayout(m_title)) {
        // Placed glyph by glyph once, from the font's advances and kerning, and drawn from there.
        const QRawFont raw = QRawFont::fromFont(tvx_unshapedFont(font));
        const QVector<quint32> glyphs = raw.glyphIndexesForString(m_title);
        if (std::all_of(glyphs.begin(), glyphs.end(), [](quint32 glyph) { return glyph != 0; })) {
            const QVector<QPointF> advances = raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
            QVector<QPointF> positions;
            positions.reserve(glyphs.size());
            qreal x = 0;
            for (const QPointF &advance : advances) {
                positions.append(QPointF(x, 0));
                x += advance.x();
            }
            result.run.setRawFont(raw);
            result.run.setGlyphIndexes(glyphs);
            result.run.setPositions(positions);
            result.width = qCeil(x);
        }
    }
    if (!m_title.isEmpty() && result.run.isEmpty())
        result.width = QFontMetrics(font).horizontalAdvance(m_title);
    if (measured.size() >= 256) // bounded: titles come and go with windows
        measured.clear();
    measured.insert(key, result);
    m_titleRun = result.run;
    m_titleWidth = result.width;
    return m_titleWidth;
}

void TVXThemeWindowTitlebar::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void TVXThemeWindowTitlebar::setButtonsShown(bool close, bool miniaturize, bool zoom)
{
    m_shown[CloseButton] = close;
    m_shown[MiniaturizeButton] = miniaturize;
    m_shown[ZoomButton] = zoom;
    update();
}

bool TVXThemeWindowTitlebar::isButtonShown(Button button) const
{
    return button != NoButton && m_shown[button];
}

QRect TVXThemeWindowTitlebar::buttonRect(Button button) const
{
    if (button == NoButton)
        return {};
    return {9 + 20 * int(button), (TVXThemeWindow::TitlebarHeight - ButtonSize) / 2, ButtonSize, ButtonSize};
}

TVXThemeWindowTitlebar::Button TVXThemeWindowTitlebar::buttonAt(const QPoint &point) const
{
    for (const Button button : {CloseButton, MiniaturizeButton, ZoomButton})
        if (m_shown[button] && buttonRect(button).adjusted(-2, -2, 2, 2).contains(point))
            return button;
    return NoButton;
}

void TVXThemeWindowTitlebar::clickButton(Button button)
{
    if (!isButtonShown(button))
        return;
    switch (button) {
    case CloseButton:
        m_window->performClose();
        break;
    case MiniaturizeButton:
        m_window->performMiniaturize();
        break;
    case ZoomButton:
        m_window->performZoom();
        break;
    default:
        break;
    }
}

QString TVXThemeWindowTitlebar::buttonName(Button button)
{
    switch (button) {
    case CloseButton:
        return TVXThemeWindow::tr("Close");
    case MiniaturizeButton:
        return TVXThemeWindow::tr("Minimize");
    case ZoomButton:
        return TVXThemeWindow::tr("Zoom");
    default:
        return {};
    }
}

void TVXThemeWindowTitlebar::setSeparatorShown(bool shown)
{
    if (shown == m_separatorShown)
        return;
    m_separatorShown = shown;
    m_window->update();
}

QRect TVXThemeWindowTitlebar::titleBand(const QRect &bounds)
{
    const int inset = TVXThemeWindow::TitlebarButtonsWidth;
    if (bounds.width() <= 2 * inset)
        return QRect(bounds.x() + inset, bounds.y(), std::max(0, bounds.width() - inset), bounds.height());
    return bounds.adjusted(inset, 0, -inset, 0);
}

QColor TVXThemeWindowTitlebar::titleColor(bool active)
{
    return active ? tvx_windowTitleColor() : tvx_windowInactiveTitleColor();
}

QSize TVXThemeWindowTitlebar::sizeHint() const
{
    return {2 * TVXThemeWindow::TitlebarButtonsWidth + titleWidth(), height()};
}

void TVXThemeWindowTitlebar::paint(QPainter *painterPointer) const
{
    QPainter &painter = *painterPointer;
    const int width = m_window->width();
    const QRect bar(0, 0, width, TVXThemeWindow::TitlebarHeight);
    const QColor background = tvx_windowBackgroundColor();
    painter.fillRect(QRect(0, 0, width, height()), background); // every pixel, the separator's ends too
    const qreal scale = m_window->devicePixelRatioF();
    for (const Button button : {CloseButton, MiniaturizeButton, ZoomButton}) {
        if (!m_shown[button])
            continue;
        QColor fill =
            m_pressed == button && m_pressedInside ? tvx_grayColor(0.55) : (m_hover ? tvx_grayColor(0.5) : tvx_grayColor(0.42));
        if (button == CloseButton && m_hover)
            fill = tvx_selectedControlColor();
        // The close button of a window with unsaved edits carries a dot.
        const bool mark = button == CloseButton && m_window->isWindowModified();
        painter.drawPixmap(buttonRect(button).topLeft(), titlebarButtonPixmap(button, fill, m_hover, mark, background, scale));
    }
    painter.setPen(titleColor(m_active)); // in the window's font, which the painter starts with
    const QRect band = titleBand(bar);
    // Centred in the band; only a title too long for it is measured again to be cut.
    const QFontMetrics metrics = fontMetrics();
    const bool fits = titleWidth() <= band.width();
    const int baseline = band.y() + (band.height() - metrics.height()) / 2 + metrics.ascent();
    if (fits && !m_titleRun.isEmpty()) {
        const QPixmap title = titlePixmap(m_titleRun, titleWidth(), metrics, painter.pen().color(), background, scale);
        painter.drawPixmap(QPoint(band.x() + (band.width() - titleWidth()) / 2 - TitleMargin, baseline - metrics.ascent()),
                           title);
    } else {
        const QString shown = fits ? m_title : metrics.elidedText(m_title, Qt::ElideRight, band.width());
        const int textWidth = fits ? titleWidth() : metrics.horizontalAdvance(shown);
        painter.drawText(QPoint(band.x() + (band.width() - textWidth) / 2, baseline), shown);
    }
    if (m_separatorShown) {
        const int y = TVXThemeWindow::TitlebarHeight;
        painter.fillRect(QRect(3, y, width - 6, 1), tvx_titleBarSeparatorTopColor());
        painter.fillRect(QRect(3, y + 1, width - 6, 1), tvx_titleBarSeparatorBottomColor());
    }
}

bool TVXThemeWindowTitlebar::mousePress(const QPoint &pos, Qt::MouseButton mouseButton)
{
    const Button button = m_visible && mouseButton == Qt::LeftButton ? buttonAt(pos) : NoButton;
    if (button == NoButton)
        return false; // the window's: a move or a drag
    m_pressed = button;
    m_pressedInside = true;
    update();
    return true;
}

void TVXThemeWindowTitlebar::mouseMove(const QPoint &pos)
{
    if (m_pressed != NoButton) {
        // A pressed button looks pressed only while the pointer is on it; let go elsewhere, it is no click.
        const bool inside = buttonAt(pos) == m_pressed;
        if (inside != m_pressedInside) {
            m_pressedInside = inside;
            update();
        }
        return;
    }
    const bool hover = m_visible && buttonAt(pos) != NoButton;
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

bool TVXThemeWindowTitlebar::mouseRelease(const QPoint &pos)
{
    const Button pressed = m_pressed;
    m_pressed = NoButton;
    if (pressed == NoButton)
        return false;
    update();
    if (buttonAt(pos) == pressed)
        clickButton(pressed); // last: closing can delete the window and this bar with it
    return true;
}

void TVXThemeWindowTitlebar::mouseLeave()
{
    if (!m_hover)
        return;
    m_hover = false;
    update();
}

TVXThemeWindow::TVXThemeWindow(QWidget *parent) : TVXThemeWindow(parent, ContentPlacement::Layout)
{
}

TVXThemeWindow::TVXThemeWindow(QWidget *parent, ContentPlacement placement)
    : QWidget(parent, parent ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint), m_titlebar(new TVXThemeWindowTitlebar(this))
{
    // The window colour for what it holds; under the theme the application's palette has it already, and a
    // palette of its own would only be compared down the whole tree of views for nothing.
    if (palette().color(QPalette::Window) != tvx_windowBackgroundColor()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, tvx_windowBackgroundColor());
        setPalette(palette);
    }
    setAttribute(Qt::WA_OpaquePaintEvent); // paintEvent fills every pixel nothing opaque covers
    setMouseTracking(true);                // the title-bar buttons light up under the pointer
    if (placement == ContentPlacement::Layout) {
        // Set up apart and marked for laying out before it is installed: installed fresh it would post the window a
        // layout request, which a window not on screen has no use for (showing it lays it out).
        auto *layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->invalidate();
        setLayout(layout);
    }
    applyStyleMask(m_styleMask);
    refreshTitleActiveState();
    // The window hears of its own activation; a sheet of its that loses the focus to another window does not tell it.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, &TVXThemeWindow::refreshTitleActiveState);
    // The painted title-bar buttons are reachable by assistive technology through the window's interface.
    static const bool accessible = [] {
        QAccessible::installFactory(themeWindowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible)
}

TVXThemeWindow::~TVXThemeWindow() = default;

QString TVXThemeWindow::title() const
{
    // Without the "[*]" that lets Qt mark the window modified: the close button shows that mark.
    return QString(windowTitle()).remove(QStringLiteral("[*]"));
}

void TVXThemeWindow::setTitle(const QString &title)
{
    setWindowTitle(title); // the title bar follows through WindowTitleChange
}

void TVXThemeWindow::setTitlebarSeparator(bool shown)
{
    if (shown == m_hasTitlebarSeparator)
        return;
    m_hasTitlebarSeparator = shown;
    m_titlebar->setSeparatorShown(shown);
    applyStyleMask(m_styleMask);
    emit titlebarSeparatorChanged();
}

void TVXThemeWindow::setStyleMask(uint mask)
{
    const uint old = m_styleMask;
    if (mask == old)
        return;
    m_styleMask = mask;
    applyStyleMask(old);
    emit styleMaskChanged(old, mask);
}

void TVXThemeWindow::applyStyleMask(uint oldMask)
{
    const bool titled = (m_styleMask & Titled) && !isInFullScreen();
    m_titlebar->setVisible(titled);
    m_titlebar->setButtonsShown(m_styleMask & Closable, m_styleMask & Miniaturizable, m_styleMask & Resizable);
    m_titlebar->setSeparatorShown(m_hasTitlebarSeparator);
    // The content starts under the bar, which the window paints itself.
    if (QLayout *stack = layout())
        stack->setContentsMargins(0, titled ? m_titlebar->height() : 0, 0, 0);
    else
        placeContentView();
    update(sizeGripRect());
    Q_UNUSED(oldMask)
}

void TVXThemeWindow::setContentView(QWidget *view)
{
    if (m_contentView == view)
        return;
    delete m_contentView.data();
    m_contentView = view;
    if (!view)
        return;
    if (auto *stack = static_cast<QVBoxLayout *>(layout())) {
        stack->addWidget(view, 1);
        return;
    }
    view->setParent(this);
    placeContentView();
    // Shown with the window; into a window on screen at once, unless it was hidden on purpose.
    if (isVisible() && !(view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        view->show();
    updateGeometry();
}

QRect TVXThemeWindow::contentRect() const
{
    const int top = m_titlebar->isVisible() ? m_titlebar->height() : 0;
    return {0, top, width(), std::max(0, height() - top)};
}

void TVXThemeWindow::placeContentView()
{
    if (m_contentView && m_contentView->parentWidget() == this)
        m_contentView->setGeometry(contentRect());
}

void TVXThemeWindow::refreshTitleActiveState()
{
    m_titlebar->setActive(!isWindow() || isActiveWindow() || hasActiveSheet());
}

namespace {

// The window a dialog belongs to: its parent's, else the one the window system keeps it over (an alert of its own).
const QWidget *ownerWindow(const QWidget *dialog)
{
    if (dialog->parentWidget())
        return dialog->parentWidget()->window();
    const QWindow *transientParent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
    for (const QWidget *window : QApplication::topLevelWidgets())
        if (transientParent && window->windowHandle() == transientParent)
            return window;
    return nullptr;
}

} // namespace

bool TVXThemeWindow::hasActiveSheet() const
{
    // The active window, and the windows it is a sheet or alert of, up to one that is no dialog.
    const QWidget *active = QApplication::activeWindow();
    for (int depth = 0; depth < 16 && active && active != this &&
                        (qobject_cast<const QDialog *>(active) || active->windowModality() != Qt::NonModal);
         ++depth)
        active = ownerWindow(active);
    return active == this && !isActiveWindow();
}

bool TVXThemeWindow::isInTitlebar(const QPoint &pos) const
{
    return m_titlebar->isVisible() && m_titlebar->geometry().contains(pos);
}

void TVXThemeWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

void TVXThemeWindow::orderFront()
{
    const bool wasSet = testAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, wasSet);
}

void TVXThemeWindow::orderOut()
{
    hide();
}

void TVXThemeWindow::performClose()
{
    if (m_delegate && !m_delegate->windowShouldClose(this))
        return;
    close();
}

void TVXThemeWindow::performMiniaturize()
{
    if (isWindow())
        showMinimized();
}

QRect TVXThemeWindow::standardFrame() const
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    return m_delegate ? m_delegate->windowWillUseStandardFrame(const_cast<TVXThemeWindow *>(this), available) : available;
}

void TVXThemeWindow::performZoom()
{
    if (!isWindow())
        return;
    const QRect standard = standardFrame();
    if (geometry() == standard && m_userFrame.isValid()) {
        setGeometry(m_userFrame);
        return;
    }
    m_userFrame = geometry();
    setGeometry(standard);
}

void TVXThemeWindow::toggleFullScreen()
{
    if (!isWindow())
        return;
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void TVXThemeWindow::setFrame(const QRect &frame)
{
    if (isWindow())
        setGeometry(frame);
    else
        resize(frame.size());
}

QString TVXThemeWindow::frameSettingsKey(const QString &name)
{
    return QStringLiteral("WindowFrame ") + name;
}

QRect TVXThemeWindow::savedFrame(const QString &name)
{
    const QRect saved = rectFromString(TVXUIEnvironment::shared()->settings()->stringForKey(frameSettingsKey(name)));
    return saved.width() > 0 && saved.height() > 0 ? saved : QRect();
}

QRect TVXThemeWindow::frameInsideUsableArea(const QRect &frame, const QSize &minimum)
{
    const QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry() & frame;
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        best = QGuiApplication::screenAt(frame.center());
    if (!best)
        best = QGuiApplication::primaryScreen();
    if (!best)
        return frame;
    const QRect available = best->availableGeometry();
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(minimum));
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    // A window larger than the area keeps its title bar on it.
    fitted.moveTopLeft(QPoint(std::max(fitted.left(), available.left()), std::max(fitted.top(), available.top())));
    return fitted;
}

void TVXThemeWindow::setFrameAutosaveName(const QString &name, bool restore)
{
    m_frameAutosaveName = name;
    if (!restore || name.isEmpty() || !isWindow())
        return;
    const QRect saved = savedFrame(name);
    if (!saved.isValid())
        return;
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(saved)) {
            // Kept on another desktop (a panel has come, the screen is smaller): inside the usable area now.
            setGeometry(frameInsideUsableArea(saved, minimumSize()));
            return;
        }
    }
}

void TVXThemeWindow::saveFrame()
{
    if (m_frameAutosaveName.isEmpty() || !isWindow() || isFullScreen() || isMaximized() || isMinimized() || !isVisible() ||
        TVXUIEnvironment::shared()->isTerminating())
        return;
    // A window grown for its sheet keeps the frame it goes back to.
    TVXUIEnvironment::shared()->settings()->setValue(frameSettingsKey(m_frameAutosaveName),
                                                     rectToString(m_sheetGrownFor ? m_frameBeforeSheet : geometry()));
}

void TVXThemeWindow::bindVisibility(const QString &key, bool applyNow)
{
    m_visibilityKey = key;
    if (applyNow && !key.isEmpty() && TVXUIEnvironment::shared()->settings()->boolForKey(key))
        show();
}

void TVXThemeWindow::writeVisibility(bool shown)
{
    if (m_visibilityKey.isEmpty() || TVXUIEnvironment::shared()->isTerminating())
        return;
    Settings *settings = TVXUIEnvironment::shared()->settings();
    if (settings->value(m_visibilityKey).toBool() != shown || !settings->contains(m_visibilityKey))
        settings->setValue(m_visibilityKey, shown);
}

QSize TVXThemeWindow::frameSizeForContentSize(const QSize &content) const
{
    const bool titled = (m_styleMask & Titled) && !isInFullScreen();
    const int separator = titled && m_hasTitlebarSeparator ? TVXThemeWindowTitlebar::SeparatorHeight : 0;
    return {content.width(), content.height() + (titled ? TitlebarHeight : 0) + separator};
}

bool TVXThemeWindow::hasSheet() const
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowModality() == Qt::WindowModal && top->parentWidget() &&
            top->parentWidget()->window() == this)
            return true;
    return false;
}

QRect TVXThemeWindow::sheetRect(const QRect &proposed) const
{
    const QPoint top = mapToGlobal(QPoint(0, (m_titlebar->isVisible() ? TitlebarHeight : 0) + 1));
    return QRect(QPoint(proposed.x(), top.y()), proposed.size());
}

void TVXThemeWindow::positionSheet(QWidget *sheet)
{
    const int needed = sheetRect(QRect()).top() - mapToGlobal(QPoint(0, 0)).y() + sheet->frameGeometry().height();
    if (isWindow() && height() < needed && !isInFullScreen() && !(windowState() & Qt::WindowMaximized)) {
        // The frame the user gave it comes back with the sheet's hide (the sheet keeps the window from being moved
        // or resized meanwhile).
        if (m_sheetGrownFor)
            m_sheetGrownFor->removeEventFilter(this);
        else
            m_frameBeforeSheet = geometry();
        m_sheetGrownFor = sheet;
        sheet->installEventFilter(this);
        setFrame(frameInsideUsableArea(QRect(geometry().topLeft(), QSize(width(), needed)), minimumSize()));
    }
    sheet->move(sheetFrame(sheet->size()).topLeft());
}

QRect TVXThemeWindow::sheetFrame(const QSize &size) const
{
    return sheetRect(QRect(mapToGlobal(QPoint((width() - size.width()) / 2, 0)), size));
}

void TVXThemeWindow::beginSheet(QDialog *sheet, QWidget *window)
{
    if (window && (sheet->parentWidget() != window || !(sheet->windowFlags() & Qt::FramelessWindowHint)))
        sheet->setParent(window, sheet->windowFlags() | Qt::FramelessWindowHint);
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Sized and placed before it shows: shown first and moved after, it could be seen (and clicked) elsewhere.
    if (!sheet->testAttribute(Qt::WA_Resized))
        sheet->adjustSize();
    TVXThemeWindow *host = sheetHost(window);
    // A sheet of a sheet covers the one beneath, whose buttons would otherwise show around it (as far as it may
    // grow); an alert keeps its own size.
    QWidget *beneath = window ? window->window() : nullptr;
    if (host && beneath && beneath != host && beneath != sheet && beneath->windowModality() == Qt::WindowModal &&
        !qobject_cast<TVXAlertWindow *>(sheet))
        sheet->resize(sheet->size().expandedTo(beneath->size()).boundedTo(sheet->maximumSize()));
    // Nor do slivers of the window show beside a sheet nearly as wide: it takes the window's width.
    if (host && !qobject_cast<TVXAlertWindow *>(sheet) && host->width() > sheet->width() &&
        host->width() - sheet->width() < 2 * SheetSideMinimum && sheet->maximumWidth() >= host->width())
        sheet->resize(host->width(), sheet->height());
    if (host)
        host->positionSheet(sheet);
    sheet->open();
}

TVXThemeWindow *TVXThemeWindow::sheetHost(QWidget *window)
{
    for (QWidget *top = window ? window->window() : nullptr; top;
         top = top->parentWidget() ? top->parentWidget()->window() : nullptr)
        if (auto *themed = qobject_cast<TVXThemeWindow *>(top))
            return themed;
    return nullptr;
}

bool TVXThemeWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        refreshTitleActiveState();
        break;
    case QEvent::MouseButtonPress:
        // Where no window manager raises a clicked window, a click on its title bar brings it to the front.
        if (isInTitlebar(static_cast<QMouseEvent *>(event)->pos()))
            window()->raise();
        break;
    case QEvent::FontChange:
        m_titlebar->fontChanged();
        break;
    case QEvent::ModifiedChange:
        update(m_titlebar->geometry()); // the close button's mark
        break;
    case QEvent::WindowTitleChange:
        // setWindowTitle() and setTitle() alike.
        if (m_titlebar->title() != title()) {
            m_titlebar->setTitle(title());
            emit titleChanged();
        }
        break;
    case QEvent::ParentChange:
        refreshTitleActiveState();
        applyStyleMask(m_styleMask);
        break;
    case QEvent::LayoutRequest:
        // The content's size hints changed; a laid-out window hears it from its layout.
        if (!layout())
            updateGeometry();
        break;
    case QEvent::WindowStateChange: {
        const bool full = windowState() & Qt::WindowFullScreen;
        if (full != isInFullScreen())
            setStyleMask(full ? (m_styleMask | FullScreen) : (m_styleMask & ~uint(FullScreen)));
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

void TVXThemeWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}

namespace {

// The windows that took the first placement, for the next one to cascade past.
QList<QPointer<TVXThemeWindow>> &placedWindows()
{
    static QList<QPointer<TVXThemeWindow>> windows;
    return windows;
}

} // namespace

QList<QRect> TVXThemeWindow::framesToKeepClear(const QWidget *except)
{
    QList<QRect> frames;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (const auto *themed = qobject_cast<const TVXThemeWindow *>(widget); themed && themed != except && themed->isVisible())
            if (const QRect clear = themed->frameToKeepClear(); !clear.isEmpty())
                frames.append(clear);
    return frames;
}

void TVXThemeWindow::centreOnScreenWithPointer(bool cascade, bool fitToScreen)
{
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect available = screen->availableGeometry();
    // Off what shown windows keep clear (the quick access bar's buttons): a window wrapped to the top of the screen
    // would cover them.
    for (const QRect &keepClear : framesToKeepClear(this)) {
        const QRect clear = keepClear & available;
        if (clear.isEmpty())
            continue;
        const QRect above(available.topLeft(), QPoint(available.right(), clear.top() - 1));
        const QRect below(QPoint(available.left(), clear.bottom() + 1), available.bottomRight());
        const QRect rest = below.height() >= above.height() ? below : above;
        if (rest.height() > 0 && rest.height() >= minimumHeight())
            available = rest;
    }
    // A window taller than the usable area is made to fit when it may change its height; its width stays, so a
    // window that keeps an aspect (a video) is not bent by a narrow screen.
    QSize fitted = size();
    if (fitToScreen)
        fitted = size().boundedTo(available.size()).expandedTo(minimumSize());
    else if (height() > available.height() && minimumHeight() < height())
        fitted.setHeight(std::max(available.height(), minimumHeight()));
    const bool bound = fitted != size();
    QRect frame(QPoint(), fitted);
    frame.moveCenter(available.center());
    QList<QPointer<TVXThemeWindow>> &placed = placedWindows();
    placed.removeAll(nullptr);
    if (cascade) {
        // Down and right past every placed window whose title bar it would cover. A step that would reach past the
        // usable area starts again at its top (or left) edge; from then on only a window at (nearly) the same corner
        // counts, since a window as tall as the area covers every title bar beside it.
        bool wrapped = false;
        for (int step = 0; step < 64; ++step) {
            const auto covered = std::find_if(placed.cbegin(), placed.cend(), [&](const QPointer<TVXThemeWindow> &other) {
                if (other == this || !other->isVisible() || !other->isWindow())
                    return false;
                const QRect otherFrame = other->frameGeometry();
                const QPoint distance = frame.topLeft() - otherFrame.topLeft();
                if (std::abs(distance.x()) < CascadeOffset && std::abs(distance.y()) < CascadeOffset)
                    return true;
                return !wrapped && frame.intersects(QRect(otherFrame.topLeft(), QSize(otherFrame.width(), CascadeOffset)));
            });
            if (covered == placed.cend())
                break;
            QPoint next = (*covered)->frameGeometry().topLeft() + QPoint(CascadeOffset, CascadeOffset);
            if (next.y() + frame.height() > available.bottom() + 1) {
                next.setY(available.top());
                wrapped = true;
            }
            if (next.x() + frame.width() > available.right() + 1) {
                next.setX(available.left());
                wrapped = true;
            }
            frame.moveTopLeft(next);
        }
        // Within the usable area.
        if (frame.right() > available.right())
            frame.moveRight(available.right());
        if (frame.bottom() > available.bottom())
            frame.moveBottom(available.bottom());
        frame.moveTopLeft(QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
        if (!placed.contains(this))
            placed.append(this);
    }
    if (bound)
        setGeometry(frame);
    else
        move(frame.topLeft());
}

void TVXThemeWindow::showEvent(QShowEvent *event)
{
    // Never moved, no kept frame: centred (and cascaded) instead of the corner of the screen.
    if (isWindow() && !event->spontaneous() && !testAttribute(Qt::WA_Moved) && parentWidget() == nullptr)
        centreOnScreenWithPointer();
    QWidget::showEvent(event);
    // Without a window frame, the corner grip resizes the window: its presses are taken before they reach the
    // view under it.
    if (QWindow *handle = isWindow() ? windowHandle() : nullptr; handle && !handle->property("tvxGripWatched").toBool()) {
        handle->setProperty("tvxGripWatched", true);
        handle->installEventFilter(this);
    }
    refreshTitleActiveState();
    if (!event->spontaneous())
        writeVisibility(true);
}

void TVXThemeWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed by its own button, the window hears of no leave: shown again, its buttons would still look pointed at.
    m_titlebar->mouseLeave();
    if (!event->spontaneous())
        writeVisibility(false);
}

void TVXThemeWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void TVXThemeWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!layout())
        placeContentView();
    saveFrame();
}

void TVXThemeWindow::paintEvent(QPaintEvent *event)
{
    // Only what an opaque content leaves uncovered: the window is painted once, not in layers.
    const QRect bar = m_titlebar->geometry();
    TVXFillUncoveredRegion(this, event->region() - bar, tvx_windowBackgroundColor());
    if (!event->region().intersects(bar) && !(hasSizeGrip() && event->region().intersects(sizeGripRect())))
        return;
    QPainter painter(this);
    if (event->region().intersects(bar))
        m_titlebar->paint(&painter);
    if (hasSizeGrip() && event->region().intersects(sizeGripRect())) {
        // Three rows of dots along the diagonal, where no view covers the corner.
        const QRect grip = sizeGripRect();
        for (int row = 0; row < 3; ++row)
            for (int column = 2 - row; column < 3; ++column)
                painter.fillRect(QRect(grip.right() - 12 + 4 * column, grip.bottom() - 12 + 4 * row, 2, 2),
                                 tvx_titleBarSeparatorTopColor());
    }
}

QSize TVXThemeWindow::sizeHint() const
{
    const QSize hint = layout() || !m_contentView
                           ? QWidget::sizeHint()
                           : m_contentView->sizeHint().expandedTo(TVXLeastSize(m_contentView)) + QSize(0, contentRect().y());
    // Wide enough for the whole title.
    return m_titlebar->isVisible() ? hint.expandedTo(QSize(m_titlebar->sizeHint().width(), 0)) : hint;
}

QSize TVXThemeWindow::minimumSizeHint() const
{
    if (layout() || !m_contentView)
        return QWidget::minimumSizeHint();
    return TVXLeastSize(m_contentView) + QSize(0, contentRect().y());
}

bool TVXThemeWindow::hasSizeGrip() const
{
    return isWindow() && (m_styleMask & Resizable) && !isInFullScreen();
}

QRect TVXThemeWindow::sizeGripRect() const
{
    constexpr int Grip = 16;
    return hasSizeGrip() ? QRect(width() - Grip, height() - Grip, Grip, Grip) : QRect();
}

bool TVXThemeWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sheetGrownFor && event->type() == QEvent::Hide) {
        m_sheetGrownFor->removeEventFilter(this);
        m_sheetGrownFor = nullptr;
        setFrame(m_frameBeforeSheet);
        return false;
    }
    if (watched != windowHandle())
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->localPos().toPoint();
    const bool onGrip = sizeGripRect().contains(pos);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (!onGrip || mouse->button() != Qt::LeftButton)
            return false;
        if (windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge))
            return true;
        m_resizeStart = geometry(); // no window manager to ask: resized here
        m_resizePress = mouse->globalPos();
        return true;
    case QEvent::MouseMove:
        if (m_resizeStart.isValid()) {
            const QPoint delta = mouse->globalPos() - m_resizePress;
            resize((m_resizeStart.size() + QSize(delta.x(), delta.y())).expandedTo(minimumSize()).boundedTo(maximumSize()));
            return true;
        }
        if (!mouse->buttons() && onGrip != m_overGrip) {
            // The diagonal cursor over the grip, the view's own again off it.
            m_overGrip = onGrip;
            const QWidget *under = childAt(pos);
            windowHandle()->setCursor(onGrip ? QCursor(Qt::SizeFDiagCursor) : (under ? under : this)->cursor());
        }
        return false;
    default:
        if (!m_resizeStart.isValid())
            return false;
        m_resizeStart = QRect();
        return true;
    }
}

void TVXThemeWindow::mousePressEvent(QMouseEvent *event)
{
    if (m_titlebar->mousePress(event->pos(), event->button())) {
        event->accept();
        return;
    }
    const bool grip = isInTitlebar(event->pos()) || m_movableByBackground;
    if (event->button() != Qt::LeftButton || !m_movable || !isWindow() || isInFullScreen() || !grip) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_drag.press(event);
}

void TVXThemeWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_titlebar->isPressingButton())
        m_titlebar->mouseMove(event->pos());
    if (m_drag.move(event))
        return;
    QWidget::mouseMoveEvent(event);
}

void TVXThemeWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.release();
    if (event->button() == Qt::LeftButton && m_titlebar->mouseRelease(event->pos())) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TVXThemeWindow::leaveEvent(QEvent *event)
{
    m_titlebar->mouseLeave();
    QWidget::leaveEvent(event);
}

void TVXThemeWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_titlebar->isVisible() && m_titlebar->mouseDoubleClick(event->pos())) {
        event->accept(); // on a button: no zoom
        return;
    }
    if (event->button() == Qt::LeftButton && isInTitlebar(event->pos()) && (m_styleMask & Resizable)) {
        performZoom();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TVXThemeWindow::keyPressEvent(QKeyEvent *event)
{
    // Only what the title bar offers: a window without a close button is not closed from the keyboard either.
    const bool bar = m_titlebar->isVisible();
    if (event->matches(QKeySequence::Close) && bar && m_titlebar->isButtonShown(TVXThemeWindowTitlebar::CloseButton)) {
        event->accept();
        m_titlebar->clickButton(TVXThemeWindowTitlebar::CloseButton);
        return;
    }
    if (event->key() == Qt::Key_M && event->modifiers() == Qt::ControlModifier && bar && isWindow() &&
        m_titlebar->isButtonShown(TVXThemeWindowTitlebar::MiniaturizeButton)) {
        event->accept();
        m_titlebar->clickButton(TVXThemeWindowTitlebar::MiniaturizeButton);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVXToggleWindow(QWidget *window)
{
    if (!window)
        return;
    if (window->isVisible()) {
        if (auto *themed = qobject_cast<TVXThemeWindow *>(window))
            themed->performClose();
        else
            window->close();
        return;
    }
    TVXShowWindow(window);
}

void TVXShowWindow(QWidget *window)
{
    if (!window)
        return;
    if (auto *themed = qobject_cast<TVXThemeWindow *>(window)) {
        themed->makeKeyAndOrderFront();
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}
