#include "TestImageSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <iterator>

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
    const QImage file(QDir(resourceFolder()).filePath(QStringLiteral("DefaultVideoStream.png")));
    return file.isNull() ? drawnPicture() : file;
}

QImage drawnPicture()
{
    constexpr int width = 1280;
    constexpr int height = 720;
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    constexpr int barCount = int(std::size(bars));
    const int barHeight = height * 2 / 3;
    for (int i = 0; i < barCount; ++i)
        painter.fillRect(QRect(i * width / barCount, 0, width / barCount + 1, barHeight), bars[i]);
    QLinearGradient ramp(0, 0, width, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(QRect(0, barHeight, width, height - barHeight), ramp);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 24));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(width / 2, height / 2), height / 3, height / 3);
    return picture;
}

bool writeCanvas(const QString &path, const QImage &picture)
{
    if (picture.isNull())
        return false;
    return canvas(picture).convertToFormat(QImage::Format_RGB888).save(path, "JPEG", 90);
}

} // namespace TestImageSource
