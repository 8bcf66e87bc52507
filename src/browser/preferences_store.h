#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace portico {

class PreferencesError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The per-user key/value store: one JSON object in one file, each key of ours
// stored under "portico." + key. Members without that prefix belong to
// someone else and survive every rewrite.
class PreferencesStore {
  public:
    static constexpr const char* keyPrefix = "portico.";
    static constexpr const char* fileName = "preferences.json";

    // An empty path means the folder could not be determined: the store then
    // reads as empty and every write fails.
    explicit PreferencesStore(QString filePath);

    // The run's shared store, in the per-user application-data folder.
    static PreferencesStore& shared();
    static QString defaultFilePath();

    // Loads the file on first use. Invalid JSON throws and keeps nothing, so
    // the next use tries again; the file itself is never touched by a failure.
    QCoro::Task<void> load();

    // Absent yields nothing; a value that is not a list of strings throws.
    QCoro::Task<std::optional<QStringList>> stringList(QString key);

    // Updates memory at once, then replaces the file atomically. Yields
    // whether the file was written.
    QCoro::Task<bool> setStringList(QString key, QStringList value);

  private:
    void loadNow();
    bool writeFile();

    QString _filePath;
    std::optional<nlohmann::ordered_json> _values; // set once loaded
};

} // namespace portico
