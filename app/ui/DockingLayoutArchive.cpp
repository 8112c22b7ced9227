/*
 * Turns a tree of nodes into XML by recursion and reads it back by recursive descent over one
 * stream reader. encode wraps the tree in the archive element, while decode checks the size and
 * hands the bytes to a Reader that serves for one document. A refusal is an empty optional passed
 * straight up through object() and read(), so no partial tree comes out. Limits and shape are
 * checked on reading only.
 */
#include "DockingLayoutArchive.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace DockingLayoutArchive {
namespace {

const char *className(Node::Kind kind)
{
    switch (kind) {
    case Node::Area:
        return AreaClassName;
    case Node::SplitView:
        return SplitViewClassName;
    case Node::ContainerView:
        return ContainerViewClassName;
    }
    return "";
}

QString frameText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void write(QXmlStreamWriter &xml, const Node &node, bool root)
{
    xml.writeStartElement(QStringLiteral("object"));
    if (root)
        xml.writeAttribute(QStringLiteral("key"), QString::fromLatin1(RootKey));
    xml.writeAttribute(QStringLiteral("class"), QString::fromLatin1(className(node.kind)));
    xml.writeAttribute(QStringLiteral("frame"), frameText(node.frame));
    // The reader demands this attribute on a split and ignores it on other kinds.
    if (node.kind == Node::SplitView)
        xml.writeAttribute(QStringLiteral("vertical"), node.vertical ? QStringLiteral("true") : QStringLiteral("false"));
    // A pane without a window gets no child element, since the reader refuses an empty identifier.
    if (node.kind == Node::ContainerView && !node.dockedWindow.isEmpty()) {
        xml.writeStartElement(QStringLiteral("object"));
        xml.writeAttribute(QStringLiteral("key"), QString::fromLatin1(DockedWindowKey));
        xml.writeAttribute(QStringLiteral("class"), QString::fromLatin1(DockableWindowClassName));
        xml.writeAttribute(QStringLiteral("identifier"), node.dockedWindow);
        xml.writeEndElement();
    }
    for (const Node &child : node.children)
        write(xml, child, false);
    xml.writeEndElement();
}

// Reads one <object> element (the reader stands on its start) and everything in it.
class Reader {
public:
    explicit Reader(const QByteArray &data) : m_xml(data) {}

    std::optional<Node> read()
    {
        if (!m_xml.readNextStartElement() || m_xml.name() != QLatin1String("archive") ||
            m_xml.attributes().value(QStringLiteral("version")) != QLatin1String("1"))
            return std::nullopt;
        std::optional<Node> root;
        // object() returns with the reader on the end of its element, so the next turn looks for a
        // sibling, and a second one is refused. With no object at all, root stays empty and the
        // result is a refusal.
        while (m_xml.readNextStartElement()) {
            if (root || m_xml.name() != QLatin1String("object") ||
                m_xml.attributes().value(QStringLiteral("key")) != QLatin1String(RootKey))
                return std::nullopt;
            root = object(1);
            if (!root || root->kind != Node::Area)
                return std::nullopt;
        }
        // Nothing may follow the archive element.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement())
                return std::nullopt;
        }
        // The loops above end on malformed or cut-off XML just as on a proper end; this tells them
        // apart.
        if (m_xml.hasError())
            return std::nullopt;
        return root;
    }

private:
    std::optional<Node> object(int depth)
    {
        // The root counts as 1, so 24 nested views pass and the 25th is refused before the
        // recursion goes further.
        if (depth > MaxDepth)
            return std::nullopt;
        const QXmlStreamAttributes attributes = m_xml.attributes();
        Node node;
        const auto kind = attributes.value(QStringLiteral("class"));
        if (kind == QLatin1String(AreaClassName))
            node.kind = Node::Area;
        else if (kind == QLatin1String(SplitViewClassName))
            node.kind = Node::SplitView;
        else if (kind == QLatin1String(ContainerViewClassName))
            node.kind = Node::ContainerView;
        else
            return std::nullopt;
        const auto frame = parseFrame(attributes.value(QStringLiteral("frame")).toString());
        if (!frame)
            return std::nullopt;
        node.frame = *frame;
        if (node.kind == Node::SplitView) {
            const auto vertical = attributes.value(QStringLiteral("vertical"));
            if (vertical != QLatin1String("true") && vertical != QLatin1String("false"))
                return std::nullopt;
            node.vertical = vertical == QLatin1String("true");
        }
        // m_panes runs across the whole document, not per split: the 65th pane ends the reading
        // wherever it stands.
        if (node.kind == Node::ContainerView && ++m_panes > MaxPanes)
            return std::nullopt;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() != QLatin1String("object"))
                return std::nullopt;
            // The docked window is a property of its pane, not a child node: at most one, with a
            // non-empty identifier.
            if (m_xml.attributes().value(QStringLiteral("key")) == QLatin1String(DockedWindowKey)) {
                if (node.kind != Node::ContainerView || !node.dockedWindow.isEmpty() ||
                    m_xml.attributes().value(QStringLiteral("class")) != QLatin1String(DockableWindowClassName))
                    return std::nullopt;
                node.dockedWindow = m_xml.attributes().value(QStringLiteral("identifier")).toString();
                if (node.dockedWindow.isEmpty())
                    return std::nullopt;
                // Moves to the end of this element, ignoring anything inside, so the loop goes on
                // with its next sibling.
                m_xml.skipCurrentElement();
                continue;
            }
            auto child = object(depth + 1);
            if (!child)
                return std::nullopt;
            node.children.push_back(std::move(*child));
        }
        if (m_xml.hasError())
            return std::nullopt;
        // Checked after the loop, when the number of children is final; a docked window is not
        // among them, so a pane with one still counts 0.
        const size_t children = node.children.size();
        const bool shaped = (node.kind == Node::Area && children <= 1) || (node.kind == Node::SplitView && children == 2) ||
                            (node.kind == Node::ContainerView && children == 0);
        if (!shaped)
            return std::nullopt;
        // With the check in read(), this leaves the root as the only area.
        for (const Node &child : node.children)
            if (child.kind == Node::Area)
                return std::nullopt;
        return node;
    }

    static std::optional<QRect> parseFrame(const QString &text)
    {
        // Empty parts are kept, so a doubled or trailing space makes five parts and is refused.
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() != 4)
            return std::nullopt;
        int v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = parts[i].toInt(&ok);
            if (!ok || std::abs(v[i]) > MaxCoordinate)
                return std::nullopt;
        }
        // x and y may be negative; a width or height of 0 passes.
        if (v[2] < 0 || v[3] < 0)
            return std::nullopt;
        return QRect(v[0], v[1], v[2], v[3]);
    }

    QXmlStreamReader m_xml;
    int m_panes = 0;
};

} // namespace

bool Node::operator==(const Node &other) const
{
    return kind == other.kind && frame == other.frame && vertical == other.vertical && dockedWindow == other.dockedWindow &&
           children == other.children;
}

int Node::paneCount() const
{
    // For the tree in the header's example: area 0, split 0, two panes 1 each, so 2.
    int count = kind == ContainerView ? 1 : 0;
    for (const Node &child : children)
        count += child.paneCount();
    return count;
}

QByteArray encode(const Node &root)
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    // The reader passes over the whitespace this puts between elements.
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("archive"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    write(xml, root, true);
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

std::optional<Node> decode(const QByteArray &data)
{
    // Checked before any parsing; exactly 262144 bytes still pass.
    if (data.isEmpty() || data.size() > MaxBytes)
        return std::nullopt;
    return Reader(data).read();
}

} // namespace DockingLayoutArchive
