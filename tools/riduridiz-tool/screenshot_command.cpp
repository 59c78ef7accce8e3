/*
 * Loads the program's window on Qt's offscreen platform, fills its model from the options, waits
 * for a drawn frame and saves the picture as PNG. The order matters: environment variables are set
 * before the application object, the model is filled before the window is shown, and the grab
 * waits until drawing has settled. The model is the only way in for most values; the width is set
 * on the view and the device popup is opened through the item tree. The failures handled here end
 * in fail(), with status 2.
 */
#include "screenshot_command.h"

#include "arguments.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTimer>

#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "timecode/relay_status.h"
#include "ui/window_loader.h"
#include "ui/window_model.h"

namespace riduridiz::tool {

namespace {

constexpr const char* USAGE =
    "usage: riduridiz-tool screenshot OUT.png [--width W] [--code TEXT] [--status N] [--fps N] "
    "[--timecode TEXT] [--devices A,B] [--current I] [--channels 1010] [--muted] [--gain G] "
    "[--open-devices] [--timing]";

int fail(const std::string& message) {
    std::cerr << "riduridiz-tool screenshot: " << message << "\n";
    return 2;
}

// The length is passed on because a string_view need not end in a zero byte.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

struct Options {
    std::string output;
    // Optional, so that without the option the window keeps its own width, and likewise its own
    // code text.
    std::optional<int> width;
    std::optional<QString> code;
    RelayStatus status = RelayStatus::Idle;
    int fps = 0;
    QString timecode = QStringLiteral("00:00:00:00");
    QStringList devices;
    int current = -1;
    std::vector<bool> channels;
    bool muted = false;
    float gain = 0.0f;
    bool open_devices = false;
    bool timing = false;
};

// Reads the Linux process status. A line such as "VmRSS:   51200 kB" gives 51200: the 6 skips the
// label, and strtol skips the blanks and stops at the unit. Where that file or line does not exist
// the result is -1.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Searches depth first, starting with root itself, and returns the first match or null. It follows
// the visual children, not the QObject children.
QQuickItem* find_item(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find_item(child, name)) return found;
    return nullptr;
}

// Runs the event loop until the window has drawn a frame and `settle_ms`
// more have passed (the Connect colour animates for 50 ms).
bool wait_for_frame(QQuickWindow* window, int settle_ms, qint64* first_frame_ms, const QElapsedTimer& clock) {
    QEventLoop loop;
    bool drawn = false;
    // With `loop` as the context object the handler runs on the loop's thread, even if the signal
    // comes from a render thread, and the connection ends with the loop, so the captured
    // references cannot outlive this call.
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        // Later frames must not restart the settling time or overwrite the time of the first one.
        if (drawn) return;
        drawn = true;
        *first_frame_ms = clock.elapsed();
        QTimer::singleShot(settle_ms, &loop, &QEventLoop::quit);
    });
    // Upper limit of 10 s for the whole wait. If no frame came by then, `drawn` is still false and
    // the caller reports it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return drawn;
}

}  // namespace

