// The program's entry point with one addition: as soon as the window is
// exposed, it is closed the way a user closes it. The process's exit status
// is run_program's.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "app/application.h"

namespace {

void close_when_shown() {
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isExposed()) {
                poll->stop();
                window->close();
                return;
            }
        }
    });
    poll->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(close_when_shown)

int main(int argc, char** argv) { return riduridiz::run_program(argc, argv); }
