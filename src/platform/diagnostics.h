#pragma once

#include <QString>

namespace portico {

// Writes "<tag>: <message>" as one line on standard error, line breaks in
// the message flattened, so that a person can tell at a glance which part
// of Portico speaks. Safe from any thread.
void logLine(const char* tag, const QString& message);

// Routes Qt's own warnings through logLine under the tag "qt".
void installQtMessageHandler();

} // namespace portico
