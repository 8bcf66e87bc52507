#include "platform/diagnostics.h"

#include <QByteArray>
#include <cstdio>

namespace portico {

void logLine(const char* tag, const QString& message) {
    QString text = message;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QByteArray line = QByteArray(tag) + ": " + text.toLocal8Bit() + '\n';
    // One write per line, so lines from worker threads never interleave.
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

void installQtMessageHandler() {
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // Qt's informational chatter is not worth a line.
            if (type == QtDebugMsg || type == QtInfoMsg)
                return;
            const QString category = QString::fromLatin1(context.category ? context.category : "");
            logLine("qt", category.isEmpty() || category == QLatin1String("default")
                              ? message
                              : category + QLatin1String(": ") + message);
        });
}

} // namespace portico
