// The incremental scanner of the XMPP stream guard: what passes, what is skipped, split anywhere.
#include "XmppStreamScanner.h"
#include "PbxSimulator.h"
#include "XMPPJabberRPCModule.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

namespace {

using Reason = XmppStreamScanner::Reason;

// Opens the stream and leaves it open, so whatever follows in an input is a child of the stream
// element. The case inputs start with it, except the one that tests an oversized header.
const QByteArray Header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                          "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

// The innermost pair is empty: nested(2) gives "<a><a></a></a>". Inside a stanza, which is itself
// level 1, nested(3) reaches level 4 and nested(4) reaches level 5.
QByteArray nested(int levels, const QByteArray &name = "a")
{
    return ('<' + name + '>').repeated(levels) + ("</" + name + '>').repeated(levels);
}

// The element expected in the output where a message, presence or iq was skipped: same name, no
// content, and a namespace that tells it from a real stanza.
QByteArray placeholder(const char *name)
{
    // The name is wrapped in a QByteArray first, because adding a char to a const char pointer
    // would move the pointer instead of joining text.
    return '<' + QByteArray(name) + " xmlns='" + XmppStreamScanner::SkippedNamespace + "'/>";
}

// What one run of the scanner leaves behind, gathered so that runs over differently cut input can
// be held against the same expectation.
struct Result {
    QByteArray out;
    std::vector<XmppStreamScanner::Skipped> skipped;
    bool failed = false;
};

// The input fed in pieces cut at the given offsets.
Result scan(const QByteArray &input, const std::vector<int> &cuts, XmppStreamScanner::Limits limits)
{
    // A new scanner for each run, so nothing held back or counted in one run can reach the next.
    XmppStreamScanner scanner(limits);
    Result result;
    int from = 0;
    // The offsets must ascend, since each piece runs from the previous cut to this one. For {5, 9}
    // the pieces are bytes 0 to 4, bytes 5 to 8 and then the rest. A cut at 0 feeds an empty
    // piece, which must change nothing.
    for (int cut : cuts) {
        scanner.feed(input.mid(from, cut - from), &result.out);
        from = cut;
    }
    // The rest after the last cut, or the whole input when there are no cuts.
    scanner.feed(input.mid(from), &result.out);
    // Taken once after the last piece, so the list covers skips from the whole input and not just
    // from the last read.
    result.skipped = scanner.takeSkipped();
    result.failed = scanner.failed();
    return result;
}

// Text for assertion messages only. The reason appears as its enum number.
std::string describe(const Result &result)
{
    std::string text = "out: " + result.out.toStdString() + "\nskipped:";
    for (const auto &s : result.skipped)
        text += " [" + s.name.toStdString() + " from " + s.from.toStdString() + " reason " + std::to_string(int(s.reason)) + "]";
    return text;
}

// An expected entry of the skipped list. An empty sender means that the skipped item has none, and
// an empty name that it was text and not an element.
struct Skip {
    QByteArray name;
    QByteArray from;
    Reason reason;
};

// One row of the table. The members with defaults come last, so a row can leave them out and gets
// 4 levels, 256 bytes and no failure.
struct Case {
    const char *name;
    QByteArray input;
    QByteArray expected;
    std::vector<Skip> skipped;
    XmppStreamScanner::Limits limits{4, 256};
    bool failed = false;
};

// A top-level element that is not a stanza. It is three levels deep and well under 256 bytes, so
// it fits the default limits of a case.
const QByteArray Features = "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
                            "</stream:features>";
const QByteArray Message = "<message from='bob@localhost/desk' to='2001@localhost/x' type='chat'><body>hi</body></message>";
// The message is level 1 and the four nested elements reach level 5, one more than the 4 that a
// case allows by default.
const QByteArray Deep = "<message from='mallory@localhost/m' to='2001@localhost/x'>" + nested(4) + "</message>";
// Only two levels deep, but the 300 bytes of body text alone exceed the 256 byte limit, so size is
// the only possible reason to skip it.
const QByteArray Large = "<message from='mallory@localhost/m'><body>" + QByteArray(300, 'x') + "</body></message>";

// Shared by the three tests that feed the rows whole, cut in two and byte by byte. A row that
// should pass repeats its input as the expected output, so the scanner must hand the bytes on
// unchanged, down to quotes and white space. Most skipping rows end with a normal message, which
// shows that the scanner finds the end of the skipped item exactly.
std::vector<Case> cases()
{
    // The sizes at the byte bound count the tags: "<iq>" and "</iq>" take 9 bytes, so 247 bytes of
    // text make exactly 256 and 248 make 257. The row with the 600 byte address raises the byte
    // limit to 4096, because the address alone would otherwise exceed it and the reason would be
    // TooLarge instead of TooDeep. Its reported sender is cut to 512 bytes.
    return {
        {"header, features and a stanza pass", Header + Features + Message, Header + Features + Message, {}},
        {"nesting up to the bound passes",
         Header + "<iq type='set' id='1'>" + nested(3) + "</iq>",
         Header + "<iq type='set' id='1'>" + nested(3) + "</iq>",
         {}},
        {"one level deeper is skipped, the stanza after it intact",
         Header + Deep + Message,
         Header + placeholder("message") + Message,
         {{"message", "mallory@localhost/m", Reason::TooDeep}}},
        {"the attack: 6,000 levels in a message without a body",
         Header + "<message from='mallory@localhost/m' id='x'>" + nested(6000) + "</message>" + Message,
         Header + placeholder("message") + Message,
         {{"message", "mallory@localhost/m", Reason::TooDeep}},
         {XmppStreamScanner::MaxStanzaDepth, XmppStreamScanner::MaxStanzaBytes}},
        {"self-closing elements open no level",
         Header + "<message><a/><a/><a><b/><b/></a><a/></message><presence/>",
         Header + "<message><a/><a/><a><b/><b/></a><a/></message><presence/>",
         {}},
        {"a self-closing element at the bound passes",
         Header + "<iq from='x@y'><a><b><c/></b></a></iq><iq><a/></iq>",
         Header + "<iq from='x@y'><a><b><c/></b></a></iq><iq><a/></iq>",
         {}},
        {"a self-closing element one level deeper is skipped",
         Header + "<presence from='x@y'><a><b><c><d/></c></b></a></presence>" + Message,
         Header + placeholder("presence") + Message,
         {{"presence", "x@y", Reason::TooDeep}}},
        {"comments and CDATA hold '<' and '>' that are no tags",
         Header + "<message><!-- <a><b><c><d><e> --><body><![CDATA[<a><b><c><d><e>]]]]></body></message>" + Message,
         Header + "<message><!-- <a><b><c><d><e> --><body><![CDATA[<a><b><c><d><e>]]]]></body></message>" + Message,
         {}},
        {"a comment between stanzas with a tag inside",
         Header + "<!-- <message> -- -> -->" + Message,
         Header + "<!-- <message> -- -> -->" + Message,
         {}},
        {"attribute values hold '>', '/' and the other quote",
         Header + "<message from='a>b/c\"d' id=\"x/>'\"><body a='>'>1 &gt; 0</body></message>" + Message,
         Header + "<message from='a>b/c\"d' id=\"x/>'\"><body a='>'>1 &gt; 0</body></message>" + Message,
         {}},
        {"processing instructions hold '>' and '?'",
         Header + "<?pi a>b? ?><message><?x <a><b><c><d><e>?></message>",
         Header + "<?pi a>b? ?><message><?x <a><b><c><d><e>?></message>",
         {}},
        {"whitespace keep-alives pass between stanzas",
         Header + " \n" + Message + "\t \r\n " + Message + " ",
         Header + " \n" + Message + "\t \r\n " + Message + " ",
         {}},
        {"a flat stanza over the byte bound is skipped, the stanzas after it intact",
         Header + Large + Message + Message,
         Header + placeholder("message") + Message + Message,
         {{"message", "mallory@localhost/m", Reason::TooLarge}}},
        {"a stanza of exactly the byte bound passes",
         Header + "<iq>" + QByteArray(256 - 9, 'x') + "</iq>",
         Header + "<iq>" + QByteArray(256 - 9, 'x') + "</iq>",
         {}},
        {"a stanza one byte over the bound is skipped",
         Header + "<iq>" + QByteArray(256 - 8, 'x') + "</iq>" + Message,
         Header + placeholder("iq") + Message,
         {{"iq", {}, Reason::TooLarge}}},
        {"a start tag over the bound is skipped with its sender",
         Header + "<iq from = \"big@x/y\" a='" + QByteArray(300, 'x') + "'/>",
         Header + placeholder("iq"),
         {{"iq", "big@x/y", Reason::TooLarge}}},
        {"other top-level elements are skipped without a stand-in",
         Header + "<stream:features>" + nested(4) + "</stream:features>" + Message,
         Header + Message,
         {{"stream:features", {}, Reason::TooDeep}}},
        {"text between stanzas over the bound is skipped",
         Header + QByteArray(300, 'x') + Message,
         Header + Message,
         {{{}, {}, Reason::TooLarge}}},
        {"a declaration skips the stanza holding it",
         Header + "<message from='m@x'><!DOCTYPE a [<!ENTITY b 'c>'>]><body/></message>" + Message,
         Header + placeholder("message") + Message,
         {{"message", "m@x", Reason::Forbidden}}},
        {"the stream restarts after authentication",
         Header + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>" + Header + Message,
         Header + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>" + Header + Message,
         {}},
        {"the stream's end passes", Header + Message + "</stream:stream>", Header + Message + "</stream:stream>", {}},
        {"a header over the bound ends the stream",
         "<stream:stream a='" + QByteArray(300, 'x') + "'>" + Message,
         {},
         {},
         {4, 256},
         true},
        {"a sender's address is kept up to its bound",
         Header + "<message from='" + QByteArray(600, 'f') + "'>" + nested(5) + "</message>",
         Header + placeholder("message"),
         {{"message", QByteArray(512, 'f'), Reason::TooDeep}},
         {4, 4096}},
    };
}

// Compares one run with its row. The text in "how" names the way the input was cut, so a failure
// among thousands of runs can be found again.
void expectResult(const Case &c, const Result &result, const std::string &how)
{
    EXPECT_EQ(result.out, c.expected) << c.name << how << '\n' << describe(result);
    EXPECT_EQ(result.failed, c.failed) << c.name << how;
    // Fatal, because the loop below indexes the result by the expected count. It leaves only this
    // helper, so the calling test goes on with its next run.
    ASSERT_EQ(result.skipped.size(), c.skipped.size()) << c.name << how << '\n' << describe(result);
    for (size_t i = 0; i < c.skipped.size(); ++i) {
        EXPECT_EQ(result.skipped[i].name, c.skipped[i].name) << c.name << how;
        EXPECT_EQ(result.skipped[i].from, c.skipped[i].from) << c.name << how;
        EXPECT_EQ(result.skipped[i].reason, c.skipped[i].reason) << c.name << how;
    }
}

} // namespace

