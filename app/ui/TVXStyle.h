#pragma once

#include <QLineEdit>
#include <QProxyStyle>

// The themed look of the standard controls, over the Fusion style: dark text and search fields with rounded
// backgrounds, pop-up buttons showing "title ▾", check boxes and radio buttons from the theme's images, borderless
// buttons in greys by state, scroll bars with a rounded knob on a dark slot, split-view dividers 8 points wide
// with a framed groove. Its palette is the theme's (TVXTheme.h).
//
// Main thread only, like all drawing.
class TVXStyle : public QProxyStyle {
    Q_OBJECT
public:
    TVXStyle();

    QPalette standardPalette() const override;
    void polish(QPalette &palette) override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    // The clear button's icon is looked up when it is first drawn: it comes from the desktop's icon theme, whose
    // search reads the theme's folders, and a field shows the button only once it holds text.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // The image name of a check box: by control size (small or other), value (on counts mixed) and press.
    static QString checkBoxImageName(bool small, bool on, bool highlighted);
    static QString radioButtonImageName(bool on, bool highlighted);
    // The title colour of a check box by its enabled and on states.
    static QColor checkBoxTitleColor(bool enabled, bool on);
    // The colour of a borderless button's title and template image: pressed, enabled or disabled.
    static QColor buttonColor(bool highlighted, bool enabled);
    // The text a pop-up button shows: its title followed by " ▾".
    static QString popUpButtonTitle(const QString &title);
    // Corner radius of a field's background: 4 for search fields, 2 for text fields.
    static qreal fieldCornerRadius(const QWidget *field);
};

// A text field in the theme: a dark field with a lightly rounded background and a grey placeholder.
class TVXTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TVXTextField(QWidget *parent = nullptr);
};

// A search field: the text field with a corner radius of 4, a search icon and a clear button in the label colour.
class TVXSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit TVXSearchField(QWidget *parent = nullptr);
};
