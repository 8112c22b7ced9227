#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class QTimer;
class TVXToolTipBackgroundView;

// The content of one rich tool tip: a title line, content lines (rich text, one line per "\n" or "<br>"),
// a background colour and whether separator lines divide the content lines. A new one is empty.
class TVXCustomToolTip : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(bool drawsSeparators READ drawsSeparators WRITE setDrawsSeparators NOTIFY drawsSeparatorsChanged)
public:
    explicit TVXCustomToolTip(QObject *parent = nullptr) : QObject(parent) {}

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString content() const { return m_content; }
    void setContent(const QString &content);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &colour);
    bool drawsSeparators() const { return m_drawsSeparators; }
    void setDrawsSeparators(bool draws);

signals:
    void titleChanged();
    void contentChanged();
    void backgroundColorChanged();
    void drawsSeparatorsChanged();

private:
    QString m_title;
    QString m_content;
    QColor m_backgroundColor;
    bool m_drawsSeparators = false;
};

// A view with rich tool tips: one for the whole view (customToolTip) and one per registered rectangle. When the
// mouse enters a registered rectangle (or the view, for the whole-view tool tip) while the application is active,
// the tool tip shows after resting one second; leaving any rectangle hides it, even when the mouse is still in
// another. The shared TVXToolTipController shows it, following the tool tip's changes while shown.
//
// Main thread only.
class TVXCustomToolTipView : public QWidget {
    Q_OBJECT
public:
    static constexpr int ShowDelayMs = 1000;

    explicit TVXCustomToolTipView(QWidget *parent = nullptr);
    ~TVXCustomToolTipView() override;

    // Registers toolTip for rect (view coordinates); answers the tag that removes it again.
    int addCustomToolTip(TVXCustomToolTip *toolTip, const QRect &rect);
    void removeCustomToolTip(int tag);
    TVXCustomToolTip *customToolTip() const { return m_customToolTip; }
    void setCustomToolTip(TVXCustomToolTip *toolTip) { m_customToolTip = toolTip; }
    // The tool tip shown or about to be shown; an empty one before any.
    TVXCustomToolTip *activeToolTip() const { return m_activeToolTip; }
    // The pending show; the test's clock: firing it is showToolTip().
    QTimer *customToolTipTimer() const { return m_timer; }
    void showToolTip();
    void hideToolTip();

    // Whether the application is active: the application's state unless replaced (tests); none restores that.
    void setApplicationActiveTest(std::function<bool()> test);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

    // The mouse entered a rectangle (tag 0: the whole view) or left one.
    void mouseEnteredRect(int tag);
    void mouseExitedRect(int tag);

private:
    void trackMouse(const QPoint &pos, bool inside);

    struct Entry {
        QPointer<TVXCustomToolTip> toolTip;
        QRect rect;
    };
    QHash<int, Entry> m_toolTips;
    QList<int> m_inside; // tags of the rectangles the mouse is in (0: the whole view)
    int m_nextTag = 1;
    QPointer<TVXCustomToolTip> m_customToolTip;
    QPointer<TVXCustomToolTip> m_activeToolTip;
    TVXCustomToolTip *m_emptyToolTip;
    QTimer *m_timer;
    std::function<bool()> m_applicationActive;
};

// The one tool-tip window of the application: title and content of the tool tip it is bound to, drawn on a
// TVXToolTipBackgroundView 19 points below the mouse, fading out in 0.8 s when hidden. Posts
// TVXToolTipControllerToolTipWillAppearNotification (user info: the view under TVXToolTipControllerViewKey) at
// every show and TVXToolTipControllerToolTipWillDisappearNotification (empty user info) at every hide.
//
// Main thread only.
class TVXToolTipController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(bool drawsSeparators READ drawsSeparators WRITE setDrawsSeparators NOTIFY drawsSeparatorsChanged)
public:
    static constexpr const char *WillAppearNotification = "TVXToolTipControllerToolTipWillAppearNotification";
    static constexpr const char *WillDisappearNotification = "TVXToolTipControllerToolTipWillDisappearNotification";
    static constexpr const char *ViewKey = "TVXToolTipControllerViewKey";
    static constexpr int OffsetBelowMouse = 19;
    static constexpr qreal ShownOpacity = 0.95;
    static constexpr int FadeOutMs = 800;

    static TVXToolTipController *sharedToolTipController();

    QString title() const;
    void setTitle(const QString &title);
    QString content() const;
    void setContent(const QString &content);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &colour);
    bool drawsSeparators() const;
    void setDrawsSeparators(bool draws);

    void showToolTipNearPoint(const QPoint &globalPoint, QWidget *view);
    void hideToolTip();

    // Follows toolTip's four values until unbind(); the tool tip bound now, if any.
    void bind(TVXCustomToolTip *toolTip);
    void unbind();
    TVXCustomToolTip *boundToolTip() const { return m_bound; }
    QWidget *window() const;
    TVXToolTipBackgroundView *backgroundView() const { return m_background; }

signals:
    void titleChanged();
    void contentChanged();
    void backgroundColorChanged();
    void drawsSeparatorsChanged();

private:
    TVXToolTipController();
    void relayout();

    std::unique_ptr<QWidget> m_window;
    TVXToolTipBackgroundView *m_background;
    QPointer<TVXCustomToolTip> m_bound;
    QList<QMetaObject::Connection> m_bindings;
    QPointer<QObject> m_fade; // the running fade-out
};

// The content of the tool-tip window: a title band 14 points high in the window colour at the top, a one-point
// frame, the title in the band and one content line every 14 points below; with drawsSeparators, lines between
// the content lines.
class TVXToolTipBackgroundView : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 14;
    static constexpr int Margin = 8;

    explicit TVXToolTipBackgroundView(QWidget *parent = nullptr);

    bool drawsSeparators() const { return m_drawsSeparators; }
    void setDrawsSeparators(bool draws);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString content() const { return m_content; }
    void setContent(const QString &content);
    QStringList contentLines() const;
    // Heights from the bottom at which a view of this height draws separators: every 14 points, none with fewer
    // than three rows.
    static QList<int> separatorPositions(int height);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_drawsSeparators = false;
    QString m_title;
    QString m_content;
};
