/*
 * Free functions over Qt widgets that keep their state mostly in Qt's own objects. Pinning lives
 * in the outer view's grid layout, the undo stack in its window under an object name, and a
 * pending accent in a number the caller hands back with each key. The unshaped font is cached in
 * function statics. Labels and actions made here belong to the parent or window given, but the row
 * of field and mark has no parent until the caller places it.
 */
#include "TVXViewExtensions.h"

#include "Log.h"
#include "LogSite.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QUndoStack>
#include <QWheelEvent>

void constrainAllSidesToView(QWidget *receiver, QWidget *other, const QMargins &insets)
{
    auto *grid = qobject_cast<QGridLayout *>(other->layout());
    if (!grid) {
        // A widget holds one layout at a time, so one of another kind must go before the grid can
        // be installed. The widgets it managed stay children of other, no longer laid out.
        delete other->layout();
        grid = new QGridLayout(other);
        grid->setSpacing(0);
    }
    // The margins belong to the grid, so the insets of the latest call apply to the views pinned
    // earlier as well.
    grid->setContentsMargins(insets);
    grid->addWidget(receiver, 0, 0);
}

void constrainAllSidesToView(QWidget *receiver, QWidget *other, int inset)
{
    constrainAllSidesToView(receiver, other, QMargins(inset, inset, inset, inset));
}

QPoint tvx_openMenu(QAbstractButton *button, QMenu *menu, const QPoint &offset)
{
    // For a button 24 high and an offset of (0, 4), the local point is (0, 28), mapped to the
    // screen because popup() takes global coordinates.
    const QPoint at = button->mapToGlobal(QPoint(0, button->height()) + offset);
    menu->popup(at);
    return at;
}

QPoint tvx_openMenu(QAbstractButton *button, QMenu *menu)
{
    return tvx_openMenu(button, menu, QPoint(0, 4));
}

void tvx_logMenuUse(QMenu *menu, std::function<QString()> name)
{
    // name() runs at each signal, not here, so whatever it captures must live as long as the menu.
    // With the menu as context, the connections end with it.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [name, site = TVX_LOG_SITE] { site.logDebug("{} shown.", name()); });
    // A submenu's items reach these signals of the menus it hangs from too.
    QObject::connect(menu, &QMenu::triggered, menu, [name, site = TVX_LOG_SITE](QAction *item) {
        site.logDebug("{} item {} chosen.", name(), item->objectName());
    });
    QObject::connect(menu, &QMenu::hovered, menu, [name, site = TVX_LOG_SITE](QAction *item) {
        site.logDebug("{} item {} highlighted.", name(), item->objectName());
    });
}

namespace {

struct DeadKey {
    int key;
    char16_t combining; // the combining mark it adds
    char16_t spacing;   // the accent on its own
};

constexpr DeadKey DeadKeys[] = {
    {Qt::Key_Dead_Grave, 0x0300, u'`'},       {Qt::Key_Dead_Acute, 0x0301, 0x00B4},
    {Qt::Key_Dead_Circumflex, 0x0302, u'^'},  {Qt::Key_Dead_Tilde, 0x0303, u'~'},
    {Qt::Key_Dead_Macron, 0x0304, 0x00AF},    {Qt::Key_Dead_Breve, 0x0306, 0x02D8},
    {Qt::Key_Dead_Abovedot, 0x0307, 0x02D9},  {Qt::Key_Dead_Diaeresis, 0x0308, 0x00A8},
    {Qt::Key_Dead_Abovering, 0x030A, 0x02DA}, {Qt::Key_Dead_Doubleacute, 0x030B, 0x02DD},
    {Qt::Key_Dead_Caron, 0x030C, 0x02C7},     {Qt::Key_Dead_Cedilla, 0x0327, 0x00B8},
    {Qt::Key_Dead_Ogonek, 0x0328, 0x02DB},
};

const DeadKey *deadKey(int key)
{
    for (const DeadKey &dead : DeadKeys)
        if (dead.key == key)
            return &dead;
    return nullptr;
}

} // namespace

QString charactersWithDeadKeyState(const QKeyEvent *event, quint32 *deadKeyState)
{
    if (!event || event->type() != QEvent::KeyPress)
        return {};
    // Checked before the pending accent, so a second dead key replaces the first, which then
    // leaves no character.
    if (const DeadKey *dead = deadKey(event->key())) {
        *deadKeyState = quint32(dead->key);
        return {};
    }
    const QString text = event->text();
    // A state of 0 matches no entry of the table and so means that nothing is pending.
    const DeadKey *pending = deadKey(int(*deadKeyState));
    if (!pending)
        return text;
    *deadKeyState = 0;
    if (text == QLatin1String(" "))
        return QString(QChar(pending->spacing));
    if (text.size() == 1 && text[0].isLetter()) {
        // Normalization form C joins letter and mark where Unicode has one character for them: "e"
        // with U+0301 becomes U+00E9. "x" with U+0301 stays two long and falls through, giving the
        // accent followed by "x".
        const QString composed = (text + QChar(pending->combining)).normalized(QString::NormalizationForm_C);
        if (composed.size() == 1)
            return composed;
    }
    return QString(QChar(pending->spacing)) + text;
}

