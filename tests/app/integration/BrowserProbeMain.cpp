// A browser window on a virtual X server against loopback pages: a plain HTTP page, a page behind a self-signed
// certificate and an address nobody answers. Prints what happens, one event a line ("loaded", "prompt", "sheet",
// "error", ...), for the browser view's test; the certificate question is the program's own, answered with its
// "Continue" or "Cancel" button. With an output folder it also saves the pictures of the window, the window with
// the certificate question on it and the error page (scripts/screenshots).
//   browser_probe reject|accept [OUTPUT-FOLDER]
#include "CertificateTrustDialog.h"
#include "ConnectionPrompts.h"
#include "Settings.h"
#include "TVXBrowserViewHost.h"
#include "TVXBrowserWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXUIEnvironment.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// One fixed page over HTTP, or over HTTPS with the certificate given.
class PageServer : public QTcpServer {
public:
    PageServer(const QByteArray &title, const QSslCertificate &certificate = QSslCertificate(), const QSslKey &key = QSslKey(),
               quint16 port = 0)
        : m_title(title), m_certificate(certificate), m_key(key)
    {
        listen(QHostAddress::LocalHost, port);
    }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"))
            .arg(serverPort())
            .arg(path);
    }
    QByteArray lastRequestLine;
    int pageRequests = 0; // of "/"

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            const QByteArray request = socket->readAll();
            if (!request.startsWith("GET"))
                return;
            lastRequestLine = request.left(request.indexOf('\r'));
            if (lastRequestLine.startsWith("GET / "))
                ++pageRequests;
            const QByteArray body = "<!DOCTYPE html><html><head><title>" + m_title +
                                    "</title><style>body{font-family:sans-serif;background:#f4f5f7;color:#222;margin:0}"
                                    "header{background:#2f6db5;color:#fff;padding:14px 20px;font-size:18px}"
                                    "main{padding:20px} td{padding:4px 12px 4px 0}</style></head><body><header>" +
                                    m_title + "</header><main><table><tr><td>Request</td><td>" +
                                    QString::fromLatin1(lastRequestLine).toHtmlEscaped().toUtf8() +
                                    "</td></tr><tr><td>Customer</td><td>Jordan Lee, Example GmbH</td></tr>"
                                    "<tr><td>Open tickets</td><td>2</td></tr></table></main></body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (!m_certificate.isNull()) {
            socket->setLocalCertificate(m_certificate);
            socket->setPrivateKey(m_key);
            socket->startServerEncryption();
        }
    }

private:
    QByteArray m_title;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A server that takes requests and never answers them: a page still loading.
class SilentServer : public QTcpServer {
public:
    SilentServer() { listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/slow").arg(serverPort()); }
    int requests = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (socket->readAll().startsWith("GET"))
                ++requests;
        });
    }
};

void say(const char *event)
{
    std::printf("%s\n", event);
    std::fflush(stdout);
}

// The web view's loads as it reports them: true for a page, false for the error page.
class LoadRecorder : public QObject {
    Q_OBJECT
public:
    QList<bool> loads;
public slots:
    void pageLoaded(bool ok) { loads.append(ok); }
};

} // namespace

