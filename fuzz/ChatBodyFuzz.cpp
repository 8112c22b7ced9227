// libFuzzer target over message body rendering: any bytes as a UTF-8 body, with and without emoticons. Checks that
// links lie inside the text in order without overlapping, carry only web, mail and phone targets, and that the
// rich text escapes every tag of the body.
#include "ChatMessageBodyCache.h"
#include "FuzzCheck.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "chatbody_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    for (const bool emoticons : {false, true}) {
        const RenderedChatBody r = ChatBodyRendering::render(body, emoticons);
        fuzzCheck(r.text.size() <= ChatBodyRendering::MaxRenderedCharacters * 2, "a rendered text over its bound");
        int end = 0;
        for (const auto &link : r.links) {
            fuzzCheck(link.start >= end && link.length > 0 && link.start + link.length <= r.text.size(),
                      "a link outside the text or overlapping another");
            end = link.start + link.length;
            const QString scheme = link.url.scheme();
            fuzzCheck(scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp") ||
                          scheme == QLatin1String("mailto") || scheme == QLatin1String("tel"),
                      "a link to something other than the web, mail or a phone");
        }
        const QString html = r.toHtml();
        int anchors = 0;
        for (int at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at + 1)) {
            const QStringView rest = QStringView(html).mid(at);
            const bool known = rest.startsWith(QLatin1String("<a href=\"")) || rest.startsWith(QLatin1String("</a>")) ||
                               rest.startsWith(QLatin1String("<br>"));
            fuzzCheck(known, "a tag of the body in the rich text");
            anchors += rest.startsWith(QLatin1String("<a href")) ? 1 : 0;
        }
        fuzzCheck(anchors <= r.links.size(), "more anchors than links");
    }
    return 0;
}
