// The chat's function-key tile on real widgets (offscreen).
#include "TVXFunctionKeyChatBubbleViewController.h"
#include "TVXFunctionKeyView.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Checks that a single bubble controller can paint many keys in turn and that hovering it leaves a
// ringing key's avatar in place. Both tests build keys that already flash and carry a plain
// coloured avatar, so a changed picture shows as an image difference. One test puts the bubble
// beside a panel tile under the same hover; the other paints keys into images and compares the
// pixels.
YXIFunctionKeyRef ringingLamp(const QString &id, const QColor &avatarColour)
{
    const YXIFunctionKeyRef key = YXIFunctionKey::make();
    key->fill({{YXPFunctionKeyKeyID, id},
               {YXPFunctionKeyKeyName, "Jonas " + id},
               {YXPFunctionKeyKeyType, YXPFunctionKeyTypeBusyLampField},
               {YXPFunctionKeyKeyState, YXPFunctionKeyStateFlashy}});
    QImage avatar(28, 28, QImage::Format_ARGB32);
    avatar.fill(avatarColour);
    key->setImage(avatar);
    return key;
}

void hover(QWidget *view)
{
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view, &enter);
}

QImage stamp(TVXFunctionKeyChatBubbleViewController &bubble, const YXIFunctionKeyRef &key)
{
    const QSize size = bubble.view()->sizeHint();
    QImage image(size, QImage::Format_ARGB32);
    // A fresh QImage has undefined content, so without the white ground two stamps of the same key
    // could differ.
    image.fill(Qt::white);
    QPainter painter(&image);
    bubble.paint(painter, QRect(QPoint(), size), key);
    painter.end();
    return image;
}

} // namespace

TEST(FunctionKeyChatBubbleTest, ChatStyleAndNeverTheGrabCallPicture)
{
    TVXFunctionKeyChatBubbleViewController bubble;
    EXPECT_TRUE(bubble.avatarImage().isNull()) << "no key, no picture";
    ASSERT_TRUE(bubble.view());
    EXPECT_EQ(bubble.view()->style(), TVXFunctionKeyView::ChatBubbleStyle);
    EXPECT_EQ(bubble.view()->sizeHint(), QSize(57, 36));

    const YXIFunctionKeyRef key = ringingLamp("fk1", Qt::blue);
    TVXFunctionKeyCollectionViewItem panelTile;
    panelTile.setRepresentedObject(key);
    bubble.setRepresentedObject(key);
    // The panel tile is the control: it proves that this hover does swap the picture where a swap
    // is wanted.
    hover(panelTile.view());
    hover(bubble.view());
    ASSERT_TRUE(panelTile.view()->isMouseOver());
    ASSERT_TRUE(bubble.view()->isMouseOver());
    EXPECT_NE(panelTile.avatarImage(), key->avatarImageForDisplay()) << "the panel's tile offers to grab the call";
    EXPECT_EQ(bubble.avatarImage(), key->avatarImageForDisplay());
    EXPECT_FALSE(bubble.view()->tileContent().ringing) << "the painted tile never swaps in the grab picture";
}

TEST(FunctionKeyChatBubbleTest, OneInstancePaintsEveryRow)
{
    TVXFunctionKeyChatBubbleViewController bubble;
    const YXIFunctionKeyRef first = ringingLamp("fk1", Qt::blue);
    const YXIFunctionKeyRef second = ringingLamp("fk2", Qt::red);
    const QImage a = stamp(bubble, first);
    const QImage b = stamp(bubble, second);
    // Painting the first key again after the second shows that nothing of the second stays behind
    // in the shared instance.
    const QImage again = stamp(bubble, first);
    EXPECT_NE(a, b) << "each row shows its own key";
    EXPECT_EQ(a, again);
    QImage blank(a.size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    EXPECT_NE(a, blank);
}
