/*
 * Draws a vertical list of rows of differing heights while measuring few of them, and loads
 * further pages from a ChatMessagesModel as an end comes near. The position is the pair
 * m_anchorRow and m_anchorOffset; layoutRows turns it into the rectangles in m_placed, which
 * painting, hit testing and selection read. Code that moves the position or changes rows must
 * clear m_placedValid, and normalize brings a changed offset back into range. updateGeometries
 * derives the scroll bar from the position, and scrollContentsBy turns the bar's moves back into
 * positions.
 */
#include "ChatTranscriptView.h"

#include "ChatMessagesModel.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

ChatTranscriptView::ChatTranscriptView(QWidget *parent) : QAbstractItemView(parent)
{
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    // Single shot with a zero interval: several requests within one event are merged into one run
    // when control returns to the event loop.
    m_geometries.setSingleShot(true);
    m_geometries.setInterval(0);
    connect(&m_geometries, &QTimer::timeout, this, &ChatTranscriptView::updateGeometries);
    m_fetch.setSingleShot(true);
    m_fetch.setInterval(0);
    connect(&m_fetch, &QTimer::timeout, this, &ChatTranscriptView::fetchNearEnds);
}

void ChatTranscriptView::setModel(QAbstractItemModel *model)
{
    // Must come before the base call, after which model() already names the new model.
    if (this->model())
        disconnect(this->model(), &QAbstractItemModel::rowsRemoved, this, nullptr);
    QAbstractItemView::setModel(model);
    // Null for another kind of model, which turns paging off; the rows are still shown.
    m_messages = qobject_cast<ChatMessagesModel *>(model);
    // The scroll bar follows rows gone at once, as it does rows added (rowsAboutToBeRemoved comes too early).
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent) {
            if (parent == rootIndex())
                updateGeometries();
        });
    reset();
}

int ChatTranscriptView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

void ChatTranscriptView::forgetHeights() const
{
    // m_measured is left as it is: it counts up, and paintEvent compares it before and after a
    // layout.
    m_heights = QVector<int>(rowCount(), -1);
    m_measuredSum = 0;
    m_measuredCount = 0;
    m_placedValid = false;
}

int ChatTranscriptView::measure(int row) const
{
    // A cache whose size differs from the model's row count can no longer be matched to rows, so
    // all of it is dropped.
    if (m_heights.size() != rowCount())
        forgetHeights();
    int &height = m_heights[row];
    if (height < 0) {
        QStyleOptionViewItem option = viewOptions();
        option.rect = QRect(0, 0, viewport()->width(), 0);
        const QModelIndex index = model()->index(row, 0, rootIndex());
        // At least 1, because a negative height would read as not measured.
        height = std::max(1, itemDelegate(index)->sizeHint(option, index).height());
        m_measuredSum += height;
        ++m_measuredCount;
        ++m_measured;
    }
    return height;
}

int ChatTranscriptView::estimatedHeight(int row) const
{
    if (row < m_heights.size() && m_heights[row] >= 0)
        return m_heights[row];
    // With rows of 40 and 60 measured, each unmeasured row counts as 50; before the first
    // measurement it counts as DefaultRowHeight.
    return m_measuredCount > 0 ? int(m_measuredSum / m_measuredCount) : DefaultRowHeight;
}

void ChatTranscriptView::layoutRows() const
{
    if (m_placedValid)
        return;
    // While pinned this also rewrites the anchor, so callers that read or shift the anchor call
    // layoutRows first.
    m_placedValid = true;
    m_placed.clear();
    const int rows = rowCount();
    if (rows == 0)
        return;
    const int height = viewport()->height();
    const int width = viewport()->width();
    if (m_pinned) {
        // From the last row (and the margin below it) up until the viewport is full; fewer rows stand at the top.
        int y = height - BottomMargin;
        int row = rows - 1;
        while (row >= 0 && y > 0)
            y -= measure(row--);
        // With a viewport of 300 and five rows of 100, y runs 292, 192, 92, -8: row 2 becomes the
        // anchor with offset 8, and the last row ends at 292. If y stays above 0 the rows don't
        // fill the viewport, so row 0 goes at the top.
        m_anchorRow = y > 0 ? 0 : row + 1;
        m_anchorOffset = y > 0 ? 0 : -y;
    }
    // A viewport no taller than BottomMargin measures no row above, which leaves the anchor one
    // past the last row; removed rows can leave it too far down as well.
    m_anchorRow = std::clamp(m_anchorRow, 0, rows - 1);
    int y = -m_anchorOffset;
    for (int row = m_anchorRow; row < rows && y < height; ++row) {
        const int h = measure(row);
        m_placed.append({row, QRect(0, y, width, h)});
        y += h;
    }
}

