#include "browser/url_history.h"

namespace portico {

QCoro::Task<QStringList> readHistory(PreferencesStore& store) {
    co_await store.load();
    co_return (co_await store.stringList(QLatin1String(historyKey))).value_or(QStringList());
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
    co_await store.setStringList(QLatin1String(historyKey), history);
}

} // namespace portico
