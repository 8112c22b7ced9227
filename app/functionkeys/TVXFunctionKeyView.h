#pragma once

#include "TVXCustomToolTip.h"
#include "YXIFunctionKey.h"

#include <QPointer>

class QTimer;
class TVXHighlightView;

// Paints one function key: the lamp and body of a busy-lamp key, the plain body of a quick dial, the switch body
// with its on/off icon for every other kind. A ringing busy lamp animates its lamp (0.125 s a frame) and offers
// the grab tool tip over the whole key; a talking one the call tool tip over the lamp; the lamp itself has a
// plain tool tip. A double click sends the press up the widget chain. The tile feeds it ID, kind and state.
//
// Main thread only.
class TVXFunctionKeyView : public TVXCustomToolTipView {
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE setState)
    Q_PROPERTY(bool mouseOver READ isMouseOver NOTIFY mouseOverChanged)
public:
    static constexpr int RingingFrameMs = 125;
    static constexpr int ChatBubbleStyle = 1;
    static inline const QRect LampRect{0, 0, 10, 36};
    static inline const QRect RingingRect{1, 12, 8, 12};

    explicit TVXFunctionKeyView(QWidget *parent = nullptr);
    ~TVXFunctionKeyView() override;

    QString ID() const { return m_ID; }
    void setID(const QString &ID) { m_ID = ID; }
    // None draws and behaves as a busy lamp.
    QString type() const { return m_type; }
    void setType(const QString &type);
    int state() const { return m_state; }
    void setState(int state);
    int style() const { return m_style; }
    void setStyle(int style);
    bool isMouseOver() const { return m_mouseOver; }
    bool isBLF() const;
    bool isQuickDial() const;

    TVXCustomToolTip *callInfoToolTip() const { return m_callInfoToolTip; }
    TVXCustomToolTip *callGrabbingToolTip() const { return m_callGrabbingToolTip; }
    int callInfoToolTipTag() const { return m_callInfoToolTipTag; }
    // Runs exactly while a busy lamp rings; the animation's frame counter.
    QTimer *ringingAnimationTimer() const { return m_ringingAnimationTimer; }
    int ringingAnimationCounter() const { return m_ringingAnimationCounter; }
    void ringingAnimationTimerFired();
    // The drop highlight, made on first use.
    TVXHighlightView *highlightView();

    // The lamp's plain tool tip.
    QString stringForToolTip() const;
    // The image names the current drawing uses: the three body parts, the overlay's when the mouse is over it, and
    // the icon (empty when none).
    QStringList imageNames() const;

    QSize sizeHint() const override;

signals:
    void mouseOverChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setMouseOver(bool over);
    void startRingingAnimation();
    void stopRingingAnimation();

    QString m_ID;
    QString m_type;
    int m_state = TVXFunctionKeyViewStateOther;
    int m_style = 0;
    bool m_mouseOver = false;
    TVXCustomToolTip *m_callInfoToolTip;
    TVXCustomToolTip *m_callGrabbingToolTip;
    int m_callInfoToolTipTag = 0;
    QTimer *m_ringingAnimationTimer = nullptr;
    int m_ringingAnimationCounter = 0;
    QPointer<TVXHighlightView> m_highlightView;
};

// The do-not-disturb badge of a busy-lamp tile.
class TVXBLFFunctionKeyDNDView : public QWidget {
    Q_OBJECT
public:
    explicit TVXBLFFunctionKeyDNDView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The call-diversion badge: its whole-view tool tip lists the watched user's redirects.
class TVXBLFFunctionKeyRedirectView : public TVXCustomToolTipView {
    Q_OBJECT
public:
    explicit TVXBLFFunctionKeyRedirectView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The chat-presence bubble: drawn by a chat-presence value, nothing for unavailable or unknown ones.
class TVXBLFFunctionKeyChatPresenceView : public QWidget {
    Q_OBJECT
public:
    explicit TVXBLFFunctionKeyChatPresenceView(QWidget *parent = nullptr) : QWidget(parent) {}
    QString state() const { return m_state; }
    void setState(const QString &state);
    // The image drawn for a presence, empty when none.
    static QString imageName(const QString &state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_state;
};

// How a chat presence is drawn and named: available (also free for chat), away (also extended away), do not
// disturb, or nothing (unavailable and unknown values).
enum class TVXChatPresenceKind { None, Available, Away, DoNotDisturb };
TVXChatPresenceKind TVXChatPresenceKindOf(const QString &chatPresence);

// The function keys' images (registered with the theme's on first use). Main thread only.
QImage functionKeyImage(const QString &name);
