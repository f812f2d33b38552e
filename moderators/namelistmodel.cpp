/*
 * Shows one list of the moderator file to Qt's views without keeping a copy: reads go straight to
 * the file's lists, and an append or removal here is announced to the views.
 */
#include "namelistmodel.h"

NameListModel::NameListModel(ModeratorFile &file, ModeratorFile::List list, QObject *parent)
    : QAbstractListModel(parent)
    , m_file(file)
    , m_list(list)
{}

int NameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_file.lists().count(m_list));
}

QVariant NameListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    return m_file.lists().name(m_list, index.row());
}

bool NameListModel::contains(const QString &name) const
{
    return m_file.lists().contains(m_list, name);
}

void NameListModel::append(const QString &name)
{
    const int row = rowCount();
    // The new row's number is the count before the append: in a list of 3 names it is row 3.
    beginInsertRows({}, row, row);
    m_file.lists().append(m_list, name);
    endInsertRows();
}

// row must exist, from 0 to rowCount() - 1.
void NameListModel::removeName(int row)
{
    beginRemoveRows({}, row, row);
    m_file.lists().remove(m_list, row);
    endRemoveRows();
}
