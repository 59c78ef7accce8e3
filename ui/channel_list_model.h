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
    // The type of a WindowModel property and of ChannelStrip's model; never made
    // in the QML.
    QML_ELEMENT
    QML_UNCREATABLE("The view-model owns it.")
    Q_PROPERTY(int count READ size NOTIFY countChanged)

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
    void countChanged();

private:
    std::vector<bool> states_;
};

}  // namespace riduridiz::ui
