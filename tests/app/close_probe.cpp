// The program's entry point with a scripted user: once the window is
// exposed it closes it, the way a user closes it. With RIDURIDIZ_PROBE_CODE
// set, it first types that code, presses Connect and waits until the
// readout shows the relay's timecode (the relay on 127.0.0.1 at
// RIDURIDIZ_PROBE_RELAY_PORT, trusted through RIDURIDIZ_PROBE_CA_FILE); with
// RIDURIDIZ_PROBE_STAY set too, it leaves the window open from then on. The
// process's exit status is run_program's.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <string>

#include "app/application.h"
#include "ui/window_model.h"

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void close_when_done() {
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, pressed = false]() mutable {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isExposed()) continue;
            auto* model = qobject_cast<riduridiz::ui::WindowModel*>(window->property("windowModel").value<QObject*>());
            const std::string code = env("RIDURIDIZ_PROBE_CODE");
            if (model != nullptr && !code.empty()) {
                if (!pressed) {
                    model->editCode(QString::fromStdString(code));
                    model->pressConnect();
                    pressed = true;
                    return;
                }
                if (model->relay_status() != riduridiz::RelayStatus::Connected || model->timecode_text() == "00:00:00:00") return;
                if (!env("RIDURIDIZ_PROBE_STAY").empty()) {
                    poll->stop();
                    return;
                }
            }
            poll->stop();
            window->close();
            return;
        }
    });
    poll->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(close_when_done)

int main(int argc, char** argv) {
    riduridiz::RelayConfig relay = riduridiz::default_relay_config();
    if (const std::string port = env("RIDURIDIZ_PROBE_RELAY_PORT"); !port.empty()) {
        relay.relay_domain = "relay.test";
        relay.port = static_cast<unsigned short>(std::stoi(port));
        relay.extra_ca_file = env("RIDURIDIZ_PROBE_CA_FILE");
        relay.fixed_addresses.push_back({env("RIDURIDIZ_PROBE_CODE") + ".relay.test", "127.0.0.1"});
    }
    return riduridiz::run_program(argc, argv, relay);
}
