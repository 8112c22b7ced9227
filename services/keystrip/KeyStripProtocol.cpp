/*
 * Carries byte blocks through JSON as base64 text and back. Decoding is all or nothing: one bad
 * item refuses the whole list, while an empty list is valid and gives no blocks.
 */
#include "KeyStripProtocol.h"

namespace KeyStripProtocol {

QVariantList encodeBlocks(const QList<QByteArray> &blocks)
{
    QVariantList list;
    list.reserve(blocks.size());
    for (const QByteArray &block : blocks)
        list.append(QString::fromLatin1(block.toBase64()));
    return list;
}

std::optional<QList<QByteArray>> decodeBlocks(const QVariant &value)
{
    if (value.userType() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() > MaxBlocks)
        return std::nullopt;
    // Base64 of MaxBlockBytes bytes, with padding.
    constexpr int MaxTextLength = (MaxBlockBytes + 2) / 3 * 4;
    QList<QByteArray> blocks;
    blocks.reserve(list.size());
    for (const QVariant &item : list) {
        if (item.userType() != QMetaType::QString)
            return std::nullopt;
        const QString text = item.toString();
        // For 8192 bytes the limit is (8192 + 2) / 3 * 4 = 10924 characters; checking it first
        // avoids decoding oversized text.
        if (text.size() > MaxTextLength)
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        blocks.append(std::move(*decoded));
    }
    return blocks;
}

} // namespace KeyStripProtocol