TEST(XmppStreamScanner, PassesAndSkipsWholeInOneRead)
{
    // The empty list of cuts makes scan() feed the input in a single piece.
    for (const Case &c : cases())
        expectResult(c, scan(c.input, {}, c.limits), "");
}

// Two pieces with the cut at each inner offset, so a cut falls inside every tag, quote, comment
// end and CDATA end of the inputs tested here.
TEST(XmppStreamScanner, SplitAtEveryByteGivesTheSameResult)
{
    for (const Case &c : cases()) {
        // The work grows with the square of the size, since each offset scans the whole input
        // again. The 6,000 levels come to more than 42,000 bytes.
        if (c.input.size() > 4000)
            continue; // the 6,000 levels: byte by byte below
        // Starts at 1 and stops before the size, so neither piece is empty.
        for (int cut = 1; cut < c.input.size(); ++cut)
            expectResult(c, scan(c.input, {cut}, c.limits), " cut at " + std::to_string(cut));
    }
}

TEST(XmppStreamScanner, ByteByByteGivesTheSameResult)
{
    for (const Case &c : cases()) {
        // One cut per byte. For 3 bytes the cuts are 0, 1 and 2: an empty piece, two single bytes,
        // and the last byte as the rest.
        std::vector<int> cuts(size_t(c.input.size()));
        for (int i = 0; i < c.input.size(); ++i)
            cuts[size_t(i)] = i;
        expectResult(c, scan(c.input, cuts, c.limits), " byte by byte");
    }
}

