#pragma once

#include <QImage>
#include <QString>

// The still test picture that the softphone sends when no camera or screen is chosen: the application's picture
// "DefaultVideoStream.png", unscaled and centred on a black 1920 x 1080 canvas (a larger picture is cropped equally
// on both sides).
namespace TestImageSource {

inline constexpr int Width = 1920;
inline constexpr int Height = 1080;
inline constexpr int FramesPerSecond = 15;

QImage canvas(const QImage &picture);

// The application's picture, or a null image when it is missing.
QImage defaultPicture();
// Folder of the application's resources.
QString resourceFolder();

// Draws the canvas into path (JPEG) for the stack's still-picture source; false when the picture is missing or the
// file cannot be written.
bool writeCanvas(const QString &path, const QImage &picture = defaultPicture());

} // namespace TestImageSource
