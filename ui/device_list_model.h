// The list of output device names shown by the device selector's popup.
#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace riduridiz::ui {

// A list of display names, one row each, in the order given. Lives on the UI
// thread. Start-up and the periodic device refresh set the whole contents
// with replace().
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    // The type of a WindowModel property and of DeviceSelector's model; never made
    // in the QML.
    QML_ELEMENT
    QML_UNCREATABLE("The view-model owns it.")
    Q_PROPERTY(int count READ size NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1 };

    explicit DeviceListModel(QObject* parent = nullptr);

    int size() const { return static_cast<int>(names_.size()); }
    // The name in row `row`, or an empty text when there is no such row.
    QString at(int row) const;
    const QStringList& names() const { return names_; }

    void append(const QString& name);
    // Replaces every row, even when the new list is equal to the old one.
    void replace(QStringList names);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QStringList names_;
};

}  // namespace riduridiz::ui
