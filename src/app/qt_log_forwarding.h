// Qt's own messages (qDebug, qWarning, ... from Qt and QML) go through the
// program's logger, filtered like every other record.
#pragma once

namespace riduridiz {

// Installs the Qt message handler; call once, after logging is installed.
void forward_qt_messages_to_log();

}  // namespace riduridiz