// Callers clear m_pinned first, so that rowsInserted moves the anchor when a page arrives during
// the loops below and layoutRows doesn't replace it.
void ChatTranscriptView::normalize(bool fetch)
{
    if (rowCount() == 0) {
        m_anchorRow = m_anchorOffset = 0;
        m_pinned = true;
        return;
    }
    m_anchorRow = std::clamp(m_anchorRow, 0, rowCount() - 1);
    // Above the window's first row: its older page, when the model has one (the rows it adds move the anchor).
    while (m_anchorOffset < 0) {
        if (m_anchorRow > 0) {
            // An offset of -30 in row 5, with row 4 being 50 high, becomes offset 20 in row 4.
            m_anchorOffset += measure(--m_anchorRow);
            continue;
        }
        const int rows = rowCount();
        if (!fetch || !m_messages || !m_messages->canFetchOlder())
            break;
        m_messages->fetchOlder();
        // Stops when the fetch brought nothing above. If the anchor moved, rows did arrive above
        // it, even if the row count did not grow.
        if (rowCount() <= rows && m_anchorRow == 0)
            break;
    }
    // Still negative here means there is nothing more to read above, so the view stops at the top
    // of row 0.
    m_anchorOffset = std::max(0, m_anchorOffset);
    for (;;) {
        while (m_anchorRow < rowCount() - 1 && m_anchorOffset >= measure(m_anchorRow))
            m_anchorOffset -= measure(m_anchorRow++);
        // Pinned when what lies below the position no longer fills the viewport, unless the model has newer rows.
        int below = -m_anchorOffset;
        int row = m_anchorRow;
        for (; row < rowCount() && below < viewport()->height(); ++row)
            below += measure(row);
        m_pinned = false;
        // Rows left over, or a last row reaching into the margin, mean the end is not yet in view.
        // In a viewport of 300, a last row ending at 290 passes (298), while one ending at 295
        // does not (303).
        if (row < rowCount() || below + BottomMargin > viewport()->height())
            break;
        const int rows = rowCount();
        if (fetch && m_messages && m_messages->canFetchNewer())
            m_messages->fetchNewer();
        // Pins when the model has nothing newer. If rows were added, the loop runs again with
        // them; if none came but the model still has newer ones, it ends unpinned, which is also
        // how a call without fetch ends.
        if (rowCount() == rows && !(m_messages && m_messages->canFetchNewer())) {
            m_pinned = true;
            break;
        }
        if (rowCount() == rows)
            break;
    }
    m_placedValid = false;
}

void ChatTranscriptView::scrollByPixels(int dy)
{
    if (rowCount() == 0 || dy == 0)
        return;
    // While pinned, the anchor is worked out by the layout, so it has to be current before dy is
    // added to it.
    layoutRows();
    if (m_pinned && dy > 0)
        return;
    m_pinned = false;
    m_anchorOffset += dy;
    normalize(true);
    viewport()->update();
    scheduleGeometries();
    m_fetch.start();
}

int ChatTranscriptView::topOf(int row) const
{
    int top = 0;
    for (int i = 0; i < row; ++i)
        top += estimatedHeight(i);
    return top;
}

int ChatTranscriptView::contentHeight() const
{
    return topOf(rowCount()) + BottomMargin;
}

int ChatTranscriptView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void ChatTranscriptView::updateGeometries()
{
    layoutRows();
    const int content = contentHeight();
    const int page = viewport()->height();
    const int maximum = std::max(0, content - page);
    // topOf mixes measured and average heights, so this value is an estimate and can shift as rows
    // are measured while the content stays still.
    const int value = m_pinned ? maximum : std::min(maximum, topOf(m_anchorRow) + m_anchorOffset);
    // Setting the range or value calls scrollContentsBy, which would take the change for a scroll
    // by the user and move the content.
    m_settingScrollBar = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setRange(0, maximum);
    bar->setValue(value);
    m_settingScrollBar = false;
    QAbstractItemView::updateGeometries();
}

void ChatTranscriptView::scheduleGeometries()
{
    m_geometries.start();
}

