#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

// The application's dark theme: one palette of colours, image variants (grey, tinted, faded) and the registry of
// the derived theme images, looked up by name like shipped images.
//
// Main thread only: the chat colour list and the image registry are made without locking.

// The palette. Each call makes a new, opaque colour.
QColor tvx_selectedControlColor();
QColor tvx_windowBackgroundColor();
QColor tvx_windowContentBackgroundColor();
QColor tvx_windowContentFrameColor();
QColor tvx_windowTitleColor();
QColor tvx_windowInactiveTitleColor();
QColor tvx_titleBarSeparatorTopColor();
QColor tvx_titleBarSeparatorBottomColor();
QColor tvx_labelColor();
QColor tvx_disabledLabelColor();
QColor tvx_lightBackgroundLabelColor();
QColor tvx_lightBackgroundSecondaryLabelColor();
QColor tvx_callManagerTitleBackgroundColor();
QColor tvx_callManagerTitleBorderColor();
QColor tvx_callManagerMenuButtonTitleColor();
QColor tvx_toolTipGrayBackgroundColor();
QColor tvx_tableHeaderViewBackgroundColor();
QColor tvx_scrollerKnobSlotColor();
QColor tvx_functionKeyMouseOverColor();
// A grey of the theme (0 black … 1 white), at an alpha.
QColor tvx_grayColor(qreal white, qreal alpha = 1.0);

// The two colours every table with alternating rows uses (grey 0.2, then 0.25).
QList<QColor> tvx_controlAlternatingRowBackgroundColors();
// Nine colours that tell chat participants apart; made once, the same list on every call.
const QList<QColor> &tvx_chatMessageColors();

// A grey copy of image without transparency, of the same size.
QImage tvx_grayscaleImage(const QImage &image);
// image's shape filled with colour; each pixel keeps its own opacity.
QImage tvx_tintedImageWithColor(const QImage &image, const QColor &colour);
// image drawn at opacity alpha (0 … 1).
QImage tvx_imageWithAlphaValue(const QImage &image, qreal alpha);
// The largest centred square of image, scaled to size points and clipped to the circle inscribed in it, on a
// transparent square of size × devicePixelRatio pixels (the ratio set on it); a null image for a null image.
QImage tvx_circularImage(const QImage &image, qreal size, qreal devicePixelRatio = 1.0);

// Registers the 48 derived theme images under their names, each drawn from the shipped sources when it is first
// asked for. Call once on the main thread before any window is made; later calls change nothing.
void TVXRegisterThemeImages();
// The names registered by TVXRegisterThemeImages(), in the order they were made (empty before the first call).
QStringList TVXRegisteredThemeImageNames();
// A registered theme image, else a shipped image of that name; a null image when neither exists. Drawn at the
// screens' device pixel ratio (the highest of them), and drawn again when asked for after that ratio changed.
QImage TVXThemeImage(const QString &name);
QPixmap TVXThemePixmap(const QString &name);
QIcon TVXThemeIcon(const QString &name);
// The image as a glyph drawn in the theme's label colour (its alpha kept), and in the disabled label colour for
// the disabled state: for monochrome toolbar images on the dark theme.
QIcon TVXThemeGlyphIcon(const QString &name);
// Whether the image of that name is a template (drawn in the colour of its surroundings, like a menu-bar icon).
bool TVXThemeImageIsTemplate(const QString &name);

// Gives the application the theme: the palette above and the themed style (TVXStyle).
void TVXApplyTheme();
