#pragma once

#include "YXIFunctionKey.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>

class QPainter;

// One text label of the key-module display: its text and its place in the view.
struct TVXKM9Label {
    QString text;
    QRect frame;
};

// The labels of one KM9 module's display: a view 160 pixels wide and 384 high holding 18 labels stacked from the
// top in the order key 0, key 9, key 1, key 10, ..., key 8, key 17 (the module's two columns interleaved). The view
// is white; the labels are drawn black without anti-aliasing (the module shows one bit per pixel).
//
// Painted, not made of widgets: the program draws it for every module after every key change. Main thread.
class TVXKM9ViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int Width = 160;
    static constexpr int Height = 384;
    static constexpr int LabelCount = 18;

    explicit TVXKM9ViewController(QObject *parent = nullptr);

    // Sets label i to the name of key i of keys (up to 18), the empty text where keys has none.
    void setRepresentedObject(const YXIFunctionKeyList &keys);
    // The label of key index (0 to 17).
    const TVXKM9Label &lableForFunctionKeyAtIndex(int index) const;
    TVXKM9Label &lableForFunctionKeyAtIndex(int index);
    // The labels in the stack's order, top first.
    const std::array<TVXKM9Label, LabelCount> &stackView() const { return m_stack; }
    QFont font() const { return m_font; }

    // Draws the whole view at the painter's origin.
    void draw(QPainter &painter) const;
    // The view drawn into an 8-bit greyscale picture, Width x Height.
    QImage image() const;

private:
    std::array<TVXKM9Label, LabelCount> m_stack;
    QFont m_font;
};
