// The tab and menu buttons of the call window: backgrounds by state and pointer, title or icon, the menu row's
// parts where the rules put them.
#include "CallWindowDrawing.h"
#include "TVXCallManagerButtons.h"
#include "TVXTheme.h"

#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void hover(QWidget *widget, bool over)
{
    if (over) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

} // namespace

TEST(TVXCallManagerTabButton, BackgroundAndContentByStateAndPointer)
{
    TVXRegisterThemeImages();
    TVXCallManagerTabButton button;
    button.setText(QStringLiteral("Redirect"));
    button.setIcon(QIcon(QPixmap::fromImage(callWindowImage(QStringLiteral("callm_button_accept")))));
    button.resize(button.sizeHint());
    EXPECT_EQ(button.sizeHint(), QSize(74, 46));
    const struct {
        bool enabled;
        bool on;
        bool over;
        QImage background;
        bool title;
    } cases[] = {
        {true, false, false, button.normalBackgroundImage(), false},
        {true, true, false, button.selectedBackgroundImage(), false},
        // Hovered, also while on: the hover background and the title.
        {true, true, true, button.mouseOverBackgroundImage(), true},
        {true, false, true, button.mouseOverBackgroundImage(), true},
        // Disabled, also while hovered: the inactive background only.
        {false, false, true, button.inactiveBackgroundImage(), false},
        {false, true, false, button.inactiveBackgroundImage(), false},
    };
    for (const auto &c : cases) {
        button.setEnabled(c.enabled);
        button.setChecked(c.on);
        hover(&button, c.over);
        EXPECT_EQ(button.backgroundImage(), c.background) << c.enabled << c.on << c.over;
        EXPECT_EQ(button.showsTitle(), c.title) << c.enabled << c.on << c.over;
    }
    // A disabled button draws nothing on its background: no icon in the middle.
    button.setEnabled(false);
    hover(&button, false);
    const QImage disabled = render(&button);
    button.setEnabled(true);
    button.setChecked(false);
    const QImage enabled = render(&button);
    const QPoint middle = button.imageRect().center();
    EXPECT_NE(enabled.pixel(middle), disabled.pixel(middle));
    // Centred, one point up.
    EXPECT_EQ(button.imageRect().top(), (46 - button.iconSize().height()) / 2 - 1);
}

TEST(TVXCallManagerMenuButton, PartsWhereTheRulesPutThemAndImagesReloaded)
{
    TVXRegisterThemeImages();
    TVXCallManagerMenuButton button;
    button.setText(QStringLiteral("Record Call"));
    button.setAlternateTitle(QStringLiteral("Stop Recording"));
    button.resize(220, TVXCallManagerMenuButton::Height);
    EXPECT_EQ(button.height(), 36);
    EXPECT_EQ(TVXCallManagerMenuButton::titleRect(button.rect()), QRect(50, 0, 170, 36));
    EXPECT_EQ(TVXCallManagerMenuButton::imageRect(), QRect(12, 10, 16, 16));
    EXPECT_TRUE(button.font().bold());

    QImage image = render(&button);
    // The divider is the border image, one point wide at x 40, from y 6 to 30 (symmetric when turned over).
    const QRgb divider = image.pixel(40, 18);
    const QRgb beside = image.pixel(44, 18);
    EXPECT_NE(divider, beside);
    EXPECT_EQ(image.pixel(40, 3), image.pixel(44, 3));
    const QRgb normalCentre = image.pixel(100, 3);
    hover(&button, true);
    image = render(&button);
    EXPECT_GT(qGray(image.pixel(100, 3)), qGray(normalCentre));

    // A cleared normal background brings all four images back at the next drawing.
    button.setNormalBackgroundImage(QImage());
    render(&button);
    EXPECT_FALSE(button.normalBackgroundImage().isNull());
    EXPECT_FALSE(button.mouseOverBackgroundBorderImage().isNull());
}
