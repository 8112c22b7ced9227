/*
 * Checks the toolkit's palette, its image tinting, greying and fading, the register of named theme
 * images, and the looks and geometry its style and split view give to widgets. The image functions
 * are fed a tiny picture with known opacities, so each expected pixel can be worked out by hand,
 * while the check box test renders a real widget and searches the result for the accent colour.
 * Registered images are shared by the whole process, so the tests that register them must hold
 * whether or not an earlier test already did.
 */
#include "TVXSplitView.h"
#include "TVXStyle.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <gtest/gtest.h>

namespace {

// Stops at the first pixel whose red, green and blue each lie less than 8 steps from the accent,
// which leaves room for blending at smooth edges. The accent is about (250, 156, 43), so (245,
// 150, 40) matches, while the label grey (204, 204, 204) already fails on red, 46 steps away.
// Opacity is ignored, and an empty image gives false.
bool hasAccentPixel(const QImage &image)
{
    const QColor accent = tvx_selectedControlColor();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - accent.red()) < 8 && std::abs(c.green() - accent.green()) < 8 &&
                std::abs(c.blue() - accent.blue()) < 8)
                return true;
        }
    return false;
}

// A 4 × 4 image: an opaque red pixel, a half-transparent green one, the rest transparent.
QImage sample()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without the fill, the ones not set below would hold
    // random values and the opacity checks would be unreliable.
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    return image;
}

} // namespace

// The tolerance of 0.003 is a little over half an 8-bit step (1/510, about 0.002), so a component
// rounded to 8 bits still passes. Opacity is compared exactly, since 1.0 has no rounding.
TEST(ThemeTest, PaletteColoursAreOpaqueAndTheGivenGreys)
{
    const struct {
        QColor colour;
        qreal red, green, blue;
    } cases[] = {
        {tvx_selectedControlColor(), 0.98, 0.61, 0.17},         {tvx_windowBackgroundColor(), 0.3, 0.3, 0.3},
        {tvx_windowContentBackgroundColor(), 0.2, 0.2, 0.2},    {tvx_labelColor(), 0.8, 0.8, 0.8},
        {tvx_scrollerKnobSlotColor(), 0.25, 0.25, 0.25},        {tvx_functionKeyMouseOverColor(), 0.98, 0.8, 0.5},
        {tvx_callManagerMenuButtonTitleColor(), 0.9, 0.9, 0.9},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(c.colour.redF(), c.red, 0.003);
        EXPECT_NEAR(c.colour.greenF(), c.green, 0.003);
        EXPECT_NEAR(c.colour.blueF(), c.blue, 0.003);
        EXPECT_EQ(c.colour.alphaF(), 1.0);
    }
    const QList<QColor> rows = tvx_controlAlternatingRowBackgroundColors();
    // Must stop the test on a wrong size, because the next lines index the list.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NEAR(rows[0].redF(), 0.2, 0.003);
    EXPECT_NEAR(rows[1].redF(), 0.25, 0.003);
}

// Equal addresses mean both calls hand out the same list object rather than building a new one
// each time.
TEST(ThemeTest, ChatColoursAreOneListOfNine)
{
    const QList<QColor> &first = tvx_chatMessageColors();
    EXPECT_EQ(&first, &tvx_chatMessageColors());
    ASSERT_EQ(first.size(), 9);
    EXPECT_NEAR(first[0].redF(), 0.4, 0.003);
    EXPECT_EQ(first[1], QColor(247, 175, 51));
    EXPECT_EQ(first[8], QColor(129, 65, 99));
}

// A premultiplied image stores blue 255 at opacity 128 as 128 and divides it back on reading, so
// the half-transparent pixel gets a small tolerance; the opaque and the fully transparent pixel
// lose nothing and are compared exactly.
TEST(ThemeTest, TintKeepsEachPixelsOpacity)
{
    const QImage tinted = tvx_tintedImageWithColor(sample(), QColor(0, 0, 255)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor(0, 0, 255, 255));
    EXPECT_NEAR(tinted.pixelColor(1, 0).alpha(), 128, 1);
    EXPECT_NEAR(tinted.pixelColor(1, 0).blue(), 255, 2);
    EXPECT_EQ(tinted.pixelColor(2, 2).alpha(), 0);
}

