#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

// A door camera on loopback: a plain HTTP server whose one still image (/camera.jpg) is a JPEG picture, a 404, data
// that is no image, or a picture sent late. Serves from a thread of its own.
class DoorCamera {
public:
    enum class Answer { Picture, NotFound, NotAnImage, SlowPicture };

    DoorCamera();
    ~DoorCamera();
    bool start();
    void stop();

    QString url(const QString &path = QStringLiteral("/camera.jpg")) const;
    void setAnswer(Answer answer) { m_answer = answer; }
    // The delay of SlowPicture, in milliseconds.
    void setDelay(int msec) { m_delayMs = msec; }
    // Requests served so far.
    int requests() const { return m_requests; }
    // A JPEG picture of a front door with a visitor; each call may give another shade.
    static QByteArray picture(int shade = 0);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<Answer> m_answer{Answer::Picture};
    std::atomic<int> m_delayMs{3000};
    std::atomic<int> m_requests{0};
};
