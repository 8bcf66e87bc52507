#include "app/services.h"

#include "browser/preferences_store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace portico {
namespace {

void guarded(const char* implementation, const std::function<void()>& registration) {
    try {
        registration();
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "startup: `%s` threw an error: %s. The application may not function as "
                     "expected.\n",
                     implementation, e.what());
    }
}

} // namespace

void registerServices() {
    guarded("StandardFolders", [] {
        // Per-user folders are named after the application alone.
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(QStringLiteral("portico"));
        if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty())
            throw std::runtime_error("no per-user application-data folder");
    });
    guarded("PreferencesStore", [] {
        if (PreferencesStore::defaultFilePath().isEmpty())
            throw std::runtime_error("no folder for " + std::string(PreferencesStore::fileName));
    });
}

} // namespace portico