int main(int argc, char **argv)
{
    // As the program's: its windows draw without OpenGL, the browser's among them.
    TVXUIEnvironment::setApplicationAttributes();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s reject|accept [OUTPUT-FOLDER]\n", argv[0]);
        return 2;
    }
    const bool accept = qstrcmp(argv[1], "accept") == 0;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!out.isEmpty())
        QDir().mkpath(out);
    QScreen *screen = QGuiApplication::primaryScreen();
    // The web engine paints after it reports a load: waits until the window shows colour at point.
    const auto shows = [&](QWidget *window, const QPoint &point, QRgb colour) {
        return TestSupport::waitUntil(
            [&] {
                const QColor seen =
                    screen->grabWindow(0, window->x() + point.x(), window->y() + point.y(), 1, 1).toImage().pixelColor(0, 0);
                const QColor want(colour);
                return qAbs(seen.red() - want.red()) < 8 && qAbs(seen.green() - want.green()) < 8 &&
                       qAbs(seen.blue() - want.blue()) < 8;
            },
            20000);
    };
    const auto picture = [&](QWidget *window, const char *name) {
        if (out.isEmpty() || !window)
            return true;
        return TestSupport::waitUntilPainted(window) &&
               TestSupport::savePicture(screen->grabWindow(0, window->x(), window->y(), window->width(), window->height()),
                                        QDir(out).filePath(QString::fromLatin1(name)));
    };

    QTemporaryDir keys;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout",
                   keys.filePath("key.pem"), "-out", keys.filePath("cert.pem")});
    if (!openssl.waitForFinished(60000))
        return 3;
    QFile keyFile(keys.filePath(QStringLiteral("key.pem")));
    keyFile.open(QIODevice::ReadOnly);
    const QSslKey key(&keyFile, QSsl::Rsa);
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(keys.filePath(QStringLiteral("cert.pem")));
    if (chain.isEmpty() || key.isNull())
        return 3;

    PageServer plain("Customer Record 0301234567");
    PageServer secure("Ticket System", chain.first(), key);
    QTcpServer closed; // a port that answers nobody once closed
    closed.listen(QHostAddress::LocalHost);
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    bool ok = true;
    // The program's question, answered by its buttons as a person would once it shows.
    ConnectionPrompts prompts;
    TVXThemeWindow *browser = nullptr;
    int answers = 0;
    TVXBrowserViewHost host;
    host.askServerTrust = [&](const QList<QSslCertificate> &certificates, const QString &server, QWidget *sheetWindow,
                              std::function<void(bool)> answer) {
        say("prompt");
        prompts.askServerTrust(certificates, server, {}, sheetWindow, [&answers, answer](bool trusted) {
            ++answers;
            answer(trusted);
        });
        QTimer::singleShot(0, [&, sheetWindow] {
            // A sheet: window-modal on the browser window, hanging from its title bar.
            auto *sheet = qobject_cast<CertificateTrustDialog *>(TestSupport::waitForSheet(browser));
            const bool isSheet = sheet && sheetWindow == browser && sheet->parentWidget() == browser &&
                                 sheet->windowModality() == Qt::WindowModal &&
                                 sheet->pos().y() == browser->sheetRect(sheet->frameGeometry()).y();
            say(isSheet ? "sheet" : "not-a-sheet");
            if (!sheet) {
                answer(false); // not asked where it should be: refused
                return;
            }
            if (!out.isEmpty()) {
                const QRect shown = browser->frameGeometry().united(sheet->frameGeometry());
                ok = TestSupport::waitUntilPainted(sheet) &&
                     TestSupport::savePicture(screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()),
                                              QDir(out).filePath(QStringLiteral("browser-certificate-sheet.png"))) &&
                     ok;
            }
            if (accept)
                sheet->acceptButton()->click();
            else if (!TestSupport::answerSheet(browser, QStringLiteral("Cancel")))
                say("no-cancel-button");
        });
    };
    host.errorPageHTML = TVXBrowserWindowController::errorPageHTML();
    host.log = [](int level, const char *, const char *, int, const QString &line) {
        if (level > 0)
            std::fprintf(stderr, "%s\n", qPrintable(line));
    };

    QTemporaryDir home;
    Settings settings(home.filePath(QStringLiteral("probe.conf")));
    TVXUIEnvironment::shared()->setSettings(&settings); // the window's frame and visibility
    const QVariantMap config{{"ID", "A4E2B7C1-3D5F-4A6B-9C8D-7E1F2A3B4C33"},
                             {"name", "Customer Record"},
                             {"URL", plain.url()},
                             {"callResponseURL", plain.url(QStringLiteral("/find?number=$(callerid)"))},
                             {"callState", 1}};
    TVXBrowserWindowController window(config, host);
    browser = window.window();
    QObject *view = window.contentView();
    if (!view || !view->metaObject()->indexOfSignal("pageLoaded(bool)")) {
        say("no-web-view");
        return 4;
    }
    LoadRecorder recorder;
    QObject::connect(view, SIGNAL(pageLoaded(bool)), &recorder, SLOT(pageLoaded(bool)));
    const auto waitLoad = [&](bool expected) {
        const int before = recorder.loads.size();
        return TestSupport::waitUntil([&] { return recorder.loads.size() > before; }, 60000) && recorder.loads.last() == expected;
    };
    window.showWindow();
    window.window()->resize(760, 480);
    if (!waitLoad(true))
        return 5;
    say("loaded");
    // Drawn on the display, not only loaded.
    if (!shows(window.window(), QPoint(300, 50), qRgb(0x2f, 0x6d, 0xb5))) // the page's header
        say("page-not-drawn");
    ok = picture(window.window(), "browser-window.png") && ok;

    // A call's page behind a self-signed certificate: the question, then the page or the error page.
    window.updateURL(QUrl(secure.url(QStringLiteral("/find?number=0301234567"))));
    if (!waitLoad(accept))
        return 6;
    say(answers != 1 ? "answered-not-once" : accept ? "loaded-secure" : "error");
    if (!accept) {
        if (!shows(window.window(), QPoint(300, 60), qRgb(0x2b, 0x2b, 0x2e))) // the error page's background
            say("error-page-not-drawn");
        ok = picture(window.window(), "browser-error-page.png") && ok;
    }

    // A page still loading when the next call's page comes: the next page shows, no error page in between.
    SilentServer slow;
    window.updateURL(QUrl(slow.url()));
    if (!TestSupport::waitUntil([&] { return slow.requests > 0; }, 60000))
        return 7;
    const int loadsBefore = int(recorder.loads.size());
    window.updateURL(QUrl(plain.url(QStringLiteral("/find?number=0307654321"))));
    const bool shown =
        TestSupport::waitUntil([&] { return recorder.loads.size() > loadsBefore && recorder.loads.last(); }, 30000);
    say(shown && !recorder.loads.mid(loadsBefore).contains(false) ? "superseded" : "superseded-error");

    // An address nobody answers: the error page. Once a server answers there, reloading the error page loads the
    // configured address again.
    window.updateURL(QUrl(unreachable));
    if (!waitLoad(false))
        return 8;
    say("unreachable-error");
    PageServer late("Back Online", QSslCertificate(), QSslKey(), quint16(QUrl(unreachable).port()));
    QMetaObject::invokeMethod(view, "reloadPage");
    if (!waitLoad(true))
        return 9;
    say(late.lastRequestLine.startsWith("GET / ") ? "reloaded" : "reloaded-elsewhere");
    window.closeWindow();
    say(settings.boolForKey(window.identifier() + QStringLiteral("-Visible")) ? "still-visible" : "closed");

    // Shown again: the configured address is loaded afresh.
    const int requestsBefore = late.pageRequests;
    window.showWindow();
    say(TestSupport::waitUntil([&] { return late.pageRequests > requestsBefore; }, 20000) ? "reshown-loaded" : "reshown-kept");
    window.closeWindow();
    return ok ? 0 : 1;
}

#include "BrowserProbeMain.moc"