TEST(ThemeTest, GreyAndFadedVariants)
{
    const QImage grey = tvx_grayscaleImage(sample());
    EXPECT_EQ(grey.size(), QSize(4, 4));
    EXPECT_FALSE(grey.hasAlphaChannel());
    // The opaque red pixel turns a grey that is not black; transparent ones black.
    const QColor red = grey.pixelColor(0, 0);
    EXPECT_EQ(red.red(), red.green());
    EXPECT_EQ(red.green(), red.blue());
    // Only rules out a nearly black result; how strongly red weighs in the grey is left open.
    EXPECT_GT(red.red(), 40);
    EXPECT_EQ(grey.pixelColor(3, 3), QColor(Qt::black));
    const QImage faded = tvx_imageWithAlphaValue(sample(), 0.5).convertToFormat(QImage::Format_ARGB32);
    // Half of 255 is 127.5, so 127 and 128 are both accepted.
    EXPECT_NEAR(faded.pixelColor(0, 0).alpha(), 128, 1);
    EXPECT_EQ(faded.pixelColor(3, 3).alpha(), 0);
}

TEST(ThemeTest, RegistersTheFortyEightImagesOnce)
{
    TVXRegisterThemeImages();
    const QStringList names = TVXRegisteredThemeImageNames();
    ASSERT_EQ(names.size(), 48);
    EXPECT_EQ(names.first(), QStringLiteral("menu-icon-orange"));
    EXPECT_EQ(names.last(), QStringLiteral("blf_tail_chat_mo"));
    for (const QString &name : names)
        EXPECT_FALSE(TVXThemeImage(name).isNull()) << name.toStdString(); // every source ships

    // A QImage's cache key changes when its pixels are replaced or edited. The same key after a
    // second registration shows that the stored image was kept, not drawn again.
    const qint64 before = TVXThemeImage(QStringLiteral("qab_chat_mo")).cacheKey();
    TVXRegisterThemeImages();
    EXPECT_EQ(TVXRegisteredThemeImageNames().size(), 48);
    EXPECT_EQ(TVXThemeImage(QStringLiteral("qab_chat_mo")).cacheKey(), before);

    // "qab_chat_mo" is the white tint of "qab_chat".
    EXPECT_EQ(TVXThemeImage(QStringLiteral("qab_chat_mo")),
              tvx_tintedImageWithColor(TVXThemeImage(QStringLiteral("qab_chat")), Qt::white));
    EXPECT_TRUE(TVXThemeImageIsTemplate(QStringLiteral("menu-icon-offline")));
    EXPECT_FALSE(TVXThemeImageIsTemplate(QStringLiteral("menu-icon-orange")));
    // Away and do-not-disturb start from the same bubble; only their badges differ.
    EXPECT_NE(TVXThemeImage(QStringLiteral("icon_bubble_away")), TVXThemeImage(QStringLiteral("icon_bubble_dnd")));
    // The size in points is the size in pixels divided by the ratio: on a screen at twice the
    // scale, 18 × 72 pixels still give 9 × 36.
    const QImage tail = TVXThemeImage(QStringLiteral("blf_tail_chat"));
    EXPECT_EQ(QSizeF(tail.size()) / tail.devicePixelRatio(), QSizeF(9, 36));
}

// Shipped, tinted, badged and drawn images: as many pixels as the screen shows for their size in points, no more.
// (Also run with the screen at twice the scale: ui_tests_scaled.)
TEST(ThemeTest, ImagesAreDrawnAtTheScreensRatio)
{
    TVXRegisterThemeImages();
    const qreal ratio = qApp->devicePixelRatio();
    const struct {
        const char *name;
        QSizeF points;
    } cases[] = {
        {"blf_tail_chat", {9, 36}}, {"qab_chat", {}}, {"qab_chat_mo", {}}, {"icon_bubble_away", {}}, {"menu-icon-offline", {}}};
    for (const auto &c : cases) {
        const QImage image = TVXThemeImage(QString::fromLatin1(c.name));
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.devicePixelRatio(), ratio) << c.name;
        // Entries left as {} hold an invalid QSizeF, which counts as empty, so only their ratio is
        // checked.
        if (!c.points.isEmpty())
            EXPECT_EQ(QSizeF(image.size()) / ratio, c.points) << c.name;
    }
    // A tint keeps the size in points of its source.
    EXPECT_EQ(TVXThemeImage(QStringLiteral("qab_chat_mo")).size(), TVXThemeImage(QStringLiteral("qab_chat")).size());
}