// Holds no more than one item: a skipped stanza of 100,000 levels, fed in reads of 16 KiB, leaves nothing behind.
TEST(XmppStreamScanner, SkippedStanzaIsNotKept)
{
    // Built without arguments, so the scanner's own default limits apply here and not the small
    // ones of the table.
    XmppStreamScanner scanner;
    QByteArray out;
    scanner.feed(Header, &out);
    const QByteArray deep = "<message from='m@x'>" + nested(100000) + "</message>";
    // The stanza is about 700,000 bytes, which takes 43 reads. The last is shorter, as mid() stops
    // at the end of the data.
    for (int i = 0; i < deep.size(); i += 16384) {
        scanner.feed(deep.mid(i, 16384), &out);
        // Checked after each read, since a check at the end alone would not notice parts of the
        // stanza passed on along the way.
        EXPECT_LE(out.size(), Header.size() + placeholder("message").size());
    }
    EXPECT_EQ(out, Header + placeholder("message"));
    // Only the stream element is still open, so the 100,000 levels were closed again in the
    // scanner's count.
    EXPECT_EQ(scanner.depth(), 1);
    scanner.feed(Message, &out);
    EXPECT_TRUE(out.endsWith(Message));
}

TEST(XmppStreamScanner, ResetStartsANewStream)
{
    XmppStreamScanner scanner({4, 256});
    QByteArray out;
    // The stanza is left unfinished with three elements open. The output then holds the header
    // alone: a stanza is passed on only once it is complete.
    scanner.feed(Header + "<message><a><b>", &out);
    EXPECT_EQ(out, Header);
    scanner.reset();
    // feed() appends to the output, so the first header has to be removed before the comparison.
    out.clear();
    scanner.feed(Header + Message, &out);
    EXPECT_EQ(out, Header + Message);
    // The half stanza dropped by the reset is not reported as skipped.
    EXPECT_TRUE(scanner.takeSkipped().empty());
}

