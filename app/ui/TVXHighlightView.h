#pragma once

#include <QWidget>

// The overlay a drop target shows while an acceptable drag hovers over it: translucent accent colour with a
// centred bold title. It starts hidden; its owner pins it over its content, shows and hides it.
class TVXHighlightView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    explicit TVXHighlightView(QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal size);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

signals:
    void titleChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    qreal m_fontSize = 16;
    qreal m_cornerRadius = 0;
};
