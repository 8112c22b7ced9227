/*
 * Dresses the key grid's tile for chat use and lends it out as a stamp: paint() puts a key into
 * the one view, fits the view to the target and renders it through the caller's painter. The
 * view's key and size carry over from one call to the next.
 */
#include "TVXFunctionKeyChatBubbleViewController.h"

#include "TVXFunctionKeyView.h"

#include <QPainter>
#include <QRect>

TVXFunctionKeyChatBubbleViewController::TVXFunctionKeyChatBubbleViewController(QWidget *parent)
    : TVXFunctionKeyCollectionViewItem(parent)
{
    if (TVXFunctionKeyView *keyView = view()) {
        keyView->setStyle(TVXFunctionKeyView::ChatBubbleStyle);
        keyView->resize(keyView->sizeHint());
    }
    // The base drew the tile before this class's choices were in place.
    update();
}

TVXFunctionKeyChatBubbleViewController::~TVXFunctionKeyChatBubbleViewController() = default;

QImage TVXFunctionKeyChatBubbleViewController::avatarImage() const
{
    const YXIFunctionKeyRef key = representedObject();
    return key ? key->avatarImageForDisplay() : QImage();
}

void TVXFunctionKeyChatBubbleViewController::paint(QPainter &painter, const QRect &rect, const YXIFunctionKeyRef &key)
{
    TVXFunctionKeyView *keyView = view();
    if (!keyView)
        return;
    if (representedObject() != key)
        setRepresentedObject(key);
    if (keyView->size() != rect.size())
        keyView->resize(rect.size());
    // The shift is undone afterwards; for a rect at (40, 300) the view's (0, 0) lands on that
    // point.
    painter.save();
    painter.translate(rect.topLeft());
    // DrawChildren alone leaves out the window background, so what the caller painted beneath
    // shows wherever the tile draws nothing.
    keyView->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}
