/*
 * Draws the key grid's tiles straight from model roles and turns mouse events on them into
 * requests. The static rectangle functions are shared by painting, hit testing and the rename
 * editor, so a drawn part and the area that reacts to it stay together. Painting goes in layers: a
 * cached background picture, the border, the face, the texts, the warning mark and last the
 * buttons. A row without a key gets just the dashed outline, and its events go to the base class.
 * The delegate keeps no state; its signals carry the row as the slot number.
 */
#include "FunctionKeysEditorTileDelegate.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyViewModel.h"
#include "FunctionKeysEditorGridRules.h"
#include "FunctionKeysEditorSlotModel.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>
#include <algorithm>

namespace Rules = FunctionKeysEditorGridRules;

namespace {

// Logical pixels. The name's width and the warning mark's place are computed from ButtonSize, so a
// larger button shortens the name line and moves the mark left.
constexpr int ButtonSize = 18;
constexpr int IconSize = 22;
constexpr qreal CornerRadius = 8;

// The kind icon of an other-kind tile; none for the kinds without one.
QString kindIconName(const QString &kind)
{
    // Built once, on the first call. Kinds are compared exactly, case included, and two kinds may
    // share an icon, as FORWARD and FORWARDNUMBER do.
    static const QList<QPair<QString, QString>> icons{
        {QStringLiteral("SIGNALNUMBER"), QStringLiteral("functionkey_icon_off_rufnummer")},
        {QStringLiteral("PARKANDORBIT"), QStringLiteral("functionkey_icon_off_park")},
        {QStringLiteral("MODULEACTIVATION"), QStringLiteral("functionkey_icon_off_module")},
        {QStringLiteral("GROUPLOGIN"), QStringLiteral("functionkey_icon_off_gruppen")},
        {QStringLiteral("FORWARD"), QStringLiteral("functionkey_icon_off_umleitung")},
        {QStringLiteral("FORWARDNUMBER"), QStringLiteral("functionkey_icon_off_umleitung")},
        {QStringLiteral("DONOTDISTURB"), QStringLiteral("functionkey_icon_off_ruhe")},
        {QStringLiteral("COMPLETIONOFCALLSTOBUSYSUBSCRIBER"), QStringLiteral("functionkey_icon_off_rueckruf")},
    };
    for (const auto &entry : icons)
        if (entry.first == kind)
            return entry.second;
    // An empty name makes paint() skip the theme lookup and fall back to the dot.
    return {};
}

// A tile's face drawn in vector form: the busy lamp's round face (its initials come on top), or the plain dot of a
// kind without an icon.
enum class VectorFace { none, busyLamp, dot };

// The tile's rounded background with its vector face, in a cell's coordinates, or the dashed outline of a free slot
// (fill invalid). Antialiased shapes are most of a tile's paint: each look is drawn once per device pixel ratio and
// kept as a picture.
QPixmap tileBackground(const QPainter *painter, const QColor &fill, VectorFace face)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The key must hold every argument that changes the picture, or one look would be served for
    // another. An opaque white busy-lamp tile at ratio 2 gets
    // "FunctionKeysEditorTile/4294967295/1/2"; a free slot has 0 in place of the colour.
    const QString key =
        QStringLiteral("FunctionKeysEditorTile/%1/%2/%3").arg(fill.isValid() ? fill.rgba() : 0).arg(int(face)).arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Rounded up so that a fractional ratio loses no edge pixels: 150 logical pixels at 1.25 are
    // 187.5, which needs 188. With the ratio set on the pixmap, the drawing below can stay in
    // logical coordinates.
    pixmap = QPixmap(qCeil(Rules::TileWidth * ratio), qCeil(Rules::TileHeight * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content; the corners outside the rounded shape must be
    // transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 so that the 2 wide outline, which reaches 1 beyond its path, is not cut off at
    // the pixmap's edge. paint() uses the same inset, which makes the face land in the same place
    // in both.
    const QRectF tile = QRectF(0, 0, Rules::TileWidth, Rules::TileHeight).adjusted(1, 1, -1, -1);
    if (!fill.isValid()) {
        QPen pen(tvx_grayColor(1.0, 0.15), 2, Qt::CustomDashLine);
        // Dashes are measured in pen widths: 3 at a width of 2 is nominally 6 pixels of line and 6
        // of gap.
        pen.setDashPattern({3, 3});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tile, CornerRadius, CornerRadius);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(tile, CornerRadius, CornerRadius);
        const QRectF faceRect = FunctionKeysEditorTileDelegate::faceRect(tile);
        if (face == VectorFace::busyLamp) {
            p.setBrush(QColor(0x4f, 0x8f, 0xb0));
            p.drawEllipse(faceRect);
        } else if (face == VectorFace::dot) {
            p.setPen(QPen(tvx_grayColor(0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            // 5 off each side of the 22 wide face leaves a ring 12 across.
            p.drawEllipse(faceRect.adjusted(5, 5, -5, -5));
        }
    }
    // The painter must let go of the pixmap before the cache and the caller share it.
    p.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

// Walks the name word by word and stops at two letters or at the end. "- Anna B. Cole" gives "AB":
// the dash has no letter and uses up neither place, and Cole is not reached. A name without a
// letter or digit gives an empty string.
QString FunctionKeysEditorTileDelegate::initials(const QString &name)
{
    // Words are separated by runs of ASCII white space.
    const auto separates = [](QChar c) {
        const char16_t u = c.unicode();
        // Besides the space this covers codes 9 to 13, tab through carriage return. A no-break
        // space does not separate words.
        return u == ' ' || (u >= '\t' && u <= '\r');
    };
    QString out;
    for (auto word = name.begin(); word != name.end() && out.size() < 2;) {
        // After trailing white space this is the end of the name; the searches below then find
        // nothing and the loop ends.
        word = std::find_if_not(word, name.end(), separates);
        const auto end = std::find_if(word, name.end(), separates);
        // A word's first letter or digit: brackets, quotes and other marks around it are no initials.
        const auto first = std::find_if(word, end, [](QChar c) { return c.isLetterOrNumber(); });
        if (first != end)
            out += first->toUpper();
        word = end;
    }
    return out;
}

QRect FunctionKeysEditorTileDelegate::tileRect(const QRect &cell)
{
    // The tile sits in the cell's top left corner; what the cell has beyond it is the gap to the
    // neighbours.
    return QRect(cell.topLeft(), QSize(Rules::TileWidth, Rules::TileHeight));
}

QRectF FunctionKeysEditorTileDelegate::faceRect(const QRectF &tile)
{
    // Expects the tile already inset by 1, so the face starts 8 from the cell's left edge.
    // nameRect() counts on that 8.
    return QRectF(tile.left() + 7, tile.center().y() - IconSize / 2.0, IconSize, IconSize);
}

QRect FunctionKeysEditorTileDelegate::nameRect(const QRect &cell)
{
    const QRect tile = tileRect(cell);
    // The name starts at 8 + 22 + 6 = 36 and is 84 narrower than the tile (36 on the left, 36 for
    // two buttons, 12 spare). It ends 5 pixels before the edit button.
    return QRect(tile.left() + 8 + IconSize + 6, tile.top() + 2, Rules::TileWidth - (8 + IconSize + 6) - 2 * ButtonSize - 12, 18);
}

QRect FunctionKeysEditorTileDelegate::deleteButtonRect(const QRect &cell)
{
    const QRect tile = tileRect(cell);
    // QRect::right() is the last pixel inside the rectangle, so 4 pixels stay free to the right of
    // the button.
    return QRect(tile.right() - 4 - ButtonSize, tile.center().y() - ButtonSize / 2, ButtonSize, ButtonSize);
}

QRect FunctionKeysEditorTileDelegate::editButtonRect(const QRect &cell)
{
    return deleteButtonRect(cell).translated(-ButtonSize - 2, 0);
}

QSize FunctionKeysEditorTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The same for every index: the pitch is the tile plus its gap, not the tile's own size.
    return {Rules::ColumnPitch, Rules::RowPitch};
}

void FunctionKeysEditorTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The painter is shared with the view's other cells, so each way out of this method must
    // restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPoint origin = tileRect(option.rect).topLeft();
    const QRectF tile = QRectF(tileRect(option.rect)).adjusted(1, 1, -1, -1);
    if (!index.data(FunctionKeysEditorSlotModel::OccupiedRole).toBool()) {
        // The invalid colour is what selects the dashed outline. A free slot shows neither hover
        // nor selection.
        painter->drawPixmap(origin, tileBackground(painter, QColor(), VectorFace::none));
        painter->restore();
        return;
    }
    const bool hover = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    const bool invalid = index.data(FunctionKeysEditorSlotModel::InvalidRole).toBool();
    const bool blf =
        index.data(FunctionKeysEditorSlotModel::TileTypeRole).toInt() == int(FunctionKeyViewModel::Type::blfOrQuickDial);

    // The face: the busy lamp's round initials, the kind's icon, or a plain dot.
    const QRectF face = faceRect(tile);
    const QString name = index.data(Qt::DisplayRole).toString();
    QImage image;
    if (!blf) {
        const QString icon = kindIconName(index.data(FunctionKeysEditorSlotModel::KindRole).toString());
        if (!icon.isEmpty())
            image = TVXThemeImage(icon);
    }
    // The dot also stands in when the theme yields no image for a listed kind, so a tile is not
    // left without a face.
    const VectorFace vectorFace = blf ? VectorFace::busyLamp : image.isNull() ? VectorFace::dot : VectorFace::none;
    painter->drawPixmap(origin, tileBackground(painter, hover ? tvx_functionKeyMouseOverColor() : QColor(Qt::white), vectorFace));
    // The red border wins over the selection border; an invalid tile that is selected still shows
    // its selection through the buttons.
    if (selected || invalid) {
        painter->setPen(QPen(invalid ? QColor(0xd0, 0x21, 0x21) : tvx_selectedControlColor(), invalid ? 2 : 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), CornerRadius, CornerRadius);
    }
    if (blf) {
        // Pixel sizes, not point sizes, keep the texts in proportion to a tile whose size is fixed
        // in pixels.
        QFont small = option.font;
        small.setPixelSize(9);
        small.setBold(true);
        painter->setFont(small);
        painter->setPen(Qt::white);
        painter->drawText(face, Qt::AlignCenter, initials(name));
    } else if (!image.isNull()) {
        painter->drawImage(face, image);
    }

    const QRect nameArea = nameRect(option.rect);
    QFont bold = option.font;
    bold.setPixelSize(12);
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(tvx_lightBackgroundLabelColor());
    const QString number = index.data(FunctionKeysEditorSlotModel::NumberRole).toString();
    // Without a number the name is centred over the tile's whole height; with one it keeps to the
    // upper line.
    const QRect nameLine =
        number.isEmpty() ? QRect(nameArea.left(), int(tile.top()), nameArea.width(), int(tile.height())) : nameArea;
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(name, Qt::ElideRight, nameLine.width()));
    if (!number.isEmpty()) {
        QFont regular = option.font;
        regular.setPixelSize(10);
        painter->setFont(regular);
        painter->setPen(tvx_lightBackgroundSecondaryLabelColor());
        // The name line covers pixels 2 to 19 of the tile, so the number starts at 20. The + 1 is
        // needed because QRect::bottom() is the last row inside.
        const QRect numberLine(nameArea.left(), nameArea.bottom() + 1, nameArea.width(), 13);
        painter->drawText(numberLine, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(regular).elidedText(number, Qt::ElideRight, numberLine.width()));
    }

    if (invalid) {
        // Ends 6 pixels to the left of the edit button, so mark and buttons can be seen together.
        const QRectF mark(tile.right() - 2 * ButtonSize - 26, tile.center().y() - 7, 14, 14);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xd0, 0x21, 0x21));
        painter->drawEllipse(mark);
        painter->setPen(Qt::white);
        painter->setFont(bold);
        painter->drawText(mark, Qt::AlignCenter, QStringLiteral("!"));
    }

