#pragma once

#include <QImage>
#include <QProxyStyle>

// The style of the tab bars (TVXTabBarView, registered there as "Tolvanex"): a dark bar, tabs 24 points high
// separated by thin dark lines, the selected tab in the window colour reaching one point into the content below,
// centred titles in the small system font that dim while the window is neither active nor attached to another
// window, close buttons at the left and the unseen-object count at the right. Only horizontal tab bars are drawn.
// Its drawing steps are also open to views that draw a tab row of their own.
//
// Main thread only.
class TVXTabStyle : public QProxyStyle {
    Q_OBJECT
public:
    Q_INVOKABLE TVXTabStyle();

    static QString name() { return QStringLiteral("Tolvanex"); }
    static bool supportsOrientation(Qt::Orientation orientation) { return orientation == Qt::Horizontal; }
    static constexpr int TabHeight = 24;
    static constexpr int TitleInset = 42;
    static constexpr int MaximumTabWidth = 280; // a longer title is cut
    static constexpr int LeftMargin = -1;
    static constexpr int RightMargin = -1;
    static constexpr int TopMargin = 0;
    static constexpr int CloseButtonLeft = 4; // a tab's close button, left of its icon
    static constexpr int CloseButtonSize = 16;
    static constexpr int IconLeft = 22; // a tab's icon, right of its close button
    static constexpr int IconSize = 16;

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
    // The close-button image of a type; null for a type without one. Loaded once, kept by look.
    static QImage closeButtonImage(int type);
    // The titles' and counts' font: the system font at its small control size.
    static QFont titleFont();

    // The bar's background: its bounds in the slot colour and a separator line along its top.
    static void drawBarBackground(QPainter *painter, const QRect &bounds);
    // A tab button's background: the selected one filled in the window colour one point lower than its frame,
    // each with a line at its left and its right end.
    static void drawTabButtonBackground(QPainter *painter, const QRect &frame, int index, int selectedIndex);
    // A title centred in its band, cut at its end to fit.
    static void drawTitle(QPainter *painter, const QRect &tabBounds, const QString &title, const QColor &colour);
    // The count at the right end of a tab on a rounded badge of colour; nothing for an empty text.
    static void drawObjectCount(QPainter *painter, const QRect &tabBounds, const QString &count, const QColor &colour);
    // The title colour for a widget, from its window's state.
    static QColor titleColor(const QWidget *widget);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    // The close button's place in a tab: CloseButtonLeft in from its left end, nearer for a wide button, always clear
    // of the icon.
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};
