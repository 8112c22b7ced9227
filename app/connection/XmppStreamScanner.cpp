/*
 * Cuts the incoming bytes into items and copies to the output only those that end within the
 * limits. feed() runs the loop: beginItem() opens an item, step() moves the tag syntax on by one
 * byte and tells when the item is over, and finishItem() releases the held bytes or drops them.
 * All progress lives in members, so only an item that spans calls is copied to m_held. skip()
 * marks the current item as dropped, but its syntax is still followed, because that is how its end
 * is found.
 */
#include "XmppStreamScanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The names kept of a top-level tag: enough for the stanza names and the stream's root.
constexpr qsizetype MaxNameBytes = 64;
constexpr const char CDataOpening[] = "[CDATA[";
constexpr qsizetype CDataOpeningSize = sizeof(CDataOpening) - 1;

bool isStanzaName(const QByteArray &name)
{
    return name == "message" || name == "presence" || name == "iq";
}

} // namespace

XmppStreamScanner::XmppStreamScanner() : XmppStreamScanner(Limits())
{
}

XmppStreamScanner::XmppStreamScanner(Limits limits) : m_limits(limits)
{
}

void XmppStreamScanner::reset()
{
    // The assignment also drops skipped and passed records not taken yet; only the limits and the
    // tracing switch outlive it.
    const bool tracing = m_tracing;
    *this = XmppStreamScanner(m_limits);
    m_tracing = tracing;
}

std::vector<XmppStreamScanner::Skipped> XmppStreamScanner::takeSkipped()
{
    return std::exchange(m_skipped, {});
}

std::vector<XmppStreamScanner::Passed> XmppStreamScanner::takePassed()
{
    return std::exchange(m_passed, {});
}

void XmppStreamScanner::feed(const char *data, qsizetype size, QByteArray *out)
{
    // Where the bytes of data that belong to the held item start.
    qsizetype heldFrom = m_itemActive && !m_skipping ? 0 : -1;
    for (qsizetype i = 0; i < size && !m_failed; ++i) {
        const char c = data[i];
        // Text has no end mark of its own: it is released only when the next '<' arrives, and that
        // '<' then opens a new item below in the same pass.
        if (m_itemActive && m_itemKind == ItemKind::Text && c == '<') {
            finishItem(data, heldFrom, i, out);
            heldFrom = -1;
        }
        if (!m_itemActive) {
            if (isSpace(c)) {
                out->append(c);
                continue;
            }
            beginItem(c == '<' ? ItemKind::Markup : ItemKind::Text);
            heldFrom = i;
        }
        // Character data runs to the next '<' in one step.
        if (m_state == State::Text && c != '<') {
            const void *lt = std::memchr(data + i, '<', size_t(size - i));
            const qsizetype run = lt ? static_cast<const char *>(lt) - (data + i) : size - i;
            m_itemBytes += run;
            if (!m_skipping && m_itemBytes > m_limits.maxBytes)
                skip(Reason::TooLarge);
            // With "abc<" at i = 0, run is 3 and i becomes 2, so the loop's own increment lands on
            // the '<'.
            i += run - 1;
        } else {
            ++m_itemBytes;
            if (!m_skipping && m_itemBytes > m_limits.maxBytes)
                skip(Reason::TooLarge);
            if (!m_failed && step(c)) {
                finishItem(data, m_skipping ? -1 : heldFrom, i + 1, out);
                heldFrom = -1;
                continue;
            }
        }
        if (m_skipping)
            heldFrom = -1;
    }
    if (m_failed)
        return;
    // The caller's buffer is not kept, so the unfinished tail is copied; the next call then starts
    // with heldFrom at 0.
    if (m_itemActive && !m_skipping && heldFrom >= 0)
        m_held.append(data + heldFrom, size - heldFrom);
}

void XmppStreamScanner::beginItem(ItemKind kind)
{
    m_itemActive = true;
    m_itemKind = kind;
    m_itemDepth = m_depth;
    m_itemBytes = 0;
    m_itemTopPending = kind == ItemKind::Markup;
    m_itemHasElement = false;
    m_itemHeader = false;
    m_itemTagRead = false;
    m_itemName.clear();
    m_itemFrom.clear();
    m_itemFromTruncated = false;
    m_skipping = false;
    m_reported = false;
}

