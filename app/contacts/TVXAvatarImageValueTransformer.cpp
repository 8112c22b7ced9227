/*
 * Makes round contact pictures through tvx_circularImage and falls back to a placeholder image
 * that the constructor loads once.
 */
#include "TVXAvatarImageValueTransformer.h"

#include "ContactsImages.h"
#include "TVXTheme.h"

#include <QGuiApplication>

TVXAvatarImageValueTransformer::TVXAvatarImageValueTransformer(int size, const QString &placeholderImageName)
    : m_size(size), m_placeholder(contactsImage(placeholderImageName))
{
}

QImage TVXAvatarImageValueTransformer::transformedValue(const QImage &image) const
{
    return transformedValue(image, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QImage TVXAvatarImageValueTransformer::transformedValue(const QImage &image, qreal devicePixelRatio) const
{
    // The placeholder is returned as it was set: it is neither cut to a circle nor scaled to
    // m_size or the ratio.
    return image.isNull() ? m_placeholder : circularImage(image, m_size, devicePixelRatio);
}

QImage TVXAvatarImageValueTransformer::circularImage(const QImage &image, int size, qreal devicePixelRatio)
{
    return tvx_circularImage(image, size, devicePixelRatio);
}
