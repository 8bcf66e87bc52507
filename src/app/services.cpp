/*
 * Registers the start-up services, each inside guarded. guarded catches a std::exception thrown by
 * its registration and logs one line naming the implementation and the error, so such a throw
 * never stops start-up. The folder registration sets the application name before the preferences
 * registration asks for its file path.
 */
#include "app/services.h"

#include "platform/diagnostics.h"

#include "browser/preferences_store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <functional>
#include <stdexcept>

namespace portico {
namespace {

void guarded(const char* implementation, const std::function<void()>& registration) {
    try {
        registration();
    } catch (const std::exception& e) {
        logLine("startup", QStringLiteral("`%1` threw an error: %2. The application may not "
                                          "function as expected.")
                               .arg(QLatin1String(implementation), QString::fromUtf8(e.what())));
    }
}

} // namespace

void registerServices() {
    guarded("StandardFolders", [] {
        // Per-user folders are named after the application alone.
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(QStringLiteral("portico"));
        // An empty location means Qt found no writable per-user data folder; the throw turns that
        // into one logged line.
        if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty())
            throw std::runtime_error("no per-user application-data folder");
    });
    guarded("PreferencesStore", [] {
        if (PreferencesStore::defaultFilePath().isEmpty())
            throw std::runtime_error("no folder for " + std::string(PreferencesStore::fileName));
    });
}

} // namespace portico
