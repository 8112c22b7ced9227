#include "TestImageSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

namespace TestImageSource {

QImage canvas(const QImage &picture)
{
    QImage out(Width, Height, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::black);
    if (picture.isNull())
        return out;
    QPainter painter(&out);
    // Unscaled and centred; what falls outside the canvas is cut off.
    painter.drawImage(QPoint((Width - picture.width()) / 2, (Height - picture.height()) / 2), picture);
    return out;
}

QString resourceFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tolvanex"));
}

QImage defaultPicture()
{
    return QImage(QDir(resourceFolder()).filePath(QStringLiteral("DefaultVideoStream.png")));
}

bool writeCanvas(const QString &path, const QImage &picture)
{
    if (picture.isNull())
        return false;
    return canvas(picture).convertToFormat(QImage::Format_RGB888).save(path, "JPEG", 90);
}

} // namespace TestImageSource
