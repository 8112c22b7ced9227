#pragma once

#include <QObject>
#include <QTimer>

// Text cursors stop blinking after a while without input, as the desktop's do, and blink again at the next key,
// click or window activation: a window left open with a focused field repaints nothing. While it exists it owns the
// application's cursor flash time, and gives the one it found back when it goes.
//
// Main thread only.
class CursorBlinkTimeout : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 10000;

    explicit CursorBlinkTimeout(int timeoutMs = DefaultTimeoutMs, QObject *parent = nullptr);
    ~CursorBlinkTimeout() override;

    bool isBlinking() const { return !m_stopped; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void wake();

    int m_flashTime;
    bool m_stopped = false;
    QTimer m_timer;
};
