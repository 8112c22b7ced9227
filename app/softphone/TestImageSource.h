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

// The application's picture; the picture drawn by drawnPicture() when the file is missing or unreadable.
QImage defaultPicture();
// The application's own test picture, drawn by code: 1280 x 720, colour bars over a grey ramp with a ring in the
// middle.
QImage drawnPicture();
// Folder of the application's resources.
QString resourceFolder();

// Draws the canvas into path (JPEG) for the stack's still-picture source; false when the picture is missing or the
// file cannot be written.
bool writeCanvas(const QString &path, const QImage &picture = defaultPicture());

} // namespace TestImageSource
