#pragma once

#include <QWidget>

// A container that paints the window background colour with rounded corners (cornerRadius points, 5 from
// creation) behind its children. Main thread only.
class TVXRoundedCornersView : public QWidget {
    Q_OBJECT
public:
    explicit TVXRoundedCornersView(QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius = 5.0;
};
