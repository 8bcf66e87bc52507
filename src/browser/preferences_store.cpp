/*
 * Keeps preferences as one JSON object, read from a file on first use and rewritten whole on each
 * set. Stored keys carry keyPrefix in front of the caller's key. The coroutines do their work
 * synchronously through loadNow before their first suspension, and shared() hands out one store
 * per process at the default path.
 */
#include "browser/preferences_store.h"

#include "platform/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace portico {

PreferencesStore::PreferencesStore(QString filePath) : _filePath(std::move(filePath)) {}

QString PreferencesStore::defaultFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // With no app-data location the path is empty; then nothing is read and every write fails.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(fileName);
}

PreferencesStore& PreferencesStore::shared() {
    static PreferencesStore store(defaultFilePath());
    return store;
}

void PreferencesStore::loadNow() {
    // Loads at most once; _values is set only on success, so after a parse error the next call
    // tries again.
    if (_values)
        return;
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    if (!_filePath.isEmpty()) {
        QFile file(_filePath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            // A missing, unreadable, empty or whitespace-only file means no preferences.
            if (!text.trimmed().isEmpty()) {
                nlohmann::ordered_json parsed;
                try {
                    parsed = nlohmann::ordered_json::parse(text.begin(), text.end());
                } catch (const nlohmann::json::exception& e) {
                    throw PreferencesError("cannot read " + _filePath.toStdString() + ": " +
                                           e.what());
                }
                // Valid JSON that is not an object is dropped in favour of an empty object.
                if (parsed.is_object())
                    values = std::move(parsed);
            }
        }
    }
    _values = std::move(values);
}

QCoro::Task<void> PreferencesStore::load() {
    loadNow();
    co_return;
}

QCoro::Task<std::optional<QStringList>> PreferencesStore::stringList(QString key) {
    loadNow();
    const auto found = _values->find(keyPrefix + key.toStdString());
    if (found == _values->end())
        co_return std::nullopt;
    // A stored value that is not an array of strings throws, and the error reaches whoever awaits
    // the task.
    if (!found->is_array())
        throw PreferencesError("preference " + key.toStdString() + " is not a list of strings");
    QStringList list;
    for (const auto& item : *found) {
        if (!item.is_string())
            throw PreferencesError("preference " + key.toStdString() + " is not a list of strings");
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    co_return list;
}

QCoro::Task<bool> PreferencesStore::setStringList(QString key, QStringList value) {
    loadNow();
    // operator[] creates the entry or overwrites it whatever type it held.
    auto& slot = (*_values)[keyPrefix + key.toStdString()];
    slot = nlohmann::ordered_json::array();
    for (const auto& item : value)
        slot.push_back(item.toStdString());
    // The new value stays in memory even when writing the file fails.
    co_return writeFile();
}

bool PreferencesStore::writeFile() {
    if (_filePath.isEmpty()) {
        logLine("preferences", QStringLiteral("Unable to determine where to write preferences."));
        return false;
    }
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    // Written beside the old file and renamed over it: a crash leaves the
    // previous preferences, never a torn file.
    QSaveFile file(_filePath);
    const std::string text =
        _values->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // A failed open, a short write or a failed commit all end here; without a commit the old file
    // stays as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        logLine("preferences",
                QStringLiteral("Error saving preferences to disk: ") + file.errorString());
        return false;
    }
    return true;
}

} // namespace portico
