#pragma once

#include <QProxyStyle>

// The style of the chat window's tab bar: a dark bar, tabs 24 points high separated by thin dark lines, the
// selected tab in the window colour reaching one point into the content below, centred titles that dim while the
// window is neither active nor attached to another window. Only horizontal tab bars are drawn.
//
// Main thread only.
class TVXTabStyle : public QProxyStyle {
    Q_OBJECT
public:
    TVXTabStyle();

    static QString name() { return QStringLiteral("Tolvanex"); }
    static bool supportsOrientation(Qt::Orientation orientation) { return orientation == Qt::Horizontal; }
    static constexpr int TabHeight = 24;
    static constexpr int TitleInset = 42;
    static constexpr int LeftMargin = -1;
    static constexpr int RightMargin = -1;
    static constexpr int TopMargin = 0;

    // The add button at the right end of a bar of the given frame: 18 points wide, as high as the bar.
    static QSize addTabButtonSize(const QRect &barFrame) { return {18, barFrame.height()}; }
    static QRect addTabButtonRect(const QRect &barFrame);
    static QRect overflowButtonRect(const QRect &barFrame, const QSize &buttonSize);
    // The title's band in a tab: 42 points in from either side, centred vertically for a title titleHeight high.
    static QRect titleRect(const QRect &tabBounds, int titleHeight);
    // A tab's unread count as shown on it.
    static QString objectCountText(quint64 count);
    // The title colour: active when the tab bar's window is active or attached to another window.
    static QColor titleColor(bool windowActive, bool attached);
    // Close-button looks by type: 0 and 3 normal, 1 and 4 rollover, 2 and 5 pressed; -1 (no image) for others.
    enum CloseButtonLook { NoCloseButton = -1, CloseNormal = 0, CloseRollover = 1, ClosePressed = 2 };
    static CloseButtonLook closeButtonLook(int type);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};
