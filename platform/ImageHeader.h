#pragma once

#include <QByteArray>
#include <QSize>

// What a picture's first bytes claim beyond what QImageReader::size() tells.
namespace ImageHeader {

// How many first bytes the claims below read.
inline constexpr int HeadBytes = 10;

// A GIF's logical screen: its reader decodes into the whole screen, but tells only its first frame's size as the
// picture's. Invalid for anything else.
inline QSize gifScreenSize(const QByteArray &head)
{
    if (!head.startsWith("GIF8") || head.size() < HeadBytes)
        return {};
    const auto little16 = [&head](int at) { return int(quint8(head[at])) | int(quint8(head[at + 1])) << 8; };
    return {little16(6), little16(8)};
}

} // namespace ImageHeader
