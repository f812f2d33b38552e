#pragma once

#include <QListView>

// A list of names, one row each, all rows as high as the first. It keeps
// nothing for each row: QListView lays out every row and keeps its place,
// which this view does not let it do, so a list of millions costs no more
// than the rows in view. It stays a QListView for assistive tools, which
// read the names of list views row by row.
class NameListView : public QListView
{
    Q_OBJECT

public:
    explicit NameListView(QWidget *parent = nullptr);

    void doItemsLayout() override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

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

private:
    int rowCount() const;
    int rowHeight() const;
    int firstRowShown() const;
    // Rows that fit in the viewport, at least one.
    int rowsShown() const;
    QModelIndex indexOfRow(int row) const;
};
