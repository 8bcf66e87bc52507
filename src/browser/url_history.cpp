#include "browser/url_history.h"

namespace portico {

// Arguments are built before each co_await, never inside it: GCC 12 destroys
// temporaries made within a co_await expression twice.
QCoro::Task<QStringList> readHistory(PreferencesStore& store) {
    co_await store.load();
    const QString key = QLatin1String(historyKey);
    std::optional<QStringList> stored = co_await store.stringList(key);
    co_return stored.value_or(QStringList());
}

void addToHistory(QStringList& history, const QString& url) {
    history.removeOne(url);
    history.append(url);
    if (history.size() > historyLimit)
        history = history.mid(history.size() - historyLimit);
}

QCoro::Task<void> recordUrl(PreferencesStore& store, QStringList& history, QString url) {
    co_await store.load();
    addToHistory(history, url);
    // A failed write is reported by the store; the list in memory stays.
    const QString key = QLatin1String(historyKey);
    const QStringList list = history;
    co_await store.setStringList(key, list);
}

} // namespace portico
