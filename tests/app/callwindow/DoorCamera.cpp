/*
 * Serves a drawn door picture over HTTP on the loopback interface, from a thread of its own, with
 * answers that can be switched while it runs. start() registers the handler and binds a port
 * before the thread begins to listen, so url() is useful only after it. Each request takes the
 * current answer under m_mutex, waiting on m_changed while a slow picture is asked for.
 * setAnswer() and stop() change that shared state under the same mutex and wake the waiting
 * requests.
 */
#include "DoorCamera.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <httplib.h>

DoorCamera::DoorCamera() : m_server(std::make_unique<httplib::Server>())
{
}

DoorCamera::~DoorCamera()
{
    // A std::thread destroyed while joinable ends the program, and the listening thread uses
    // m_server through a raw pointer, so it must be joined before the members go.
    stop();
}

QByteArray DoorCamera::picture(int shade)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The red part runs from 170 to 189 and repeats every 20 shades: shade 21 gives 171, as shade
    // 1 does.
    painter.fillRect(image.rect(), QColor(170 + shade % 20, 160, 140)); // the wall
    painter.fillRect(QRect(110, 40, 100, 200), QColor(90, 60, 40));     // the door
    painter.fillRect(QRect(122, 56, 76, 70), QColor(110, 80, 55));
    painter.setBrush(QColor(210, 190, 90));
    painter.drawEllipse(QPoint(196, 150), 5, 5); // the handle
    painter.setBrush(QColor(60, 80, 130));
    QPainterPath body;
    body.addRoundedRect(QRectF(40, 150, 70, 100), 30, 30); // a visitor
    painter.fillPath(body, QColor(60, 80, 130));
    painter.setBrush(QColor(235, 200, 170));
    painter.drawEllipse(QPoint(75, 125), 22, 24);
    painter.setPen(Qt::white);
    painter.drawText(QRect(8, 8, 200, 20), QStringLiteral("FRONT DOOR  CAM 1"));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return jpeg;
}

bool DoorCamera::start()
{
    m_server->Get("/camera.jpg", [this](const httplib::Request &, httplib::Response &response) {
        const int count = ++m_requests;
        Answer answer;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_answer != Answer::SlowPicture || m_stopping; });
            // Copied under the lock so the answer is built without holding it. A request released
            // by stop() gets the plain picture and can finish.
            answer = m_stopping ? Answer::Picture : m_answer;
        }
        switch (answer) {
        case Answer::NotFound:
            response.status = 404;
            response.set_content("not here", "text/plain");
            return;
        case Answer::NotAnImage:
            response.set_content("<html>camera offline</html>", "text/html");
            return;
        case Answer::TooLong:
        case Answer::TooLongChunked: {
            // A good picture padded at its end: a reader without a bound would show it.
            auto padded = std::make_shared<std::string>(picture(count).toStdString());
            // Sets the total length, picture included, to TooLongBytes.
            padded->resize(TooLongBytes, '\0');
            if (answer == Answer::TooLong) {
                response.set_content(*padded, "image/jpeg");
                return;
            }
            // The provider runs after this handler has returned, so it shares ownership of the
            // bytes. A chunked answer announces no length, so the client has to count while
            // reading.
            response.set_chunked_content_provider("image/jpeg", [padded](size_t offset, httplib::DataSink &sink) {
                // Ends when the client hangs up, or after the whole length.
                if (offset >= padded->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(padded->data() + offset, std::min<size_t>(64 * 1024, padded->size() - offset));
            });
            return;
        }
        case Answer::TooWide: {
            // Few bytes but 5000 pixels across, so a limit on the download size alone does not
            // catch it.
            QImage wide(5000, 1, QImage::Format_RGB32);
            wide.fill(Qt::gray);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            wide.save(&buffer, "PNG");
            response.set_content(png.constData(), size_t(png.size()), "image/png");
            return;
        }
        case Answer::SlowPicture:
        case Answer::Picture:
            break;
        }
        const QByteArray jpeg = picture(count);
        response.set_content(jpeg.constData(), size_t(jpeg.size()), "image/jpeg");
    });
    // Binding here, before the thread starts, makes the port known when start() returns. On
    // failure no thread exists and stop() has nothing to do.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    return true;
}

void DoorCamera::setAnswer(Answer answer)
{
    {
        const std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    m_changed.notify_all();
}

void DoorCamera::stop()
{
    // True if start() never got as far as the thread, or if stop() has already run.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Must come before the join: a request still waiting for a slow picture would keep the
        // server from finishing, and join() would hang.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    m_thread.join();
}

QString DoorCamera::url(const QString &path) const
{
    // The path is appended as it is, so it needs its leading slash, as in "/camera.jpg".
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}
