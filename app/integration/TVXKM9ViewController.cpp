/*
 * Keeps 18 text labels for a two-column key module and paints them as one black-on-white picture.
 * The constructor fixes the font and frames, setRepresentedObject fills in the texts, and draw
 * reads both, with image as a wrapper that supplies its own canvas. Key indexes and stack
 * positions differ, so key access goes through lableForFunctionKeyAtIndex, while painting walks
 * the stack directly.
 */
#include "TVXKM9ViewController.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int LabelFontPixels = 15;
constexpr int LabelMargin = 4;

} // namespace

TVXKM9ViewController::TVXKM9ViewController(QObject *parent) : QObject(parent)
{
    m_font.setPixelSize(LabelFontPixels);
    m_font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    m_font.setHintingPreference(QFont::PreferFullHinting);
    for (int i = 0; i < LabelCount; ++i) {
        // Multiplying before dividing spreads the remainder of 384 / 18: the tops run 0, 21, 42,
        // 64, so heights are 21, 21, 22 and neighbours meet without gaps.
        const int top = i * Height / LabelCount;
        const int bottom = (i + 1) * Height / LabelCount;
        m_stack[i].frame = QRect(LabelMargin, top, Width - 2 * LabelMargin, bottom - top);
    }
}

void TVXKM9ViewController::setRepresentedObject(const YXIFunctionKeyList &keys)
{
    // Runs over all labels, not just the keys given, so that a shorter list or a null key clears
    // the name left from before.
    for (int i = 0; i < LabelCount; ++i)
        lableForFunctionKeyAtIndex(i).text = i < keys.size() && keys.at(i) ? keys.at(i)->name() : QString();
}

const TVXKM9Label &TVXKM9ViewController::lableForFunctionKeyAtIndex(int index) const
{
    // Keys 0 to 8 take the even places and 9 to 17 the odd ones: key 8 gives 16, key 9 gives 18 -
    // 17 = 1, key 17 gives 17. The index is not range-checked.
    return m_stack[index < 9 ? 2 * index : 2 * index - 17];
}

TVXKM9Label &TVXKM9ViewController::lableForFunctionKeyAtIndex(int index)
{
    return m_stack[index < 9 ? 2 * index : 2 * index - 17];
}

void TVXKM9ViewController::draw(QPainter &painter) const
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform, false);
    painter.fillRect(QRect(0, 0, Width, Height), Qt::white);
    painter.setFont(m_font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(m_font);
    for (const TVXKM9Label &label : m_stack) {
        if (label.text.isEmpty())
            continue;
        painter.drawText(label.frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(label.text, Qt::ElideRight, label.frame.width()));
    }
    painter.restore();
}

QImage TVXKM9ViewController::image() const
{
    // The new image's pixels are uninitialised; draw's white fill covers the full area first.
    QImage image(Width, Height, QImage::Format_Grayscale8);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    return image;
}
