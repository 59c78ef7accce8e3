// The program's own entry point (run_program, so the same start-up, window
// and DLLs) with a recorder around it, for runs under Wine. At the window's
// first frame it notes the time since the process was created and grabs the
// window to a PNG; then it closes the window as a user would. After the
// program has returned it notes the peak working set. Writes to the file
// named by RIDURIDIZ_PROBE_REPORT:
//   first_frame_ms N / width W / height H / peak_working_set_kb K / exit S
// and the grab to RIDURIDIZ_PROBE_SHOT. Exits with run_program's status.
// With RIDURIDIZ_PROBE_STAY_OPEN set the window stays until someone closes
// it, and the report ends with the window's relay status and readout then
// (relay_status S / timecode T). With RIDURIDIZ_PROBE_RELAY_PORT set,
// Connect looks for the relay as a development build does: every
// "<code>.relay.test" at 127.0.0.1 on that port, trusting the CA in
// RIDURIDIZ_PROBE_CA_FILE.
// Asio's headers (through application.h) bring winsock2.h, which must come
// before windows.h.
#include "app/application.h"
#include "core/process_exit.h"
#include "ui/window_model.h"

#include <windows.h>
#include <psapi.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

std::string environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

double ms_since_process_creation() {
    FILETIME creation, exit_time, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit_time, &kernel, &user);
    GetSystemTimePreciseAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(now) - ticks(creation)) / 10000.0;  // 100 ns units
}

std::string report;
std::atomic<double> first_frame_ms{-1};

// Sees every event: on a Qt Quick window's first expose it starts watching
// for the first frame, before the window renders it.
class FirstFrameWatch : public QObject {
public:
    bool eventFilter(QObject* target, QEvent* event) override {
        auto* window = qobject_cast<QQuickWindow*>(target);
        if (window != nullptr && event->type() == QEvent::Expose && !watching_) {
            watching_ = true;
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] {
                double expected = -1;
                if (!first_frame_ms.compare_exchange_strong(expected, ms_since_process_creation())) return;
                QMetaObject::invokeMethod(window, [window] {
                    const QImage shot = window->grabWindow();
                    const std::string path = environment("RIDURIDIZ_PROBE_SHOT");
                    if (!path.empty()) shot.save(QString::fromStdString(path), "PNG");
                    report += "first_frame_ms " + std::to_string(static_cast<long>(first_frame_ms.load())) + "\n";
                    report += "width " + std::to_string(window->width()) + "\n";
                    report += "height " + std::to_string(window->height()) + "\n";
                    report += "shot " + std::to_string(shot.width()) + "x" + std::to_string(shot.height()) + "\n";
                    const QFont font = QGuiApplication::font();
                    report += "default_font " + font.family().toStdString() + " -> " +
                              QFontInfo(font).family().toStdString() + "\n";
                    if (environment("RIDURIDIZ_PROBE_STAY_OPEN").empty()) window->close();
                }, Qt::QueuedConnection);
            }, Qt::DirectConnection);
        }
        return false;
    }

private:
    bool watching_ = false;
};

void watch_first_frame() {
    QCoreApplication::instance()->installEventFilter(new FirstFrameWatch);
    // What the window showed last, while it still exists.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* model = qobject_cast<riduridiz::ui::WindowModel*>(window->property("windowModel").value<QObject*>());
            if (model == nullptr) continue;
            report += "relay_status " + std::to_string(static_cast<int>(model->relay_status())) + "\n";
            report += "timecode " + model->timecode_text().toStdString() + "\n";
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_first_frame)

int main(int argc, char** argv) {
    riduridiz::RelayConfig relay = riduridiz::default_relay_config();
    if (const std::string port = environment("RIDURIDIZ_PROBE_RELAY_PORT"); !port.empty()) {
        relay.relay_domain = "relay.test";
        relay.port = static_cast<unsigned short>(std::stoi(port));
        relay.extra_ca_file = environment("RIDURIDIZ_PROBE_CA_FILE");
        relay.fixed_addresses.push_back({environment("RIDURIDIZ_PROBE_CODE") + ".relay.test", "127.0.0.1"});
    }
    const int status = riduridiz::run_program_until_teardown(argc, argv, relay);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    report += "peak_working_set_kb " + std::to_string(memory.PeakWorkingSetSize / 1024) + "\n";
    report += "exit " + std::to_string(status) + "\n";
    const std::string path = environment("RIDURIDIZ_PROBE_REPORT");
    if (FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "w")) {
        std::fputs(report.c_str(), out);
        std::fclose(out);
    }
    riduridiz::end_process(status);
}