    // Drawn in the rectangles that editorEvent() tests for clicks.
    if (hover || selected) {
        const QColor ink = tvx_grayColor(0.35);
        painter->setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // Edit: a pencil; delete: a cross.
        const QRectF edit = QRectF(editButtonRect(option.rect)).adjusted(4, 4, -4, -4);
        painter->drawLine(edit.bottomLeft(), edit.topRight());
        painter->drawLine(edit.bottomLeft(), edit.bottomLeft() + QPointF(4, 0));
        const QRectF cross = QRectF(deleteButtonRect(option.rect)).adjusted(5, 5, -5, -5);
        painter->drawLine(cross.topLeft(), cross.bottomRight());
        painter->drawLine(cross.topRight(), cross.bottomLeft());
    }
    painter->restore();
}

bool FunctionKeysEditorTileDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index)
{
    if (!index.data(FunctionKeysEditorSlotModel::OccupiedRole).toBool())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // Returning true tells the view that the event is used up, so a double click opens the key's
    // editor and not the inline rename.
    if (event->type() == QEvent::MouseButtonDblClick) {
        emit editRequested(index.row());
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // Positions and option.rect are both in viewport coordinates and can be compared directly.
        // Other mouse buttons fall through to the base class.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && editButtonRect(option.rect).contains(mouse->pos())) {
            emit editRequested(index.row());
            return true;
        }
        if (mouse->button() == Qt::LeftButton && deleteButtonRect(option.rect).contains(mouse->pos())) {
            emit deleteRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *FunctionKeysEditorTileDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Only creation, filling and placing are overridden: the base class writes the text back
    // through QLineEdit's user property, and the view disposes of the editor.
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setMaxLength(FunctionKeyEditorConstants::MaxNameLength);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    editor->setPalette(palette);
    // An opaque background hides the painted name beneath the editor.
    editor->setAutoFillBackground(true);
    return editor;
}

void FunctionKeysEditorTileDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setText(index.data(Qt::EditRole).toString());
        // With everything selected, typing replaces the old name at once.
        line->selectAll();
    }
}

void FunctionKeysEditorTileDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                          const QModelIndex &) const
{
    // Covers just the name line, which leaves the face and the buttons visible while renaming.
    editor->setGeometry(nameRect(option.rect));
}
