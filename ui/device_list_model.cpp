/*
 * Keeps a string list behind Qt's list-model interface, where each change to the rows is bracketed
 * by the begin and end calls that keep attached views in step.
 */
#include "ui/device_list_model.h"

namespace riduridiz::ui {

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

QString DeviceListModel::at(int row) const {
    if (row < 0 || row >= size()) return {};
    return names_[row];
}

void DeviceListModel::append(const QString& name) {
    // First and last new row, inclusive, from the size before the append: with 3 names held, both
    // are 3.
    beginInsertRows({}, size(), size());
    names_.append(name);
    endInsertRows();
    emit countChanged();
}

void DeviceListModel::replace(QStringList names) {
    const bool count_differs = names.size() != names_.size();
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
    if (count_differs) emit countChanged();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : size();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // Turns away rows outside the list, so the unchecked names_[index.row()] below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role == NameRole || role == Qt::DisplayRole) return names_[index.row()];
    return {};
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {{NameRole, "name"}, {Qt::DisplayRole, "display"}};
}

}  // namespace riduridiz::ui