// Every event of the server's interface (the simulator's sample of each) passes whole with the program's bounds,
// with room to spare: the deepest stays within half the depth bound.
TEST(XmppStreamScanner, EveryServerEventPasses)
{
    PbxSimulator sim;
    int deepest = 0;
    QString deepestEvent;
    for (const QString &method : PbxSimulator::eventMethodNames()) {
        QByteArray stanza;
        QXmlStreamWriter writer(&stanza);
        // The sample is the call's only parameter, and the stanza is written as it would go on the
        // wire, so the levels that the RPC wrapping adds are counted too.
        XMPPJabberRPCModule::methodCall(QStringLiteral("2001@localhost/desk"), method, {sim.sampleEvent(method)}).toXml(&writer);
        XmppStreamScanner scanner;
        QByteArray out;
        scanner.feed(Header + stanza, &out);
        EXPECT_EQ(out, Header + stanza) << method.toStdString();

        // Levels counted apart from the scanner: the stanza is at 1.
        QXmlStreamReader reader(stanza);
        int level = 0;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            // The level is raised only for a start element, because the right side of && is not
            // evaluated otherwise. A start element that sets no new record falls through to the
            // next test, which it fails, so its level stays counted. For "<iq><query/></iq>" the
            // level runs 1, 2, 1, 0.
            if (token == QXmlStreamReader::StartElement && ++level > deepest) {
                deepest = level;
                deepestEvent = method;
            } else if (token == QXmlStreamReader::EndElement) {
                --level;
            }
        }
        // atEnd() is also true after a parse error, which would end the count early and make the
        // depth too small.
        EXPECT_FALSE(reader.hasError()) << method.toStdString();
    }
    std::printf("deepest event: %s, %d levels\n", deepestEvent.toUtf8().constData(), deepest);
    // Doubling the measured depth states the margin: with a deepest event of 10 levels, for
    // example, the bound must be at least 20.
    EXPECT_LE(deepest * 2, XmppStreamScanner::MaxStanzaDepth) << deepestEvent.toStdString();
}
