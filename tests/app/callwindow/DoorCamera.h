#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// A door camera on loopback: a plain HTTP server whose one still image (/camera.jpg) is a JPEG picture, a 404, data
// that is no image, a picture held back until the answer changes (or the camera stops), or a hostile answer: longer
// than the client reads (said in its length, or sent in chunks without one) or a picture wider than it decodes.
// Serves from a thread of its own.
class DoorCamera {
public:
    enum class Answer { Picture, NotFound, NotAnImage, SlowPicture, TooLong, TooLongChunked, TooWide };

    // The length of the too long answers.
    static constexpr size_t TooLongBytes = 5 * 1024 * 1024;

    DoorCamera();
    ~DoorCamera();
    bool start();
    void stop();

    QString url(const QString &path = QStringLiteral("/camera.jpg")) const;
    void setAnswer(Answer answer);
    // Requests served so far.
    int requests() const { return m_requests; }
    // A JPEG picture of a front door with a visitor; each call may give another shade.
    static QByteArray picture(int shade = 0);

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Answer m_answer = Answer::Picture;
    bool m_stopping = false;
    std::atomic<int> m_requests{0};
};
