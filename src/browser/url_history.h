#pragma once

#include "browser/preferences_store.h"

#include <QCoroTask>
#include <QStringList>

namespace portico {

// The submitted URLs, oldest first, under "history" in the preferences.
inline constexpr const char* historyKey = "history";
inline constexpr qsizetype historyLimit = 10;

// A copy of the stored list; empty when nothing is stored. Throws when the
// store cannot load or the value is not a list of strings.
QCoro::Task<QStringList> readHistory(PreferencesStore& store);

// Moves `url` to the newest end of `history` (first equal entry removed) and
// keeps the 10 newest.
void addToHistory(QStringList& history, const QString& url);

// Records `url` against the caller's own copy of the list and writes that
// list. Nothing changes when the store cannot load. `history` must outlive
// the task.
QCoro::Task<void> recordUrl(PreferencesStore& store, QStringList& history, QString url);

} // namespace portico