void XmppStreamScanner::finishItem(const char *data, qsizetype heldFrom, qsizetype end, QByteArray *out)
{
    if (!m_skipping) {
        out->append(m_held);
        if (heldFrom >= 0)
            out->append(data + heldFrom, end - heldFrom);
        if (m_tracing && m_itemHasElement && !m_itemHeader)
            m_passed.push_back({m_itemName, m_itemFrom, m_itemBytes});
    } else {
        report();
        if (m_itemHasElement && m_itemDepth == 1 && isStanzaName(m_itemName))
            out->append('<' + m_itemName + " xmlns='" + SkippedNamespace + "'/>");
    }
    m_held.clear();
    m_itemActive = false;
    m_skipping = false;
}

void XmppStreamScanner::skip(Reason reason)
{
    if (m_skipping)
        return;
    m_skipping = true;
    m_reason = reason;
    m_held.clear();
    // Without its header the stream cannot be read at all.
    if (reason == Reason::TooLarge && (m_itemDepth == 0 || m_itemHeader)) {
        // At depth 0 this holds for any item, a comment before the root included. A repeated
        // header at depth 1 is not known as one yet, so startTagEnded() fails the stream for it
        // later.
        m_failed = true;
        return;
    }
    // An element whose start tag is still being read waits, so that the report has its full name
    // and from attribute.
    if (!m_itemHasElement || m_itemTagRead)
        report();
}

void XmppStreamScanner::report()
{
    if (m_reported)
        return;
    m_reported = true;
    m_skipped.push_back({m_itemName, m_itemFrom, m_itemFromTruncated, m_reason});
}

bool XmppStreamScanner::step(char c)
{
    switch (m_state) {
    case State::Text:
        if (c == '<')
            m_state = State::Lt;
        return false;

    case State::Lt:
        if (c == '/') {
            m_itemTopPending = false;
            m_state = State::EndTag;
        } else if (c == '!') {
            m_itemTopPending = false;
            m_bang.clear();
            m_state = State::Bang;
        } else if (c == '?') {
            m_itemTopPending = false;
            m_run = 0;
            m_state = State::Pi;
        } else {
            // Only the first start tag of an item is its top tag; the flag is used up here, so
            // children never overwrite the item's name or sender.
            m_tagIsTop = std::exchange(m_itemTopPending, false);
            m_tagName.clear();
            m_slash = false;
            m_attrName.clear();
            m_attrNameOpen = false;
            m_expectValue = false;
            m_state = State::StartName;
            // With maxDepth 64, the stanza's tag opens at m_depth 1, its child at 2, and the first
            // tag refused is one that opens at 65, before its name is read.
            if (m_tagIsTop)
                m_itemHasElement = true;
            else if (m_itemDepth == 1 && m_depth > m_limits.maxDepth && !m_skipping)
                skip(Reason::TooDeep); // m_depth is this element's level: the stanza is at 1
            return step(c);
        }
        return false;

    case State::StartName:
        if (!isSpace(c) && c != '/' && c != '>') {
            if (m_tagIsTop && m_tagName.size() < MaxNameBytes)
                m_tagName.append(c);
            return false;
        }
        if (m_tagIsTop)
            m_itemName = m_tagName;
        m_state = State::InTag;
        // The byte that ended the name is handled again, since a '/' or '>' there decides how the
        // tag ends.
        return step(c);

    case State::InTag:
        if (c == '>')
            return startTagEnded(m_slash);
        // True only while '/' is the byte just before, so a '/' inside a quoted value does not
        // make the tag self-closing.
        m_slash = c == '/';
        if (isSpace(c) || c == '/') {
            m_attrNameOpen = false;
        } else if (c == '=') {
            m_attrNameOpen = false;
            m_expectValue = true;
        } else if (c == '"' || c == '\'') {
            m_captureFrom = m_tagIsTop && m_itemDepth == 1 && m_expectValue && m_attrName == "from";
            m_quote = c;
            m_expectValue = false;
            m_state = State::AttrValue;
        } else {
            // The old name is cleared only when a new one starts, so "from = 'a'" with spaces
            // around the equals sign still matches.
            if (!m_attrNameOpen) {
                m_attrName.clear();
                m_attrNameOpen = true;
                m_expectValue = false;
            }
            if (m_attrName.size() < 8)
                m_attrName.append(c);
        }
        return false;

    case State::AttrValue:
        if (c == m_quote) {
            m_attrName.clear();
            m_captureFrom = false;
            m_state = State::InTag;
        } else if (m_captureFrom) {
            if (m_itemFrom.size() < MaxFromBytes)
                m_itemFrom.append(c);
            else
                m_itemFromTruncated = true;
        }
        return false;

    case State::EndTag:
        if (c != '>')
            return false;
        m_state = State::Text;
        // Closing a stanza takes m_depth from 2 to 1, which ends the item; closing its child goes
        // from 3 to 2 and does not. The stream's end tag goes from 1 to 0.
        if (m_depth > 0)
            --m_depth;
        return constructEnded();

    case State::Bang:
        m_bang.append(c);
        if (m_bang == "--") {
            m_run = 0;
            m_state = State::Comment;
        } else if (m_bang.size() == CDataOpeningSize && m_bang == CDataOpening) {
            m_run = 0;
            m_state = State::CData;
        } else if (m_bang != "-" && !QByteArray(CDataOpening).startsWith(m_bang)) {
            enterDeclaration();
            // The bytes collected while the construct was undecided are replayed, so a quote,
            // bracket or '>' among them counts: "[x" leaves one bracket open.
            for (const char b : std::exchange(m_bang, {}))
                if (declarationStep(b))
                    return true;
        }
        return false;

    case State::Comment:
        if (c == '>' && m_run >= 2)
            return constructEnded();
        m_run = c == '-' ? m_run + 1 : 0;
        return false;

    case State::CData:
        if (c == '>' && m_run >= 2)
            return constructEnded();
        m_run = c == ']' ? m_run + 1 : 0;
        return false;

    case State::Pi:
        if (c == '>' && m_run > 0)
            return constructEnded();
        m_run = c == '?' ? 1 : 0;
        return false;

    case State::Declaration:
        return declarationStep(c);
    }
    return false;
}

