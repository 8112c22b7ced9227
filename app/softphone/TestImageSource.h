#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

struct _MSFactory;

// The still test picture that the softphone sends when no camera or screen is chosen: the application's picture
// "DefaultVideoStream.png", unscaled and centred on a black 1920 x 1080 canvas (a larger picture is cropped equally
// on both sides), 15 times a second. It is the stack's video source "Testimage: Test Image", listed first.
namespace TestImageSource {

inline constexpr int Width = 1920;
inline constexpr int Height = 1080;
inline constexpr int FramesPerSecond = 15;
inline constexpr const char *Driver = "Testimage";

QImage canvas(const QImage &picture);
// The canvas as the stack sends it: I420, planes packed.
std::vector<uint8_t> canvasI420(const QImage &picture);

// The application's picture; the picture drawn by drawnPicture() when the file is missing or unreadable.
QImage defaultPicture();
// The application's own test picture, drawn by code: 1280 x 720, colour bars over a grey ramp with a ring in the
// middle.
QImage drawnPicture();
// Folder of the application's resources.
QString resourceFolder();

// Lists the test picture as the first video source of a core's media factory, sending the picture file (the default
// picture when empty or unreadable); the file is read and the canvas drawn once per stream.
void registerWith(_MSFactory *factory, const QString &picturePath);

} // namespace TestImageSource
