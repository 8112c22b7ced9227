#pragma once

#include <QImage>
#include <QString>

// Pictures of people as circles cut from the middle of the source (the shorter side's square), scaled to a fixed
// edge in points on a transparent square; the placeholder when there is no picture. Three members: 32 points with
// "blf_dummy_portrait_32x32" (suggestions, notifications), 42 with "portrait_default" (contact detail, the quick
// access bar's status), 54 with "call_egg_dummy_avatar" (call tiles). A circle is made at the device pixel ratio of
// the screen it is for (size × ratio pixels), the application's highest when none is given.
//
// Main thread (the placeholders are theme images).
class TVXAvatarImageValueTransformer {
public:
    TVXAvatarImageValueTransformer() : TVXAvatarImageValueTransformer(32, QStringLiteral("blf_dummy_portrait_32x32")) {}
    TVXAvatarImageValueTransformer(int size, const QString &placeholderImageName);
    virtual ~TVXAvatarImageValueTransformer() = default;

    int size() const { return m_size; }
    void setSize(int size) { m_size = size; }
    const QImage &placeholderImage() const { return m_placeholder; }
    void setPlaceholderImage(const QImage &image) { m_placeholder = image; }

    QImage transformedValue(const QImage &image) const;
    QImage transformedValue(const QImage &image, qreal devicePixelRatio) const;
    // The circle alone, size points across at devicePixelRatio.
    static QImage circularImage(const QImage &image, int size, qreal devicePixelRatio = 1.0);

private:
    int m_size;
    QImage m_placeholder;
};

class TVXAvatarImage54ValueTransformer : public TVXAvatarImageValueTransformer {
public:
    TVXAvatarImage54ValueTransformer() : TVXAvatarImageValueTransformer(54, QStringLiteral("call_egg_dummy_avatar")) {}
};

class TVXAvatarImage42ValueTransformer : public TVXAvatarImageValueTransformer {
public:
    TVXAvatarImage42ValueTransformer() : TVXAvatarImageValueTransformer(42, QStringLiteral("portrait_default")) {}
};
