#pragma once

#include "moderatorfile.h"

#include <QAbstractListModel>

// One list of the moderator file, as a view shows it.
class NameListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    NameListModel(ModeratorFile &file, ModeratorFile::List list, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    bool contains(const QString &name) const;
    void append(const QString &name);
    void removeName(int row);

    // A change of the file's lists as a whole (a load, a clear) lies between
    // these two.
    void beginChangingAll() { beginResetModel(); }
    void endChangingAll() { endResetModel(); }

private:
    ModeratorFile &m_file;
    ModeratorFile::List m_list;
};
