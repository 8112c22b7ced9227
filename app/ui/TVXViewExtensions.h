#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QMenu;
class QRegion;
class QUndoStack;
class QWheelEvent;
class QWidget;

// Small additions many views use: pinning a view to another, opening a button's menu in code, the characters of a
// key with a pending dead key, a font with even-width digits, PNG data of an image, a two-wheel scroll event, the
// least size a layout gives a view.
//
// Main thread only, except TVXCreateScrollWheelEvent.

// Pins receiver to all four sides of other, inset by insets (top, left, bottom, right), through other's grid
// layout (made when other has none); several views pinned to one view lie on top of one another.
void constrainAllSidesToView(QWidget *receiver, QWidget *other, const QMargins &insets = {});
void constrainAllSidesToView(QWidget *receiver, QWidget *other, int inset);

// Pops menu up at button's lower left corner moved by offset (right and down); answers where, in global
// coordinates. The one-argument form moves it 4 points down.
QPoint tvx_openMenu(QAbstractButton *button, QMenu *menu, const QPoint &offset);
QPoint tvx_openMenu(QAbstractButton *button, QMenu *menu);

// Logs at debug level what a person sees of menu under the name name() gives: "<name> shown." when it opens, and
// "<name> item <object name> highlighted." / "... chosen." for its items and those of its submenus.
void tvx_logMenuUse(QMenu *menu, std::function<QString()> name);

// The characters a key press gives when a dead key may be pending: a dead key answers the empty string and
// leaves its key in *deadKeyState; the next key answers the composed character (or the accent and the letter when
// they do not compose) and clears the state. Any event but a key press answers the empty string and leaves the
// state alone. Characters an input method has already composed pass through unchanged.
QString charactersWithDeadKeyState(const QKeyEvent *event, quint32 *deadKeyState);

// Fills the part of region (widget coordinates) that no shown child paints whole (a child that is opaque or fills
// its background) with colour: for containers that are opaque themselves, so each pixel is painted once.
void TVXFillUncoveredRegion(QWidget *widget, const QRegion &region, const QColor &colour);

// The least size a layout gives a view: its own minimum in each direction where it has one, else its minimum size
// hint, within its maximum.
QSize TVXLeastSize(const QWidget *view);

// font for a label's short text: text in a script that needs no shaping (Latin and the like) is laid out from
// its glyphs' advances and the font's kerning, without ligatures or contextual forms; other scripts are shaped as
// ever. Equal fonts give the one same font, so its glyphs are looked up once.
QFont tvx_unshapedFont(const QFont &font);

// The system font at size points, preferring one whose digits all have the same width.
QFont tvx_monospacedNumbersSystemFontOfSize(qreal size);

// A hidden warning mark (16 points) beside a form field that failed, with toolTip; and a row of field and mark.
QLabel *tvx_warningMark(QWidget *parent, const QString &toolTip = {});
QWidget *tvx_fieldWithMark(QWidget *field, QLabel *mark);

// The undo stack of widget's window, made on first use together with the window's Undo and Redo actions
// (the standard shortcuts, anywhere in the window but in a control with an undo of its own, such as a text field).
// Editable controls record their changes on it.
QUndoStack *tvx_undoStack(QWidget *widget);

// image as PNG data with an alpha channel, of the image's size in points; empty for a null image.
QByteArray PNGRepresentation(const QImage &image);

// A scroll event with two wheels: the vertical amount on the first, the horizontal on the second (in wheel
// steps), at position. Callable from any thread.
std::unique_ptr<QWheelEvent> TVXCreateScrollWheelEvent(const QPointF &position, int horizontal, int vertical);
