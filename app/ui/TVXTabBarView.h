#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QStyle>
#include <QVariant>
#include <QWidget>

class QMenu;
class QTabBar;
class QToolButton;

// A bar of tab buttons to put above a tab view: tabs with a title, a close button and a count of unseen objects,
// an optional add button at the right end and an overflow button that lists every tab when they do not all fit.
// It asks a style object, picked by name among the registered tab styles, for its geometry and its drawing.
//
// Main thread only.
class TVXTabBarView : public QWidget {
    Q_OBJECT
public:
    explicit TVXTabBarView(QWidget *parent = nullptr);
    ~TVXTabBarView() override;

    // The style registry: a style class (a QStyle with an invokable default constructor) under its name.
    static void registerStyleClass(const QString &name, const QMetaObject &styleClass);
    static QStringList registeredStyleNames();
    // Draws through a new instance of the style registered under name; false (and no change) for an unknown one.
    bool setStyleNamed(const QString &name);
    QString styleName() const { return m_styleName; }
    QStyle *tabStyle() const { return m_style.get(); }

    QTabBar *tabBar() const { return m_tabBar; }
    int addTab(const QString &title);
    void removeTab(int index);
    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    void setTabsClosable(bool closable);
    // Selects a tab as the overflow menu does: one out of sight moves to the front first.
    void selectTab(int index);

    // What a tab stands for (the owner's object); kept with the tab when tabs move.
    void setTabIdentifier(int index, const QVariant &identifier);
    QVariant tabIdentifier(int index) const;
    int indexOfTabWithIdentifier(const QVariant &identifier) const;
    void setTabTitle(int index, const QString &title);
    void setTabIcon(int index, const QIcon &icon);
    // A tab without a close button cannot be closed from the bar.
    void setTabHasCloseButton(int index, bool has);
    bool tabHasCloseButton(int index) const;

    // Tab widths: sized to their titles (the default), or sharing the bar equally, each at least the minimum
    // and at most the smaller of the optimum and the maximum width.
    void setSizesButtonsToFit(bool fit);
    bool sizesButtonsToFit() const { return m_sizesButtonsToFit; }
    void setButtonWidths(int minimum, int optimum, int maximum);
    int buttonMinWidth() const { return m_buttonMinWidth; }
    int buttonOptimumWidth() const { return m_buttonOptimumWidth; }
    int buttonMaxWidth() const { return m_buttonMaxWidth; }
    // Close buttons only on the tab under the pointer.
    void setShowsCloseButtonsOnHover(bool onHover);
    bool showsCloseButtonsOnHover() const { return m_closeOnHover; }
    // Whether a bar of one tab offers to close it.
    void setCanCloseOnlyTab(bool can);
    bool canCloseOnlyTab() const { return m_canCloseOnlyTab; }

    // The count shown on a tab while showObjectCount is on, on a badge of colour.
    void setObjectCount(int index, quint64 count);
    quint64 objectCount(int index) const;
    void setShowObjectCount(int index, bool show);
    bool showsObjectCount(int index) const;
    void setObjectCountColor(int index, const QColor &colour);
    QColor objectCountColor(int index) const;

    void setShowsAddButton(bool shows);
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *overflowButton() const { return m_overflowButton; }
    // Only horizontal bars are drawn; a refused orientation changes nothing.
    bool setOrientation(Qt::Orientation orientation);
    Qt::Orientation orientation() const { return m_orientation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);
    void tabCloseRequested(int index);
    void addTabRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCloseButtons();
    int m_hoveredTab = -1;
    bool m_sizesButtonsToFit = true;
    int m_buttonMinWidth = 0;
    int m_buttonOptimumWidth = 0;
    int m_buttonMaxWidth = 0;
    bool m_closeOnHover = false;
    bool m_canCloseOnlyTab = true;

    void layoutBar();
    void showOverflowMenu();
    void styleTabButtons();

    QTabBar *m_tabBar;
    QToolButton *m_addButton;
    QToolButton *m_overflowButton;
    std::unique_ptr<QStyle> m_style;
    QString m_styleName;
    Qt::Orientation m_orientation = Qt::Horizontal;
};
