#pragma once

#include "TVXCustomToolTip.h"
#include "YXIFunctionKey.h"

#include <QPointer>

class QTimer;
class TVXHighlightView;

// What a tile shows on a key body besides the lamp: the texts, the avatar and the badges. The grid's tiles, the
// consultation tab and the key editor fill it from a key.
struct TVXFunctionKeyTileContent {
    // The busy-lamp parts show: avatar, badges and the menu disclosure.
    bool busyLamp = false;
    QString name;
    // The second line (busy lamps and quick dials only).
    QString number;
    // The avatar of a busy lamp (null: the default portrait); a ringing one shows the grab image under the mouse.
    QImage avatar;
    bool ringing = false;
    bool doNotDisturb = false;
    bool redirect = false;
    QString chatPresence;
    // The room kept free at the right for the blind-transfer button.
    bool transferButton = false;

    bool operator==(const TVXFunctionKeyTileContent &o) const
    {
        return busyLamp == o.busyLamp && name == o.name && number == o.number && avatar.cacheKey() == o.avatar.cacheKey() &&
               ringing == o.ringing && doNotDisturb == o.doNotDisturb && redirect == o.redirect &&
               chatPresence == o.chatPresence && transferButton == o.transferButton;
    }
    bool operator!=(const TVXFunctionKeyTileContent &o) const { return !(*this == o); }
};

// Paints one function key: the lamp and body of a busy-lamp key, the plain body of a quick dial, the switch body
// with its on/off icon for every other kind; over it the tile's content: avatar, name and number, the
// do-not-disturb, diversion and chat-presence badges and a busy lamp's menu disclosure, all painted here (one
// widget per key; only the blind-transfer button is a child, made by the tile when shown). A ringing busy lamp
// animates its lamp (0.125 s a frame) and offers the grab tool tip over the whole key; a talking one the call
// tool tip over the lamp; the diversion badge its own rich tool tip. The lamp, the do-not-disturb badge and an
// elided text have plain tool tips. A double click sends the press up the widget chain; a press on the
// disclosure announces menuButtonPressed.
//
// Main thread only.
class TVXFunctionKeyView : public TVXCustomToolTipView {
    Q_OBJECT
    Q_PROPERTY(int state READ state WRITE setState)
    Q_PROPERTY(bool mouseOver READ isMouseOver NOTIFY mouseOverChanged)
public:
    static constexpr int RingingFrameMs = 125;
    // The room a busy-lamp tile's name gets at least where tiles must stay readable.
    static constexpr int ReadableNameWidth = 100;
    // The narrowest tile whose name keeps ReadableNameWidth beside all its badges (and the transfer button).
    static constexpr int readableTileWidth(bool transferButton)
    {
        return 8 + 18 + (transferButton ? 30 : 0) + 3 * 15 + 48 + 2 + ReadableNameWidth;
    }
    static constexpr int ChatBubbleStyle = 1;
    static inline const QRect LampRect{0, 0, 10, 36};
    static inline const QRect RingingRect{1, 12, 8, 12};

    // Where the tile's parts lie in a view of a width (empty rectangles for parts not shown).
    struct Layout {
        QRect avatar, name, number, menuButton, transferButton, chatPresence, redirect, doNotDisturb;
    };
    enum class Part { None, Lamp, Avatar, Name, Number, MenuButton, TransferButton, ChatPresence, Redirect, DoNotDisturb };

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

    TVXFunctionKeyTileContent tileContent() const { return m_content; }
    void setTileContent(const TVXFunctionKeyTileContent &content);
    // The parts as laid out now, and the part under a point (view coordinates).
    Layout tileLayout() const;
    Part partAt(const QPoint &pos) const;
    // The elided texts as painted now.
    QString displayedName() const;
    QString displayedNumber() const;

    TVXCustomToolTip *callInfoToolTip() const { return m_callInfoToolTip; }
    TVXCustomToolTip *callGrabbingToolTip() const { return m_callGrabbingToolTip; }
    // The diversion badge's tool tip, registered over the badge while it shows.
    TVXCustomToolTip *redirectToolTip() const { return m_redirectToolTip; }
    int callInfoToolTipTag() const { return m_callInfoToolTipTag; }
    int redirectToolTipTag() const { return m_redirectToolTipTag; }
    // Runs exactly while a busy lamp rings; the animation's frame counter.
    QTimer *ringingAnimationTimer() const { return m_ringingAnimationTimer; }
    int ringingAnimationCounter() const { return m_ringingAnimationCounter; }
    void ringingAnimationTimerFired();
    // The drop highlight, made on first use.
    TVXHighlightView *highlightView();

    // The lamp's plain tool tip.
    QString stringForToolTip() const;
    // The plain tool tip at a point: the lamp's, the do-not-disturb badge's, or an elided text in full.
    QString plainToolTipAt(const QPoint &pos) const;
    // The image names the current drawing uses: the three body parts, the overlay's when the mouse is over it, and
    // the icon (empty when none).
    QStringList imageNames() const;
    // The image drawn for a chat presence, empty when none.
    static QString chatPresenceImageName(const QString &chatPresence);

    QSize sizeHint() const override;

signals:
    void mouseOverChanged();
    // A left press on the menu disclosure of a busy lamp.
    void menuButtonPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setMouseOver(bool over);
    void startRingingAnimation();
    void stopRingingAnimation();
    void updateRedirectToolTip();
    void paintContent(QPainter &painter, const Layout &layout);

    QString m_ID;
    QString m_type;
    int m_state = TVXFunctionKeyViewStateOther;
    int m_style = 0;
    bool m_mouseOver = false;
    TVXFunctionKeyTileContent m_content;
    TVXCustomToolTip *m_callInfoToolTip;
    TVXCustomToolTip *m_callGrabbingToolTip;
    TVXCustomToolTip *m_redirectToolTip;
    int m_callInfoToolTipTag = 0;
    int m_redirectToolTipTag = 0;
    QRect m_redirectToolTipRect;
    QTimer *m_ringingAnimationTimer = nullptr;
    int m_ringingAnimationCounter = 0;
    QPointer<TVXHighlightView> m_highlightView;
};

// How a chat presence is drawn and named: available (also free for chat), away (also extended away), do not
// disturb, or nothing (unavailable and unknown values).
enum class TVXChatPresenceKind { None, Available, Away, DoNotDisturb };
TVXChatPresenceKind TVXChatPresenceKindOf(const QString &chatPresence);

// The function keys' images (registered with the theme's on first use). Main thread only.
QImage functionKeyImage(const QString &name);