// The arguments of checkBoxImageName are small, on and pressed, in that order, as the loop at the
// end shows; checkBoxTitleColor takes enabled, then on.
TEST(ThemeTest, CheckBoxAndButtonLooksByState)
{
    // The spelling of the ending is part of the image's name. The loop below looks images up by
    // these names, so a name changed here and in the style must change in the registered image
    // too.
    EXPECT_EQ(TVXStyle::checkBoxImageName(false, false, true), QStringLiteral("checkbox_regular_off_hightlighted"));
    EXPECT_EQ(TVXStyle::checkBoxImageName(true, true, false), QStringLiteral("checkbox_small_on"));
    EXPECT_EQ(TVXStyle::radioButtonImageName(false, true), QStringLiteral("radiobutton_off_highlighted"));
    const QColor disabledOn = TVXStyle::checkBoxTitleColor(false, true);
    EXPECT_NEAR(disabledOn.alphaF(), 0.33, 0.01);
    EXPECT_EQ(TVXStyle::checkBoxTitleColor(true, false), tvx_labelColor());
    EXPECT_EQ(TVXStyle::checkBoxTitleColor(false, false), tvx_disabledLabelColor());
    EXPECT_NEAR(TVXStyle::buttonColor(true, true).redF(), 0.28, 0.003);
    EXPECT_NEAR(TVXStyle::buttonColor(false, false).redF(), 0.56, 0.003);
    EXPECT_EQ(TVXStyle::popUpButtonTitle(QStringLiteral("Desk")), QStringLiteral("Desk \u25BE"));
    for (const bool small : {false, true})
        for (const bool on : {false, true})
            for (const bool pressed : {false, true})
                EXPECT_FALSE(TVXThemeImage(TVXStyle::checkBoxImageName(small, on, pressed)).isNull());
}

// The style is declared before the box because setStyle does not take ownership: the box is
// destroyed first and never outlives its style. Setting a style on a single widget does not bring
// its palette along, so that is set separately. The unchecked grab comes first to prove that
// neither the frame nor the title contains the accent, so the later match must come from the check
// mark.
TEST(ThemeTest, CheckedBoxDrawsTheAccentAndAnUncheckedOneDoesNot)
{
    TVXStyle style;
    QCheckBox box(QStringLiteral("Auto login"));
    box.setStyle(&style);
    box.setPalette(style.standardPalette());
    box.resize(box.sizeHint());
    box.setChecked(false);
    EXPECT_FALSE(hasAccentPixel(box.grab().toImage()));
    box.setChecked(true);
    EXPECT_TRUE(hasAccentPixel(box.grab().toImage()));
}

TEST(ThemeTest, ScrollBarHasNoArrowsAndAProportionalKnob)
{
    TVXStyle style;
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, 14, 400);
    bar.orientation = Qt::Vertical;
    bar.minimum = 0;
    bar.maximum = 300;
    bar.pageStep = 100;
    bar.sliderPosition = 300;
    EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarAddLine).isEmpty());
    // With no arrows, the knob has all 400 pixels to move in. Its length is 400 × 100 / (300 +
    // 100) = 100, and at the maximum its top is at 300, so QRect's inclusive bottom is 300 + 100 −
    // 1 = 399.
    const QRect knob = style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider);
    EXPECT_EQ(knob.height(), 100); // a quarter of the content is visible
    EXPECT_EQ(knob.bottom(), 399); // scrolled to the end
    // With minimum and maximum equal there is nothing to scroll, so no knob is expected, even
    // though sliderPosition still holds 300.
    bar.maximum = 0;
    EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider).isEmpty());
}

TEST(ThemeTest, SplitViewDividerIsEightPoints)
{
    TVXSplitView split(Qt::Horizontal);
    EXPECT_EQ(split.dividerThickness(), 8);
    // isVertical describes the divider, orientation the row of panes: panes side by side
    // (Qt::Horizontal) have an upright divider, so setVertical(false) stacks them.
    EXPECT_TRUE(split.isVertical());
    split.setVertical(false);
    EXPECT_EQ(split.orientation(), Qt::Vertical);
}
