#include "app/renderer_selection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>

#include <cstdint>

#include "app/scene_graph_shaders.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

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

Result<void, std::string> select_scene_graph_renderer(const std::string& name) {
    const QString wanted = QString::fromStdString(name).toLower();
    // Only ask Qt for a backend it can create: an unknown name would make it
    // complain at window creation and fall back anyway.
    if (BUILT_IN.contains(wanted) || plugin_backends().contains(wanted)) {
        QQuickWindow::setSceneGraphBackend(wanted);
        return {};
    }
    QStringList available = BUILT_IN.mid(0, 2);
    for (const QString& key : plugin_backends()) available.append(key);
    return Failure(QString("Qt Quick has no scene graph backend named \"%1\" (available: %2)")
                       .arg(QString::fromStdString(name), available.join(", "))
                       .toStdString());
}

namespace {

// Whether the environment already tells Qt Quick which scene graph to use.
bool backend_chosen_by_user() {
    for (const char* name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    return false;
}

#if defined(__linux__)
// The EGL device list, through libEGL loaded at run time: it names every
// OpenGL implementation of the machine without loading any driver (asking
// a driver for its renderer would load LLVM for the software one, some
// 55 MB and a few hundred milliseconds).
using EglDevice = void*;
using EglQueryString = const char* (*)(void* display, std::int32_t name);
using EglGetProcAddress = void* (*)(const char* name);
using EglQueryDevices = unsigned (*)(std::int32_t max, EglDevice* devices, std::int32_t* count);
using EglQueryDeviceString = const char* (*)(EglDevice device, std::int32_t name);
constexpr std::int32_t EGL_EXTENSIONS_NAME = 0x3055;

#endif

bool has_word(const char* list, const char* word) {
    return list != nullptr && QByteArray(list).split(' ').contains(QByteArray(word));
}

}  // namespace

bool egl_device_renders_in_hardware(const char* extensions) {
    if (has_word(extensions, "EGL_MESA_device_software")) return false;
    if (has_word(extensions, "EGL_EXT_device_drm") && !has_word(extensions, "EGL_EXT_device_drm_render_node") &&
        !has_word(extensions, "EGL_NV_device_cuda"))
        return false;
    return true;
}

bool only_software_opengl() {
#if defined(__linux__)
    const QByteArray forced = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    if (!forced.isEmpty() && forced != "0" && forced.toLower() != "false") return true;
    void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (egl == nullptr) return false;
    bool software_only = false;
    const auto query_string = reinterpret_cast<EglQueryString>(dlsym(egl, "eglQueryString"));
    const auto get_proc = reinterpret_cast<EglGetProcAddress>(dlsym(egl, "eglGetProcAddress"));
    if (query_string != nullptr && get_proc != nullptr &&
        has_word(query_string(nullptr, EGL_EXTENSIONS_NAME), "EGL_EXT_device_enumeration")) {
        const auto query_devices = reinterpret_cast<EglQueryDevices>(get_proc("eglQueryDevicesEXT"));
        const auto device_string = reinterpret_cast<EglQueryDeviceString>(get_proc("eglQueryDeviceStringEXT"));
        std::int32_t count = 0;
        EglDevice devices[32];
        if (query_devices != nullptr && device_string != nullptr && query_devices(32, devices, &count) && count > 0) {
            software_only = true;
            for (std::int32_t i = 0; i < count; ++i)
                if (egl_device_renders_in_hardware(device_string(devices[i], EGL_EXTENSIONS_NAME))) software_only = false;
        }
    }
    // libEGL stays loaded: Qt's own GL code uses it later anyway.
    return software_only;
#else
    return false;
#endif
}

bool choose_fallback_renderer() {
    // Platforms that never draw with OpenGL need no look at the devices,
    // which costs some 50 ms of start-up.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM").split(':').first();
    if (platform == "offscreen" || platform == "minimal" || platform == "linuxfb" || platform == "vnc") return false;
    if (backend_chosen_by_user() || !only_software_opengl()) return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

std::optional<std::string> fall_back_when_shaders_fail() {
    if (backend_chosen_by_user()) return std::nullopt;
    auto built = build_scene_graph_shaders();
    if (built) return std::nullopt;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return std::move(built).error();
}

void draw_updates_in_the_same_pass() {
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
}

void send_x11_updates_without_shared_memory() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

}  // namespace riduridiz
