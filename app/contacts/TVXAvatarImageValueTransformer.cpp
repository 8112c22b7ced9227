#include "TVXAvatarImageValueTransformer.h"

#include "ContactsImages.h"

#include <QPainter>
#include <QPainterPath>

TVXAvatarImageValueTransformer::TVXAvatarImageValueTransformer(int size, const QString &placeholderImageName)
    : m_size(size), m_placeholder(contactsImage(placeholderImageName))
{
}

QImage TVXAvatarImageValueTransformer::transformedValue(const QImage &image) const
{
    return image.isNull() ? m_placeholder : circularImage(image, m_size);
}

QImage TVXAvatarImageValueTransformer::circularImage(const QImage &image, int size)
{
    if (image.isNull() || size <= 0)
        return QImage();
    const int w = image.width(), h = image.height();
    const int s = std::min(w, h);
    const QRectF source((w - s) * 0.5, (h - s) * 0.5, s, s);
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size, size));
    painter.setClipPath(circle);
    painter.drawImage(QRectF(0, 0, size, size), image, source);
    return out;
}
