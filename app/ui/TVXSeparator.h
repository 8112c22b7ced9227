#pragma once

#include <QWidget>

// A horizontal double line, 2 points high (dark over light), 3 points in from either end; it takes any width.
class TVXSeparator : public QWidget {
    Q_OBJECT
public:
    explicit TVXSeparator(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A vertical double line, 2 points wide (light beside dark); it takes any height.
class TVXVerticalSeparator : public QWidget {
    Q_OBJECT
public:
    explicit TVXVerticalSeparator(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
