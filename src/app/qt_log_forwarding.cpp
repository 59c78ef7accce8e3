#include "app/qt_log_forwarding.h"

#include <QtGlobal>
#include <QString>

#include "core/logging.h"

namespace riduridiz {

namespace {

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category ("qt.qpa.xcb", "qml", ...) becomes the target, so the
    // filter variable can address Qt's categories like ours.
    const char* category = context.category != nullptr && *context.category != '\0' ? context.category : "qt";
    auto logger = logging::logger_for(category);
    const QByteArray text = message.toUtf8();
    switch (type) {
        case QtDebugMsg: logger->debug("{}", text.constData()); break;
        case QtInfoMsg: logger->info("{}", text.constData()); break;
        case QtWarningMsg: logger->warn("{}", text.constData()); break;
        case QtCriticalMsg: logger->error("{}", text.constData()); break;
        case QtFatalMsg: logger->critical("{}", text.constData()); break;
    }
}

}  // namespace

void forward_qt_messages_to_log() { qInstallMessageHandler(handle); }

}  // namespace riduridiz
