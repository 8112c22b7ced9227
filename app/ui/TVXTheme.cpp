/*
 * Supplies the theme's colours and, by name, its images. TVXRegisterThemeImages stores a maker
 * function for each derived image, and TVXThemeImage looks among the images already drawn, then
 * among the makers, and last among the SVG resources; the pixmap and icon functions build on it.
 * They share one registry, which keeps what was drawn at the current pixel ratio. Derived names
 * are found only once TVXRegisterThemeImages has run, and the registry has no lock, so its users
 * belong on one thread.
 */
#include "TVXTheme.h"

#include "TVXStyle.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <functional>
#include <optional>

// Outside any namespace, as Q_INIT_RESOURCE requires: the images are compiled into this static library.
static void initThemeResources()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// Images are drawn at the screens' device pixel ratio (the highest of them), sharp on every screen and no larger.
qreal imageScale()
{
    // Without an application object there are no screens to ask, and 1 is used.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QColor gray(qreal white)
{
    return QColor::fromRgbF(white, white, white);
}

QColor rgb(qreal red, qreal green, qreal blue)
{
    return QColor::fromRgbF(red, green, blue);
}

// Each derived image is drawn when it is first asked for: the first window shows a few of them.
struct Registry {
    QHash<QString, std::function<QImage()>> makers; // drawn on the first request
    QHash<QString, QImage> images;                  // drawn at scale
    QHash<QString, QImage> shipped;                 // the shipped sources drawn at scale
    qreal scale = 0;
    QStringList names; // registration order
    QSet<QString> templates;
    bool registered = false;
};

// The registry, its drawn images dropped when the device pixel ratio changed since they were drawn (a screen came,
// went or changed its scale): they are drawn again at the new ratio when next asked for.
Registry &registry()
{
    static Registry instance;
    // The scale starts at 0, so the first call sets it. All access goes through here, so no caller
    // sees images of an old ratio; makers, names and templates outlive the change.
    if (const qreal scale = imageScale(); !qFuzzyCompare(instance.scale, scale)) {
        instance.images.clear();
        instance.shipped.clear();
        instance.scale = scale;
    }
    return instance;
}

// The image of a shipped source, by name (an SVG among the resources); null when there is none.
QImage shippedImage(const QString &name)
{
    // This reference survives later registry() calls: they may empty the hash, but the registry is
    // one static object.
    QHash<QString, QImage> &cache = registry().shipped;
    const auto cached = cache.constFind(name);
    if (cached != cache.constEnd())
        return *cached;
    static std::once_flag once;
    std::call_once(once, initThemeResources);
    QImage image;
    const QString path = QStringLiteral(":/tolvanex/images/%1.svg").arg(name);
    if (QFile::exists(path)) {
        QSvgRenderer renderer(path);
        const qreal scale = registry().scale;
        const QSize size = renderer.defaultSize();
        // A source of 18 by 18 points at scale 2 becomes 36 by 36 pixels.
        image = QImage((QSizeF(size) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // Set only after painting: the renderer fills the painter's whole viewport, here still
        // counted in pixels. From now on the image measures in points again.
        image.setDevicePixelRatio(scale);
    }
    // A null image is kept as well, so a missing name is not searched for again at this scale.
    cache.insert(name, image);
    return image;
}

QSizeF pointSize(const QImage &image)
{
    return QSizeF(image.size()) / image.devicePixelRatio();
}

// A badge drawn onto a copy of a bubble, at x 1, y 4 (from the bottom), 11 × 9 points.
QImage badged(const QImage &bubble, const QImage &badge)
{
    // The bubble comes from the cache of shipped images, and several badges may share it, so it
    // must not be painted on itself.
    QImage copy = bubble.copy();
    copy.setDevicePixelRatio(bubble.devicePixelRatio());
    QPainter painter(&copy);
    const qreal height = pointSize(copy).height();
    // Counted from the bottom: on a bubble 18 points high the badge starts at 18 - 4 - 9 = 5 and
    // ends at 14.
    painter.drawImage(QRectF(1, height - 4 - 9, 11, 9), badge);
    return copy;
}

// The tail of a busy-lamp tile: a bar 4 points wide along the left edge with rounded right corners, and a
// triangle pointing right from it, its tip 11 points below the top.
QImage tail(const QColor &colour)
{
    QPainterPath outline;
    // Starts at -4 so that the rounded left corners fall outside the image and only the right
    // half, 4 points wide, is seen.
    outline.addRoundedRect(QRectF(-4, 0, 8, 36), 4, 4);
    QPainterPath triangle;
    // The base lies on the bar's right edge, from y 6 to 16, and the tip at x 9 touches the
    // image's right edge.
    triangle.moveTo(4, 16);
    triangle.lineTo(9, 11);
    triangle.lineTo(4, 6);
    triangle.closeSubpath();
    outline.addPath(triangle);
    outline.setFillRule(Qt::WindingFill);
    const qreal scale = registry().scale;
    QImage image((QSizeF(9, 36) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before painting here, unlike in shippedImage, because the outline is given in points.
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, colour);
    return image;
}

void add(const QString &name, std::function<QImage()> make)
{
    // Only keeps the function; nothing is drawn yet. A name added twice would have its maker
    // replaced but be listed twice.
    Registry &r = registry();
    r.makers.insert(name, std::move(make));
    r.names.append(name);
}

// A registered image, drawn now if it has not been; none when nothing is registered under name.
std::optional<QImage> registeredImage(const QString &name)
{
    Registry &r = registry();
    if (const auto drawn = r.images.constFind(name); drawn != r.images.constEnd())
        return *drawn;
    const auto maker = r.makers.constFind(name);
    if (maker == r.makers.constEnd())
        return std::nullopt;
    // The maker may call registry() and so empty the drawn images, which is why the result is
    // inserted only afterwards. It must not add makers, as the iterator into them is still in use.
    const QImage image = (*maker)();
    r.images.insert(name, image);
    return image;
}

} // namespace

// The colours are fixed fractions of full intensity, 0.98 being about 250 of 255. They use neither
// the registry nor the application, so they can be asked for before either exists.
QColor tvx_selectedControlColor()
{
    return rgb(0.98, 0.61, 0.17);
}
QColor tvx_windowBackgroundColor()
{
    return gray(0.3);
}
QColor tvx_windowContentBackgroundColor()
{
    return gray(0.2);
}
QColor tvx_windowContentFrameColor()
{
    return gray(0.6);
}
QColor tvx_windowTitleColor()
{
    return gray(0.7);
}
QColor tvx_windowInactiveTitleColor()
{
    return gray(0.4);
}
QColor tvx_titleBarSeparatorTopColor()
{
    return gray(0.2);
}
QColor tvx_titleBarSeparatorBottomColor()
{
    return gray(0.4);
}
QColor tvx_labelColor()
{
    return gray(0.8);
}
QColor tvx_disabledLabelColor()
{
    return gray(0.4);
}
QColor tvx_lightBackgroundLabelColor()
{
    return gray(0.2);
}
QColor tvx_lightBackgroundSecondaryLabelColor()
{
    return gray(0.4);
}
QColor tvx_callManagerTitleBackgroundColor()
{
    return gray(0.4);
}
QColor tvx_callManagerTitleBorderColor()
{
    return gray(0.5);
}
QColor tvx_callManagerMenuButtonTitleColor()
{
    return gray(0.9);
}
QColor tvx_toolTipGrayBackgroundColor()
{
    return gray(0.8);
}
QColor tvx_tableHeaderViewBackgroundColor()
{
    return gray(0.4);
}
QColor tvx_scrollerKnobSlotColor()
{
    return gray(0.25);
}
QColor tvx_functionKeyMouseOverColor()
{
    return rgb(0.98, 0.8, 0.5);
}

QColor tvx_grayColor(qreal white, qreal alpha)
{
    return QColor::fromRgbF(white, white, white, alpha);
}

QList<QColor> tvx_controlAlternatingRowBackgroundColors()
{
    return {gray(0.2), gray(0.25)};
}

const QList<QColor> &tvx_chatMessageColors()
{
    static const QList<QColor> colours = [] {
        // The grey comes first and the eight colours follow, so valid indexes run from 0 to 8. The
        // list is built once, and the reference returned stays good while the program runs.
        QList<QColor> list{gray(0.4)};
        static constexpr int components[8][3] = {{247, 175, 51}, {127, 191, 110}, {83, 98, 173},  {215, 103, 103},
                                                 {84, 167, 237}, {181, 110, 191}, {248, 185, 76}, {129, 65, 99}};
        for (const auto &c : components)
            list.append(QColor(c[0], c[1], c[2]));
        return list;
    }();
    return colours;
}

QImage tvx_grayscaleImage(const QImage &image)
{
    QImage grey(image.size(), QImage::Format_Grayscale8);
    // The format has no alpha, so the image is blended onto black: transparent parts turn black,
    // and half-transparent white turns mid-grey.
    grey.fill(Qt::black);
    grey.setDevicePixelRatio(image.devicePixelRatio());
    QPainter painter(&grey);
    painter.drawImage(QPointF(0, 0), image);
    return grey;
}

QImage tvx_tintedImageWithColor(const QImage &image, const QColor &colour)
{
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(image.devicePixelRatio());
    QPainter painter(&tinted);
    // Colour lands only where the image has some, and the image's alpha is kept. An opaque colour
    // replaces the image's own; a translucent one mixes with it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter counts in points once the ratio is set, hence the size in points.
    painter.fillRect(QRectF(QPointF(0, 0), pointSize(tinted)), colour);
    return tinted;
}

QImage tvx_imageWithAlphaValue(const QImage &image, qreal alpha)
{
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    faded.fill(Qt::transparent);
    faded.setDevicePixelRatio(image.devicePixelRatio());
    QPainter painter(&faded);
    painter.setOpacity(std::clamp(alpha, 0.0, 1.0));
    painter.drawImage(QPointF(0, 0), image);
    return faded;
}

QImage tvx_circularImage(const QImage &image, qreal size, qreal devicePixelRatio)
{
    // The size is in points. An image of 200 by 100 at size 32 and ratio 2 gives a circle of 64
    // pixels, filled from the middle square: side 100, starting at x 50, y 0.
    const int pixels = qRound(size * devicePixelRatio);
    if (image.isNull() || pixels <= 0)
        return QImage();
    const qreal w = image.width(), h = image.height();
    const qreal side = std::min(w, h);
    QImage circle(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    circle.fill(Qt::transparent);
    circle.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(0, 0, size, size);
    QPainterPath clip;
    clip.addEllipse(target);
    painter.setClipPath(clip);
    painter.drawImage(target, image, QRectF((w - side) * 0.5, (h - side) * 0.5, side, side));
    return circle;
}

void TVXRegisterThemeImages()
{
    Registry &r = registry();
    // A second call does nothing; otherwise each name would be listed twice.
    if (r.registered)
        return;
    r.registered = true;
    const auto tint = [](const char *source, const QColor &colour) {
        // Only the pointer is captured, so source must live as long as the registry, as string
        // literals do. The colour is fixed at registration, while the source is fetched when the
        // image is drawn.
        return [source, colour] { return tvx_tintedImageWithColor(shippedImage(QString::fromLatin1(source)), colour); };
    };
    const QColor white(Qt::white);
    add(QStringLiteral("menu-icon-orange"), tint("menu-icon", tvx_selectedControlColor()));
    add(QStringLiteral("menu-icon-white"), tint("menu-icon", white));
    add(QStringLiteral("menu-icon-offline"),
        [] { return tvx_imageWithAlphaValue(shippedImage(QStringLiteral("menu-icon")), 0.5); });
    r.templates.insert(QStringLiteral("menu-icon-offline"));
    add(QStringLiteral("icon_popupitem_browser"), tint("icon_browser", tvx_grayColor(0.9)));
    add(QStringLiteral("icon_call_regular"), tint("icon_call", tvx_labelColor()));
    add(QStringLiteral("icon_call_mo"), tint("icon_call", tvx_selectedControlColor()));
    add(QStringLiteral("icon_call_contactdetail_regular"), tint("icon_call", tvx_grayColor(0.4)));
    add(QStringLiteral("icon_call_contactdetail_mo"), tint("icon_call", tvx_selectedControlColor()));
    add(QStringLiteral("icon_email_contactdetail_regular"), tint("icon_email", tvx_grayColor(0.4)));
    add(QStringLiteral("icon_email_contactdetail_mo"), tint("icon_email", tvx_selectedControlColor()));
    add(QStringLiteral("icon_browser_contactdetail_regular"), tint("icon_browser", tvx_grayColor(0.4)));
    add(QStringLiteral("icon_browser_contactdetail_mo"), tint("icon_browser", tvx_selectedControlColor()));
    for (const char *base : {"qab_addressbook", "qab_blf", "qab_calllist", "qab_faxlist", "qab_redirectlist", "qab_voicemaillist",
                             "qab_chat", "qab_mobrix", "qab_conference"}) {
        // Nine bases give 27 names: qab_chat, for one, gives qab_chat_inactive in the label
        // colour, qab_chat_active in the accent and qab_chat_mo in white.
        const QString name = QString::fromLatin1(base);
        add(name + QStringLiteral("_inactive"), tint(base, tvx_labelColor()));
        add(name + QStringLiteral("_active"), tint(base, tvx_selectedControlColor()));
        add(name + QStringLiteral("_mo"), tint(base, white));
    }
    add(QStringLiteral("but_addressboot_first_page"), tint("but_first_page", tvx_labelColor()));
    add(QStringLiteral("but_addressboot_next_page"), tint("but_next_page", tvx_labelColor()));
    add(QStringLiteral("but_addressboot_previous_page"), tint("but_previous_page", tvx_labelColor()));
    add(QStringLiteral("but_addressbook_add"), tint("icon_add_contact", tvx_labelColor()));
    const auto badge = [](const char *bubble, const char *mark) {
        return
            [bubble, mark] { return badged(shippedImage(QString::fromLatin1(bubble)), shippedImage(QString::fromLatin1(mark))); };
    };
    add(QStringLiteral("icon_bubble_available"), badge("icon_bubble_green", "chatstatus_icon_check"));
    // Away and dnd share the red bubble and differ in their mark alone.
    add(QStringLiteral("icon_bubble_away"), badge("icon_bubble_red", "chatstatus_icon_away"));
    add(QStringLiteral("icon_bubble_dnd"), badge("icon_bubble_red", "chatstatus_icon_dnd"));
    add(QStringLiteral("blf_tail_chat"), [white] { return tail(white); });
    add(QStringLiteral("blf_tail_chat_mo"), [] { return tail(rgb(0.98, 0.804, 0.502)); });
}

QStringList TVXRegisteredThemeImageNames()
{
    // Empty before registration, and without the names that exist only as shipped sources.
    return registry().names;
}

QImage TVXThemeImage(const QString &name)
{
    // A registered name wins over a shipped source of the same name, even when its image came out
    // null.
    if (std::optional<QImage> registered = registeredImage(name))
        return *registered;
    return shippedImage(name);
}

QPixmap TVXThemePixmap(const QString &name)
{
    return QPixmap::fromImage(TVXThemeImage(name));
}

QIcon TVXThemeIcon(const QString &name)
{
    const QPixmap pixmap = TVXThemePixmap(name);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon TVXThemeGlyphIcon(const QString &name)
{
    const QImage image = TVXThemeImage(name);
    if (image.isNull())
        return {};
    const auto tinted = [&image](const QColor &colour) {
        QImage glyph = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&glyph);
        // Keeps only the image's alpha and replaces its colours, so the source may be of any
        // colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The rectangle is in pixels but the painter counts in points, so above ratio 1 it reaches
        // past the image and still covers all of it.
        painter.fillRect(glyph.rect(), colour);
        return QPixmap::fromImage(glyph);
    };
    QIcon icon;
    icon.addPixmap(tinted(tvx_labelColor()), QIcon::Normal);
    // Given explicitly so that hovering does not change the look. Selected has no pixmap of its
    // own and is left to QIcon.
    icon.addPixmap(tinted(tvx_labelColor()), QIcon::Active);
    icon.addPixmap(tinted(tvx_disabledLabelColor()), QIcon::Disabled);
    return icon;
}

bool TVXThemeImageIsTemplate(const QString &name)
{
    // The plain menu-icon is a shipped source and never registered, so it is tested by name.
    return name == QLatin1String("menu-icon") || registry().templates.contains(name);
}

void TVXApplyTheme()
{
    auto *style = new TVXStyle;
    // The application takes ownership of the style. The palette follows from the same object, so
    // widgets that draw from the palette match the style.
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}
