#pragma once

#include <QAbstractItemView>
#include <QTimer>
#include <QVector>

class ChatMessagesModel;

// A transcript laid out lazily: only the rows on screen are measured (their delegate's size hint, kept per row until
// the width changes); the others count with the average height measured so far. The position is a row and a pixel
// offset into it, so rows measured later, and rows the model adds or drops at either end, never move what is shown;
// pinned, the last row's bottom stays BottomMargin above the viewport's bottom as rows arrive. Near either end of the model's
// window it asks the model for the next page. Rows shorter than the viewport stand at its top.
//
// Main thread.
class ChatTranscriptView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ChatTranscriptView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

    bool isPinnedToBottom() const { return m_pinned; }
    // Moves the content up (positive) or down by pixels, reading pages of the model on the way.
    void scrollByPixels(int dy);
    // How many rows have been measured since the model was set, and rows the model holds.
    int measuredRows() const { return m_measured; }
    // Rows nearer than this to an end of the model's window ask for its next page.
    static constexpr int FetchMarginRows = 24;
    static constexpr int DefaultRowHeight = 48;
    // Below the last row when the transcript is at its end.
    static constexpr int BottomMargin = 8;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles = {}) override;
    void reset() override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Placed {
        int row;
        QRect rect;
    };
    int rowCount() const;
    void forgetHeights() const;
    // The row's height, measured on first need at the viewport's width.
    int measure(int row) const;
    int estimatedHeight(int row) const;
    // Places the rows on screen from the position (pinned: from the bottom up) into m_placed.
    void layoutRows() const;
    // Brings the offset within the anchor row (reading the model's next pages past either end of its window when
    // fetch is set), and pins when the last row's bottom is on screen.
    void normalize(bool fetch);
    int contentHeight() const;
    int topOf(int row) const;
    // The rows on screen are within FetchMarginRows of an end of the window beyond which the model has more.
    bool nearAnEndWithMore() const;
    void fetchNearEnds();
    void scheduleGeometries();

    mutable QVector<int> m_heights; // -1: not measured at the current width
    mutable qint64 m_measuredSum = 0;
    mutable int m_measuredCount = 0;
    mutable int m_measured = 0;
    mutable QVector<Placed> m_placed;
    mutable bool m_placedValid = false;
    // The viewport's top lies m_anchorOffset pixels into row m_anchorRow (placed from the bottom while pinned).
    mutable int m_anchorRow = 0;
    mutable int m_anchorOffset = 0;
    bool m_pinned = true;
    bool m_settingScrollBar = false;
    int m_width = -1;
    QTimer m_geometries;
    QTimer m_fetch;
    ChatMessagesModel *m_messages = nullptr;
};
