/*
 * Draws and navigates a list by arithmetic alone: a row's place follows from its number, the
 * common row height and the scroll bar, whose value is the number of the first row shown.
 * Painting, hit testing, scrolling and selection all convert between rows and pixels this way, so
 * they must agree on rowHeight() and firstRowShown(). updateGeometries() sets the scroll bar's
 * range from the row count and the viewport's height, and the other methods rely on that range to
 * keep the first row valid.
 */
#include "namelistview.h"

#include <QPainter>
#include <QScrollBar>

NameListView::NameListView(QWidget *parent) : QListView(parent)
{
    setUniformItemSizes(true);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Only the scroll bar and the rows in view: none of QListView's layout.
void NameListView::doItemsLayout()
{
    // The base version calls updateGeometries() and repaints the viewport, which is all this view
    // needs.
    QAbstractItemView::doItemsLayout();
}

int NameListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int NameListView::rowHeight() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first = indexOfRow(0);
    const int height = first.isValid() ? itemDelegateForIndex(first)->sizeHint(option, first).height() : 0;
    // The font's height is the lower limit, so an empty list or a delegate without a size hint
    // still gives a height that can be divided by.
    return qMax(height, fontMetrics().height());
}

int NameListView::firstRowShown() const
{
    return verticalScrollBar()->value();
}

int NameListView::rowsShown() const
{
    // Counts whole rows: a viewport 100 px high with rows of 16 px shows 6. The minimum of 1 keeps
    // paging moving in a very low viewport.
    return qMax(1, viewport()->height() / rowHeight());
}

QModelIndex NameListView::indexOfRow(int row) const
{
    return model() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QRect NameListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    const int height = rowHeight();
    // Relative to the viewport: with row 10 shown first and rows of 16 px, row 12 starts at y =
    // 32, and rows above the view get a negative y.
    return {0, (index.row() - firstRowShown()) * height, viewport()->width(), height};
}

void NameListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int first = firstRowShown();
    const int shown = rowsShown();
    switch (hint) {
    case PositionAtTop:
        verticalScrollBar()->setValue(row);
        break;
    case PositionAtBottom:
        // Makes row the last whole one: for row 20 with 6 shown, the first is 15. Near the start
        // this goes below 0, which the scroll bar limits to its range.
        verticalScrollBar()->setValue(row - shown + 1);
        break;
    case PositionAtCenter:
        verticalScrollBar()->setValue(row - shown / 2);
        break;
    case EnsureVisible:
        // Scrolls no further than needed, and not at all when the row is already wholly in view.
        if (row < first)
            verticalScrollBar()->setValue(row);
        else if (row >= first + shown)
            verticalScrollBar()->setValue(row - shown + 1);
        break;
    }
}

QModelIndex NameListView::indexAt(const QPoint &point) const
{
    // A negative y must be refused before the division, which rounds towards zero: -5 / 16 is 0
    // and would hit the first row shown.
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = firstRowShown() + point.y() / rowHeight();
    return row < rowCount() ? indexOfRow(row) : QModelIndex();
}

QModelIndex NameListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current row, any of the keys starts at the first one.
    if (!current.isValid())
        return indexOfRow(0);
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= rowsShown();
        break;
    case MovePageDown:
        row += rowsShown();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Steps past either end stop there: a page up of 6 from row 3 gives -3, which becomes row 0.
    return indexOfRow(qBound(0, row, count - 1));
}

int NameListView::verticalOffset() const
{
    // In pixels, while the scroll bar counts rows.
    return firstRowShown() * rowHeight();
}

void NameListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    const int height = rowHeight();
    const int top = qMax(0, firstRowShown() + area.top() / height);
    const int bottom = qMin(rowCount() - 1, firstRowShown() + area.bottom() / height);
    QItemSelection selection;
    // When the area meets no row the selection stays empty but is still passed on, so that a
    // command that clears takes effect.
    if (top <= bottom)
        selection.select(indexOfRow(top), indexOfRow(bottom));
    selectionModel()->select(selection, command);
}

QRegion NameListView::visualRegionForSelection(const QItemSelection &selection) const
{
    // Only what is in view: a selection far away has nothing to paint.
    const int first = firstRowShown();
    // One row more than fits whole, for the row cut off at the bottom edge.
    const int last = first + rowsShown();
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        const int top = qMax(range.top(), first);
        const int bottom = qMin(range.bottom(), last);
        if (top <= bottom)
            region += visualRect(indexOfRow(top)).united(visualRect(indexOfRow(bottom)));
    }
    return region;
}

void NameListView::updateGeometries()
{
    const int shown = rowsShown();
    // The last scroll position fills the view with the final rows: 100 rows with 6 shown give a
    // maximum of 94, showing rows 94 to 99.
    verticalScrollBar()->setRange(0, qMax(0, rowCount() - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    QAbstractItemView::updateGeometries();
}

void NameListView::scrollContentsBy(int, int)
{
    // The distances come from the scroll bar and so are rows, not pixels; the whole viewport is
    // painted anew instead of being shifted by them.
    viewport()->update();
}

void NameListView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool focused = hasFocus() || viewport()->hasFocus();
    // Includes the row that is only partly in view: 100 px with rows of 16 px hold 6 whole rows,
    // and a seventh starts at y = 96.
    const int last = qMin(rowCount() - 1, firstRowShown() + rowsShown());
    for (int row = firstRowShown(); row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        option.state = state;
        option.state.setFlag(QStyle::State_Selected, selectionModel()->isSelected(index));
        option.state.setFlag(QStyle::State_HasFocus, focused && index == currentIndex());
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}
