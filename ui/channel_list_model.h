// The on/off state of each output channel, one row per channel toggle.
#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace riduridiz::ui {

// A list of booleans. The window shows one channel toggle per row, on when
// the row is true. The window never changes it: whoever owns the channel
// choice writes single rows with set() or the whole list with replace(),
// and every such change redraws the strip. UI thread only.
class ChannelListModel : public QAbstractListModel {
    Q_OBJECT
    // Typed in the QML as a WindowModel property; never made there.
    QML_ANONYMOUS
    Q_PROPERTY(int count READ size NOTIFY count_changed)

public:
    enum Role { CheckedRole = Qt::UserRole + 1 };

    explicit ChannelListModel(QObject* parent = nullptr);

    int size() const { return static_cast<int>(states_.size()); }
    // Row `row`, or false when there is no such row.
    bool at(int row) const;
    const std::vector<bool>& states() const { return states_; }

    // Sets one row; a row outside the list is ignored. Returns whether the row exists.
    bool set(int row, bool on);
    void replace(std::vector<bool> states);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void count_changed();

private:
    std::vector<bool> states_;
};

}  // namespace riduridiz::ui