void ChatTranscriptView::scrollContentsBy(int, int dy)
{
    if (m_settingScrollBar || dy == 0)
        return;
    const int rows = rowCount();
    if (rows == 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    // A step of the scroll bar (wheel, arrows, a page) moves the content by exactly its pixels from where it is, so
    // no row is passed over however the heights known or the rows held changed since the bar was last set.
    if (!bar->isSliderDown() && std::abs(dy) <= std::max(bar->pageStep(), bar->singleStep())) {
        // dy is the old value minus the new one: a bar going from 100 to 120 gives -20, and the
        // content must advance by 20.
        scrollByPixels(-dy);
        updateGeometries();
        return;
    }
    // Dragged or set: the value names a row by the heights known.
    const int value = bar->value();
    if (value >= bar->maximum()) {
        m_pinned = true;
    } else {
        int row = 0;
        int top = 0;
        // With rows counted as 50 each, a value of 120 gives row 2 with offset 20. The last row
        // takes whatever remains.
        while (row < rows - 1 && top + estimatedHeight(row) <= value)
            top += estimatedHeight(row++);
        m_anchorRow = row;
        m_anchorOffset = value - top;
        m_pinned = false;
        // Reads no pages here, so the row count holds still while the slider is dragged; m_fetch
        // loads them afterwards.
        normalize(false);
    }
    m_placedValid = false;
    viewport()->update();
    m_fetch.start();
}

bool ChatTranscriptView::nearAnEndWithMore() const
{
    if (!m_messages)
        return false;
    layoutRows();
    // With 200 rows held, this is true from a first visible row below 24 or a last visible row of
    // 176 and up, if the model has more on that side.
    return !m_placed.isEmpty() && ((m_placed.first().row < FetchMarginRows && m_messages->canFetchOlder()) ||
                                   (m_placed.last().row >= rowCount() - FetchMarginRows && m_messages->canFetchNewer()));
}

void ChatTranscriptView::fetchNearEnds()
{
    if (!nearAnEndWithMore())
        return;
    // One page per run, older first. The timer starts again until nearAnEndWithMore turns false,
    // so events are handled between pages.
    if (m_placed.first().row < FetchMarginRows && m_messages->canFetchOlder())
        m_messages->fetchOlder();
    else
        m_messages->fetchNewer();
    // A page may not be enough to leave the margin.
    m_fetch.start();
}

void ChatTranscriptView::paintEvent(QPaintEvent *event)
{
    const int measuredBefore = m_measured;
    layoutRows();
    QPainter painter(viewport());
    const QStyleOptionViewItem base = viewOptions();
    for (const Placed &placed : std::as_const(m_placed)) {
        if (!placed.rect.intersects(event->rect()))
            continue;
        QStyleOptionViewItem option = base;
        option.rect = placed.rect;
        const QModelIndex index = model()->index(placed.row, 0, rootIndex());
        itemDelegate(index)->paint(&painter, option, index);
    }
    // Newly measured rows change the average and so the bar's range. The update waits for the
    // timer rather than changing the bar during painting.
    if (m_measured != measuredBefore)
        scheduleGeometries();
    if (nearAnEndWithMore())
        m_fetch.start();
}

void ChatTranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // Heights hold for one width. A change of height alone keeps them.
    if (viewport()->width() != m_width) {
        m_width = viewport()->width();
        forgetHeights();
    }
    m_placedValid = false;
    // Unpinned, a taller viewport may now reach the end, which normalize detects; pinned,
    // layoutRows finds the anchor anew.
    if (!m_pinned)
        normalize(false);
    updateGeometries();
}

QRect ChatTranscriptView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    layoutRows();
    for (const Placed &placed : std::as_const(m_placed))
        if (placed.row == index.row())
            return placed.rect;
    // Off screen: where the heights known put it.
    const int row = index.row();
    // With anchor row 10, offset 15 and rows counted as 50, row 12 gets y 85 and row 8 gets -115.
    // scrollTo relies on the sign to tell which side the row lies on.
    const int y = (row >= m_anchorRow ? topOf(row) - topOf(m_anchorRow) : -(topOf(m_anchorRow) - topOf(row))) - m_anchorOffset;
    return QRect(0, y, viewport()->width(), estimatedHeight(row));
}

QModelIndex ChatTranscriptView::indexAt(const QPoint &point) const
{
    layoutRows();
    for (const Placed &placed : std::as_const(m_placed))
        if (placed.rect.contains(point))
            return model()->index(placed.row, 0, rootIndex());
    return {};
}

void ChatTranscriptView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model())
        return;
    layoutRows();
    const int row = index.row();
    const QRect rect = visualRect(index);
    const int height = viewport()->height();
    if (hint == EnsureVisible && rect.top() >= 0 && rect.bottom() < height)
        return;
    const int h = measure(row);
    m_pinned = false;
    m_anchorRow = row;
    if (hint == PositionAtTop || (hint == EnsureVisible && rect.top() < 0))
        m_anchorOffset = 0;
    else if (hint == PositionAtCenter)
        m_anchorOffset = h / 2 - height / 2;
    else
        m_anchorOffset = h - height;
    normalize(false);
    viewport()->update();
    scheduleGeometries();
    m_fetch.start();
}

void ChatTranscriptView::currentChanged(const QModelIndex &, const QModelIndex &)
{
    // The current row follows the model's changes; what is shown stays where it is.
    viewport()->update();
}