int run_screenshot_command(std::span<const std::string_view> args) {
    QElapsedTimer clock;
    // Started before the arguments are read, so the --timing figure includes the start of Qt and
    // the loading of the window.
    clock.start();
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--muted") { o.muted = true; continue; }
        if (arg == "--open-devices") { o.open_devices = true; continue; }
        if (arg == "--timing") { o.timing = true; continue; }
        if (!arg.starts_with("--")) {
            if (!o.output.empty()) return fail("more than one output file\n" + std::string(USAGE));
            o.output = std::string(arg);
            continue;
        }
        if (i + 1 >= args.size()) return fail("option " + std::string(arg) + " needs a value");
        const std::string_view value = args[++i];
        auto bad = [&] { return fail("invalid " + std::string(arg) + " '" + std::string(value) + "'"); };
        if (arg == "--width") {
            int w = 0;
            if (!parse_number(value, w) || w < 1) return bad();
            o.width = w;
        } else if (arg == "--code") {
            o.code = qstring(value);
        } else if (arg == "--status") {
            // Any byte the status cell can hold, named or not.
            int status = 0;
            if (!parse_number(value, status) || status < 0 || status > 255) return bad();
            o.status = static_cast<RelayStatus>(status);
        } else if (arg == "--fps") {
            if (!parse_number(value, o.fps) || o.fps < 0 || o.fps > 255) return bad();
        } else if (arg == "--timecode") {
            o.timecode = qstring(value);
        } else if (arg == "--devices") {
            // Empty parts are kept: "A,,B" gives three names, the middle one empty.
            o.devices = qstring(value).split(u',');
        } else if (arg == "--current") {
            if (!parse_number(value, o.current)) return bad();
        } else if (arg == "--channels") {
            if (value.size() > 256) return bad();
            for (char c : value) {
                if (c != '0' && c != '1') return bad();
                // The leftmost digit is the first channel, so 1010 turns on entries 0 and 2. The
                // play command's --channels counts from the right instead.
                o.channels.push_back(c == '1');
            }
        } else if (arg == "--gain") {
            double g = 0;
            try {
                std::size_t used = 0;
                g = std::stod(std::string(value), &used);
                // stod stops at the first character it cannot use, so "0.5x" would pass as 0.5
                // without this check. It throws when there is no number at all or one out of
                // range, which the catch turns into the same error.
                if (used != value.size()) return bad();
            } catch (...) {
                return bad();
            }
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused too.
            if (!(g >= 0.0 && g <= 1.0)) return bad();
            o.gain = static_cast<float>(g);
        } else {
            return fail("unknown option " + std::string(arg) + "\n" + USAGE);
        }
    }
    if (o.output.empty()) return fail(std::string("missing OUT.png\n") + USAGE);

    // Always the offscreen platform: the picture must not depend on a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A style already set in the environment is kept. Like the platform above, it must be in place
    // before Qt starts up.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE")) qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    // QGuiApplication keeps references to argc and argv, so they are locals that live as long as
    // `app`.
    int argc = 1;
    char name[] = "riduridiz-tool";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    // Declared before the engine and the view, so it is destroyed after both of them.
    auto window = std::make_unique<ui::WindowModel>();
    QQmlEngine engine;
    auto loaded = ui::WindowLoader::load(engine, *window);
    if (!loaded) return fail(loaded.error().toStdString());
    std::unique_ptr<ui::WindowLoader> view = std::move(*loaded);
    if (o.code) window->set_code_text(*o.code);
    auto devices = std::make_shared<ui::DeviceListModel>();
    if (!o.devices.isEmpty()) devices->replace(o.devices);
    window->set_device_names(devices);
    window->set_current_index(o.current);
    window->set_device_name(devices->at(o.current));
    auto channels = std::make_shared<ui::ChannelListModel>();
    channels->replace(o.channels);
    window->set_channel_states(channels);
    window->set_muted(o.muted);
    window->set_gain(o.gain);
    window->set_relay_status(o.status);
    window->set_fps(o.fps);
    window->set_timecode_text(o.timecode);
    if (o.width) view->set_width(*o.width);

    QQuickWindow* quick = view->main_window();
    quick->show();
    window->begin_change_notifications();
    if (o.open_devices) {
        // When the selector or its popup is not found, the picture is taken with the list closed
        // and no error is given.
        if (QQuickItem* selector = find_item(quick->contentItem(), QStringLiteral("deviceSelector")))
            if (QObject* popup = selector->property("popup").value<QObject*>()) QMetaObject::invokeMethod(popup, "open");
    }
    qint64 first_frame_ms = -1;
    // The 150 ms leave room for the 50 ms colour animation to finish before the grab.
    if (!wait_for_frame(quick, 150, &first_frame_ms, clock)) return fail("the window drew no frame");
    // Taken before the grab, so the memory of the image is not counted.
    const long rss = resident_kib();
    const QImage image = quick->grabWindow();
    if (image.isNull()) return fail("cannot grab the window");

    QSaveFile file(QString::fromStdString(o.output));
    // QSaveFile writes to a temporary file and puts it in place at commit(), so if opening or
    // encoding fails, an existing picture stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return fail("cannot write " + o.output + ": " + file.errorString().toStdString());
    if (o.timing)
        std::cout << "first frame after " << first_frame_ms << " ms, resident memory " << rss << " KiB\n";
    return 0;
}

}  // namespace riduridiz::tool
