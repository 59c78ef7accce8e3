/*
 * Keeps a vector of booleans behind Qt's list-model interface: set() and replace() change it and
 * send the signals views rely on, while data() answers reads by role through the same bounds check
 * as at().
 */
#include "ui/channel_list_model.h"

namespace riduridiz::ui {

ChannelListModel::ChannelListModel(QObject* parent) : QAbstractListModel(parent) {}

bool ChannelListModel::at(int row) const {
    if (row < 0 || row >= size()) return false;
    return states_[static_cast<std::size_t>(row)];
}

bool ChannelListModel::set(int row, bool on) {
    if (row < 0 || row >= size()) return false;
    // Writing the value a row already has emits nothing, so repeated writes cost no redraw; the
    // result is still true because the row exists.
    if (states_[static_cast<std::size_t>(row)] != on) {
        states_[static_cast<std::size_t>(row)] = on;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {CheckedRole});
    }
    return true;
}

void ChannelListModel::replace(std::vector<bool> states) {
    // Taken before the move, which overwrites the old size; replacing 2 rows with 2 others resets
    // the views without countChanged.
    const bool count_differs = states.size() != states_.size();
    beginResetModel();
    states_ = std::move(states);
    endResetModel();
    if (count_differs) emit countChanged();
}

int ChannelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : size();
}

QVariant ChannelListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if (role == CheckedRole || role == Qt::DisplayRole) return at(index.row());
    return {};
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return {{CheckedRole, "checked"}, {Qt::DisplayRole, "display"}};
}

}  // namespace riduridiz::ui