void ChatTranscriptView::keyPressEvent(QKeyEvent *event)
{
    // The keys scroll the transcript as they would a page of text.
    const int line = verticalScrollBar()->singleStep();
    // A page keeps one line in common with the last: 280 pixels in a viewport of 300 with a step
    // of 20.
    const int page = std::max(line, viewport()->height() - line);
    switch (event->key()) {
    case Qt::Key_Up:
        scrollByPixels(-line);
        break;
    case Qt::Key_Down:
        scrollByPixels(line);
        break;
    case Qt::Key_PageUp:
        scrollByPixels(-page);
        break;
    case Qt::Key_PageDown:
        scrollByPixels(page);
        break;
    case Qt::Key_Home:
        // The model moves its window first, so that row 0 below is taken from the window it then
        // holds.
        if (m_messages)
            m_messages->moveToStart();
        if (rowCount() > 0)
            scrollTo(model()->index(0, 0, rootIndex()), PositionAtTop);
        break;
    case Qt::Key_End:
        if (m_messages)
            m_messages->moveToEnd();
        // No offset is needed: the next layout places the rows up from the last one.
        m_pinned = true;
        m_placedValid = false;
        viewport()->update();
        scheduleGeometries();
        break;
    default:
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    event->accept();
}

QModelIndex ChatTranscriptView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    layoutRows();
    // Without a current row, movement starts from the last row on screen.
    const int current = currentIndex().isValid() ? currentIndex().row() : (m_placed.isEmpty() ? rows - 1 : m_placed.last().row);
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = current - 1;
        break;
    case MoveDown:
    case MoveNext:
        row = current + 1;
        break;
    case MovePageUp:
        row = m_placed.isEmpty() ? current : m_placed.first().row - 1;
        break;
    case MovePageDown:
        row = m_placed.isEmpty() ? current : m_placed.last().row + 1;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    default:
        break;
    }
    return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
}

void ChatTranscriptView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    layoutRows();
    QItemSelection selection;
    // Takes in rows on screen; a rectangle reaching beyond the viewport selects nothing there.
    for (const Placed &placed : std::as_const(m_placed))
        if (placed.rect.intersects(rect)) {
            const QModelIndex index = model()->index(placed.row, 0, rootIndex());
            selection.select(index, index);
        }
    selectionModel()->select(selection, command);
}

QRegion ChatTranscriptView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &index : selection.indexes())
        region += visualRect(index);
    return region;
}

void ChatTranscriptView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    const int count = end - start + 1;
    // The model already counts the new rows. If the cache was in step before, it gets unmeasured
    // entries at the same place and the known heights are kept.
    if (m_heights.size() + count == rowCount())
        m_heights.insert(start, count, -1);
    else
        forgetHeights();
    // Rows above the position keep what is shown where it is; the scroll bar follows at once, so that its next step
    // starts from where the content is.
    if (!m_pinned && start <= m_anchorRow && rowCount() > count)
        m_anchorRow += count;
    m_placedValid = false;
    viewport()->update();
    updateGeometries();
}

void ChatTranscriptView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent != rootIndex())
        return;
    const int count = end - start + 1;
    // Taken out of the sum and count while the heights are still known, so the average covers the
    // rows that stay.
    for (int row = start; row <= end && row < m_heights.size(); ++row)
        if (m_heights[row] >= 0) {
            m_measuredSum -= m_heights[row];
            --m_measuredCount;
        }
    if (end < m_heights.size())
        m_heights.remove(start, count);
    if (!m_pinned) {
        if (end < m_anchorRow) {
            // Removing rows 0 to 19 takes an anchor at row 30 to row 10, and the offset stays.
            m_anchorRow -= count;
        } else if (start <= m_anchorRow) {
            // The anchor row itself goes, so the first row after the removed ones takes its place
            // at the top; layoutRows clamps this if none follows.
            m_anchorRow = start;
            m_anchorOffset = 0;
        }
    }
    m_placedValid = false;
    viewport()->update();
    // The model still holds the rows now, so measuring at once would find the sizes unequal and
    // drop the whole cache.
    scheduleGeometries();
}

void ChatTranscriptView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    for (int row = topLeft.row(); row <= bottomRight.row() && row < m_heights.size(); ++row)
        if (row >= 0 && m_heights[row] >= 0) {
            m_measuredSum -= m_heights[row];
            --m_measuredCount;
            // Measured again when next laid out. The anchor stays, so a changed row above it
            // doesn't move what is shown.
            m_heights[row] = -1;
        }
    m_placedValid = false;
    viewport()->update();
    scheduleGeometries();
}

void ChatTranscriptView::reset()
{
    QAbstractItemView::reset();
    forgetHeights();
    // A new or reset model starts out at its end.
    m_pinned = true;
    m_anchorRow = 0;
    m_anchorOffset = 0;
    m_placedValid = false;
    viewport()->update();
    scheduleGeometries();
}