bool XmppStreamScanner::startTagEnded(bool selfClosing)
{
    m_state = State::Text;
    if (!m_tagIsTop) {
        if (!selfClosing)
            ++m_depth;
        return false;
    }
    m_itemTagRead = true;
    if (m_itemDepth == 0 || (m_itemDepth == 1 && !m_rootName.isEmpty() && m_tagName == m_rootName)) {
        // The stream's header (again, after authentication): the item is its start tag alone.
        m_itemHeader = true;
        m_rootName = m_tagName;
        if (m_skipping && m_reason == Reason::TooLarge)
            m_failed = true;
        // On a restart m_depth is 1 already and stays so, and the stanzas that follow start at
        // depth 1 as before.
        if (m_itemDepth == 0 && !selfClosing)
            m_depth = 1;
        return true;
    }
    if (m_skipping)
        report();
    if (selfClosing)
        return true;
    ++m_depth;
    return false;
}

bool XmppStreamScanner::constructEnded()
{
    m_state = State::Text;
    // Between stanzas both depths are 1 and the comment or section is an item itself; inside a
    // stanza m_depth is at least 2, so the stanza goes on.
    return m_depth <= m_itemDepth;
}

void XmppStreamScanner::enterDeclaration()
{
    m_state = State::Declaration;
    m_declQuote = 0;
    m_declBrackets = 0;
    // Applies to the whole item: a declaration deep in a stanza drops the stanza, and scanning
    // goes on to the stanza's end.
    skip(Reason::Forbidden);
}

bool XmppStreamScanner::declarationStep(char c)
{
    if (m_declQuote) {
        if (c == m_declQuote)
            m_declQuote = 0;
    } else if (c == '"' || c == '\'') {
        m_declQuote = c;
    } else if (c == '[') {
        ++m_declBrackets;
    } else if (c == ']') {
        // A stray ']' must not take the count below 0, or the closing '>' would not be seen at a
        // count of 0.
        m_declBrackets = std::max(0, m_declBrackets - 1);
    } else if (c == '>' && m_declBrackets == 0) {
        return constructEnded();
    }
    return false;
}
