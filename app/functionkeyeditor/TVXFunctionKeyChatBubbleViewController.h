#pragma once

#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyView.h"

class QPainter;
class QRect;

// A function key beside a chat message: the key grid's tile in the chat style (the narrow busy-lamp tile with
// the chat tail images) whose avatar never turns into the grab-call picture. Also a stamp: one instance paints
// the key of any row of a painted transcript, so a transcript needs no tile per message.
//
// Main thread only.
class TVXFunctionKeyChatBubbleViewController : public TVXFunctionKeyCollectionViewItem {
    Q_OBJECT
public:
    explicit TVXFunctionKeyChatBubbleViewController(QWidget *parent = nullptr);
    ~TVXFunctionKeyChatBubbleViewController() override;

    // The key's avatar for display (grey while its user is unavailable or not to be disturbed); none without a key.
    QImage avatarImage() const override;

    // Paints key as this tile into rect (the view keeps the key until the next call).
    void paint(QPainter &painter, const QRect &rect, const YXIFunctionKeyRef &key);

protected:
    bool showsGrabCallImage() const override { return false; }
};
