#pragma once

#include <QLayout>
#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;
class Settings;
class TVXQuickAccessBarViewModel;

// The base of the quick access bar's parts: a controller with a view, an identifier ("VXQAB...ViewController"), a
// title, the user's hidden flag (the controller's, not its view's) and the narrowest width of its view.
//
// Main thread only.
class TVXQABSubviewViewContoller : public QObject {
    Q_OBJECT
public:
    explicit TVXQABSubviewViewContoller(const QString &identifier, const QString &title, QObject *parent = nullptr);
    ~TVXQABSubviewViewContoller() override;

    QString identifier() const { return m_identifier; }
    QString title() const { return m_title; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // The narrowest width in points; 0 when the part sets none.
    virtual qreal minWidth() const { return m_minWidth; }
    void setMinWidth(qreal width) { m_minWidth = width; }
    // The part's view, made on first use.
    QWidget *view();
    bool isViewLoaded() const { return bool(m_view); }

protected:
    virtual QWidget *loadView() = 0;

private:
    QString m_identifier;
    QString m_title;
    bool m_hidden = false;
    qreal m_minWidth = 0;
    QPointer<QWidget> m_view;
};

// The logo at the bar's end.
class TVXQABLogoViewController : public TVXQABSubviewViewContoller {
    Q_OBJECT
public:
    explicit TVXQABLogoViewController(QObject *parent = nullptr);

protected:
    QWidget *loadView() override;
};

// The line between two rows of the bar: 2 points high, two lines across its whole width.
class TVXQABHorizontalSeparatorView : public QWidget {
    Q_OBJECT
public:
    explicit TVXQABHorizontalSeparatorView(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {0, 2}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Lays the visible parts out in rows: each row packed from the left with a 2-point vertical separator between parts
// (6 points shorter than the part); a part starts a new row, under a horizontal separator inset 3 points from
// both edges, as soon as the width is less than the row's minimum widths plus 2 points per separator; a row's
// last part reaches to the right edge. The height is the rows' and separators' sum.
class TVXQABRowLayout : public QLayout {
    Q_OBJECT
public:
    explicit TVXQABRowLayout(QWidget *parent);
    ~TVXQABRowLayout() override;

    void setParts(const QList<TVXQABSubviewViewContoller *> &parts);
    // The row of each visible part (hidden ones -1), for a width.
    QList<int> rowsForWidth(int width) const;
    QList<QWidget *> separators() const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool apply) const;

    QList<TVXQABSubviewViewContoller *> m_parts;
    QList<QLayoutItem *> m_items;
    mutable QList<QPointer<QWidget>> m_separators;
};

// The bar's view: its parts in rows (TVXQABRowLayout), in the theme's window background colour.
class TVXQuickAccessBarView : public QWidget {
    Q_OBJECT
public:
    explicit TVXQuickAccessBarView(QWidget *parent = nullptr);
    QList<TVXQABSubviewViewContoller *> contentViewControllers() const { return m_parts; }
    void setContentViewControllers(const QList<TVXQABSubviewViewContoller *> &parts);
    TVXQABRowLayout *rowLayout() const { return m_layout; }
    // Lays the bar out again now.
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<TVXQABSubviewViewContoller *> m_parts;
    TVXQABRowLayout *m_layout;
};

// The quick access bar: status, dial, redirect, buttons and logo, in this order; every part but the status can be
// hidden from the bar's context menu, and stays so (the settings key "<identifier>Hidden", absent meaning shown;
// its view model, TVXQuickAccessBarViewModel, keeps that).
//
// Main thread only.
class TVXQuickAccessBarViewController : public QObject {
    Q_OBJECT
public:
    explicit TVXQuickAccessBarViewController(Settings *settings = nullptr, QObject *parent = nullptr);
    ~TVXQuickAccessBarViewController() override;

    TVXQuickAccessBarView *view() const { return m_view; }
    TVXQuickAccessBarViewModel *viewModel() const { return m_viewModel; }
    QList<TVXQABSubviewViewContoller *> contentViewControllers() const { return m_parts; }
    QMenu *selectSubviewsMenu() const { return m_menu; }
    // Sets the check marks (before the menu opens) and toggles a part (a menu item's action).
    void menuWillOpen();
    void selectSubviews(QAction *item);
    static QString hiddenKey(const QString &identifier);

    // The bar as the quick access bar window's content (owned by the returned view).
    static QWidget *makeBar();

private:
    void hiddenChanged(const QString &identifier);

    TVXQuickAccessBarViewModel *m_viewModel;
    QPointer<TVXQuickAccessBarView> m_view;
    QList<TVXQABSubviewViewContoller *> m_parts;
    QMenu *m_menu;
};
