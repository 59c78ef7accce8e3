#include "app/renderer_selection.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>

namespace riduridiz {

namespace {

// Backends Qt Quick builds in; everything else comes from plugins.
const QStringList BUILT_IN = {"software", "rhi", "opengl", "vulkan", "d3d11", "metal", "openvg"};

QStringList plugin_folders() {
    QStringList roots = QCoreApplication::libraryPaths();
    const QString installed = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!roots.contains(installed)) roots.append(installed);
    QStringList folders;
    for (const QString& root : roots) folders.append(QDir(root).filePath("scenegraph"));
    return folders;
}

// Keys of every installed scene-graph backend plugin.
QSet<QString> plugin_backends() {
    QSet<QString> keys;
    for (const QString& folder : plugin_folders()) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData().value("MetaData").toObject();
            for (const auto& key : meta.value("Keys").toArray()) keys.insert(key.toString().toLower());
        }
    }
    return keys;
}

}  // namespace

std::optional<std::string> select_scene_graph_renderer(const std::string& name) {
    const QString wanted = QString::fromStdString(name).toLower();
    // Only ask Qt for a backend it can create: an unknown name would make it
    // complain at window creation and fall back anyway.
    if (BUILT_IN.contains(wanted) || plugin_backends().contains(wanted)) {
        QQuickWindow::setSceneGraphBackend(wanted);
        return std::nullopt;
    }
    QStringList available = BUILT_IN.mid(0, 2);
    for (const QString& key : plugin_backends()) available.append(key);
    return QString("Qt Quick has no scene graph backend named \"%1\" (available: %2)")
        .arg(QString::fromStdString(name), available.join(", "))
        .toStdString();
}

}  // namespace riduridiz