void TVXFillUncoveredRegion(QWidget *widget, const QRegion &region, const QColor &colour)
{
    QRegion uncovered = region;
    // Child geometry is in the widget's own coordinates, as region is, so the two subtract
    // directly. Child windows are skipped because their geometry is not relative to the widget.
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisible() &&
            (child->testAttribute(Qt::WA_OpaquePaintEvent) || child->autoFillBackground()))
            uncovered -= child->geometry();
    }
    if (uncovered.isEmpty())
        return;
    // A painter on a widget works only during its paint event, so call this from there.
    QPainter painter(widget);
    for (const QRect &r : uncovered)
        painter.fillRect(r, colour);
}

QFont tvx_unshapedFont(const QFont &font)
{
    static QFont base;
    static QFont unshaped;
    const auto strategy = QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping);
    // The strategy test matters on the first call: a default font can equal the still untouched
    // base while unshaped lacks the flag.
    if (font != base || unshaped.styleStrategy() != strategy) {
        base = font;
        unshaped = font;
        unshaped.setStyleStrategy(strategy);
    }
    return unshaped;
}

QFont tvx_monospacedNumbersSystemFontOfSize(qreal size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    // Qt 5 cannot ask a font for tabular figures; the fonts of the desktop have them, and a font whose digits
    // differ in width gives way to one whose digits do not.
    const QFontMetricsF metrics(font);
    const qreal one = metrics.horizontalAdvance(QLatin1Char('1'));
    for (char digit = '0'; digit <= '9'; ++digit) {
        // Comparing each digit with "1" is enough, since widths that all equal one width equal
        // each other. The point size set above survives the change of family.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), one)) {
            font.setFamily(QStringLiteral("DejaVu Sans"));
            break;
        }
    }
    return font;
}

QLabel *tvx_warningMark(QWidget *parent, const QString &toolTip)
{
    auto *label = new QLabel(parent);
    // The icon comes from the parent's style, so parent must not be null.
    label->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    label->setFixedSize(16, 16);
    label->setToolTip(toolTip);
    label->hide();
    return label;
}

QWidget *tvx_fieldWithMark(QWidget *field, QLabel *mark)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding to the row's layout makes the row the parent of field and mark, so they are deleted
    // with it.
    layout->addWidget(field);
    layout->addWidget(mark);
    return row;
}

QByteArray PNGRepresentation(const QImage &image)
{
    if (image.isNull())
        return {};
    // A 65 by 65 pixel image at ratio 2 is 32.5 points wide and is saved 32 by 32. An image 1
    // pixel wide at that ratio comes to 0, which makes a null bitmap and an empty answer.
    const QSizeF pointSize = QSizeF(image.size()) / image.devicePixelRatio();
    const QSize points(int(pointSize.width()), int(pointSize.height())); // truncated
    QImage bitmap(points, QImage::Format_ARGB32);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the bitmap is saved. Source mode copies colour
        // and alpha instead of blending them.
        QPainter painter(&bitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), points), image);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.save(&buffer, "PNG"))
        return {};
    return data;
}

std::unique_ptr<QWheelEvent> TVXCreateScrollWheelEvent(const QPointF &position, int horizontal, int vertical)
{
    // One wheel step is 120 units of angle (15 degrees).
    const QPoint angle(horizontal * QWheelEvent::DefaultDeltasPerStep, vertical * QWheelEvent::DefaultDeltasPerStep);
    // The position serves as both local and global position. The pixel delta is null, so only the
    // angle carries the movement: steps of 1 and -2 give (120, -240).
    return std::make_unique<QWheelEvent>(position, position, QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                         false);
}

QUndoStack *tvx_undoStack(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    const QString name = QStringLiteral("tvx_undoStack");
    // Only direct children count, so a dialog below this window keeps a stack of its own.
    if (auto *stack = window->findChild<QUndoStack *>(name, Qt::FindDirectChildrenOnly))
        return stack;
    auto *stack = new QUndoStack(window);
    stack->setObjectName(name);
    QAction *undo = stack->createUndoAction(window, QCoreApplication::translate("TVXViewExtensions", "Undo"));
    QAction *redo = stack->createRedoAction(window, QCoreApplication::translate("TVXViewExtensions", "Redo"));
    undo->setObjectName(QStringLiteral("tvx_undoAction"));
    redo->setObjectName(QStringLiteral("tvx_redoAction"));
    undo->setShortcut(QKeySequence::Undo);
    redo->setShortcut(QKeySequence::Redo);
    for (QAction *action : {undo, redo}) {
        action->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only once its action is added to a widget; the window also owns both
        // actions.
        window->addAction(action);
    }
    return stack;
}

QSize TVXLeastSize(const QWidget *view)
{
    const QSize minimum = view->minimumSize();
    const QSize hint = view->minimumSizeHint();
    const QSize least(minimum.width() > 0 ? minimum.width() : hint.width(),
                      minimum.height() > 0 ? minimum.height() : hint.height());
    // The maximum wins over the minimum: minimum (0, 30), hint (80, 20) and maximum width 60 give
    // (60, 30). The last step turns the -1 of an invalid hint into 0.
    return least.boundedTo(view->maximumSize()).expandedTo(QSize(0, 0));
}
