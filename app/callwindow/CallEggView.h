#pragma once

#include "CallEggTypes.h"

#include <QWidget>

// One tile of a call window, 74 points high: its background by its place in the stack (the first one rounds its
// upper corners on the title bar's colour, the last one its lower corners), the egg artwork by the call's style, a
// separator under the names and the socket behind the call buttons (a pair while the small button shows, else a
// single one, none when neither button shows). The tile's content lies on top.
//
// Main thread only.
class CallEggView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int style READ style WRITE setStyle)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(bool smallButtonHidden READ isSmallButtonHidden WRITE setSmallButtonHidden)
    Q_PROPERTY(bool bigButtonHidden READ isBigButtonHidden WRITE setBigButtonHidden)
public:
    static constexpr int Height = 74;

    explicit CallEggView(QWidget *parent = nullptr);

    int style() const { return m_style; }
    void setStyle(int style);
    int position() const { return m_position; }
    void setPosition(int position);
    bool isSmallButtonHidden() const { return m_smallButtonHidden; }
    void setSmallButtonHidden(bool hidden);
    bool isBigButtonHidden() const { return m_bigButtonHidden; }
    void setBigButtonHidden(bool hidden);
    // Drawn at the next redraw (setting it does not redraw).
    bool hasSeparatorLine() const { return m_hasSeparatorLine; }
    void setHasSeparatorLine(bool has) { m_hasSeparatorLine = has; }

    QSize sizeHint() const override { return {PreferredWidth, Height}; }
    QSize minimumSizeHint() const override { return {300, Height}; }

    // Where the drawing puts things (view coordinates): the separator, the sockets and the centres of their buttons.
    QRect separatorRect() const;
    QRect pairSocketRect() const;
    QRect singleSocketRect() const;
    static QString imageNameForStyle(int style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_style = CallEggStyleInc;
    int m_position = CallEggPositionTop;
    bool m_smallButtonHidden = false;
    bool m_bigButtonHidden = false;
    bool m_hasSeparatorLine = false;
};
