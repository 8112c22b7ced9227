#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

// An incremental scanner over the bytes of one incoming XMPP stream that lets through only what stays within
// bounds. It keeps its state across calls, so the bytes may be split anywhere (inside a tag, an attribute
// value, a comment, a CDATA section, a processing instruction).
//
// The stream is cut into items: the stream header (the <stream:stream> start tag, also when the stream restarts
// after authentication), each top-level element (a stanza or a stream element such as <stream:features/>), each
// comment, processing instruction, CDATA section or text run between them, and the stream's end tag. Whitespace
// between items (keep-alives) passes at once; an item passes whole once it is complete and within the bounds:
// no element in it nested deeper than Limits::maxDepth (the top-level element is level 1) and no more than
// Limits::maxBytes bytes. A top-level element over a bound is skipped: its bytes are dropped as they come,
// without being kept, and its end found by counting tags; when it is a stanza (<message>, <presence>, <iq>), an
// empty element of the same name in a namespace nobody handles takes its place, so the reader still counts it
// among the stanzas received (XEP-0198 acknowledgements) while no handler acts on it. A declaration (<!DOCTYPE>,
// <!ENTITY>), which an XMPP stream may not carry, makes its item skipped too. A stream header over the byte
// bound ends the scan: nothing passes any more (failed()).
//
// Well-formedness is the server's business: it parses what it forwards. The scanner only tracks enough syntax to
// find tags, and holds no more than one item of at most Limits::maxBytes.
//
// Not thread-safe; one scanner per stream.
class XmppStreamScanner {
public:
    // The bounds, from what the telephone server's own stanzas need, with a wide margin:
    // - Depth: the deepest are its XML-RPC events and answers (iq > query > methodCall|methodResponse > params >
    //   param > value, then three levels per struct or array: struct > member > value, array > data > value).
    //   The deepest event of the simulator's interface (the mobile phones: a list of structs with lists of schedules)
    //   reaches level 19; answers carry the same records, and chat stanzas (an archived message with the message
    //   forwarded inside) nest less than ten. 64 allows three times as much, and QXmpp's recursive reader is
    //   nowhere near its stack's end there (it overflowed at about 6,000).
    // - Size: file-transfer blocks are 4,000 bytes (5.4 KB in base64, a stanza of about 6 KB); bigger are the
    //   answers that carry a picture (an avatar in base64: tens of KB for a photo, a few hundred for a large one)
    //   and long lists (the function keys, a page of the call list). The XMPP server itself refuses stanzas over
    //   256 KiB unless configured otherwise; 1 MiB is four times that, so no stanza a server forwards with its
    //   defaults is cut, while a server set looser still cannot make this client hold or parse more.
    static constexpr int MaxStanzaDepth = 64;
    static constexpr qsizetype MaxStanzaBytes = qsizetype(1) << 20;
    // At most this much of a skipped stanza's from attribute is kept for the log.
    static constexpr qsizetype MaxFromBytes = 512;

    struct Limits {
        int maxDepth = MaxStanzaDepth;
        qsizetype maxBytes = MaxStanzaBytes;
    };

    enum class Reason { TooDeep, TooLarge, Forbidden };
    // One skipped item.
    struct Skipped {
        QByteArray name; // the element's name as written ("message"); empty when the item is no element
        QByteArray from; // its from attribute as written, at most MaxFromBytes; empty when it has none
        bool fromTruncated = false;
        Reason reason = Reason::TooLarge;
    };

    // One top-level element that passed, for a trace of the stream.
    struct Passed {
        QByteArray name;
        QByteArray from;
        qint64 bytes = 0;
    };

    // The namespace of the empty stanza that takes a skipped stanza's place.
    static constexpr const char *SkippedNamespace = "urn:x-tolvanex:stream-guard:skipped";

    XmppStreamScanner();
    explicit XmppStreamScanner(Limits limits);

    // Scans the next size bytes of the stream and appends to out what passes.
    void feed(const char *data, qsizetype size, QByteArray *out);
    void feed(const QByteArray &data, QByteArray *out) { feed(data.constData(), data.size(), out); }

    // The items skipped since the last call, in stream order; each is reported once, as soon as its name and
    // from attribute are read (or it ends).
    std::vector<Skipped> takeSkipped();
    // While on, the top-level elements that pass are recorded, for takePassed(); off at first.
    void setTracing(bool on) { m_tracing = on; }
    std::vector<Passed> takePassed();
    // The stream's header broke the byte bound: the stream cannot be read, nothing passes any more.
    bool failed() const { return m_failed; }
    // Open elements, the stream's root included.
    qint64 depth() const { return m_depth; }
    // Forgets the stream: the next byte starts a new one (a new connection, or TLS started).
    void reset();

    const Limits &limits() const { return m_limits; }

private:
    enum class State {
        Text,        // character data, or between items
        Lt,          // after '<'
        StartName,   // a start tag's name
        InTag,       // a start tag, between attributes
        AttrValue,   // a quoted attribute value
        EndTag,      // an end tag
        Bang,        // after "<!": a comment, CDATA section or declaration follows
        Comment,     // up to "-->"
        CData,       // up to "]]>"
        Pi,          // up to "?>"
        Declaration, // up to the '>' outside quotes and brackets
    };
    enum class ItemKind { Text, Markup };

    void beginItem(ItemKind kind);
    // Moves the held bytes and data[heldFrom, end) to out (or the stand-in of a skipped stanza); ends the item.
    void finishItem(const char *data, qsizetype heldFrom, qsizetype end, QByteArray *out);
    void skip(Reason reason);
    void report();
    // Steps the tag syntax by one byte of an item; true when that byte ends the item.
    bool step(char c);
    bool startTagEnded(bool selfClosing);
    bool constructEnded();
    void enterDeclaration();
    bool declarationStep(char c);

    Limits m_limits;
    State m_state = State::Text;
    qint64 m_depth = 0;
    bool m_failed = false;
    QByteArray m_rootName;

    // The item being read.
    bool m_itemActive = false;
    ItemKind m_itemKind = ItemKind::Text;
    qint64 m_itemDepth = 0; // the depth it started at (0 or 1)
    qint64 m_itemBytes = 0;
    QByteArray m_held;             // its bytes so far, while it is within bounds
    bool m_itemTopPending = false; // its first start tag is still to come
    bool m_itemHasElement = false;
    bool m_itemHeader = false;  // it is the stream header
    bool m_itemTagRead = false; // its element's start tag has ended
    QByteArray m_itemName;
    QByteArray m_itemFrom;
    bool m_itemFromTruncated = false;
    bool m_skipping = false;
    bool m_reported = false;
    Reason m_reason = Reason::TooLarge;

    // The tag being read.
    bool m_tagIsTop = false;
    QByteArray m_tagName; // of the item's top tag only
    bool m_slash = false;
    QByteArray m_attrName;
    bool m_attrNameOpen = false;
    bool m_expectValue = false;
    bool m_captureFrom = false;
    char m_quote = 0;

    // Comments, CDATA sections, processing instructions, declarations.
    QByteArray m_bang;
    int m_run = 0; // '-' or ']' in a row, or a '?' just before
    char m_declQuote = 0;
    int m_declBrackets = 0;

    std::vector<Skipped> m_skipped;
    bool m_tracing = false;
    std::vector<Passed> m_passed;
};
