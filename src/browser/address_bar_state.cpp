/*
 * Keeps the URL history behind the address bar and runs each submission. The history is read once
 * asynchronously and replaced whole, then each submitted URL is recorded through recordUrl; each
 * step that succeeds emits historyChanged. Both coroutines log a failure as one line instead of
 * throwing.
 */
#include "browser/address_bar_state.h"

#include "platform/diagnostics.h"

#include "browser/url_history.h"

#include <QPointer>

namespace portico {

_AddressBarState::_AddressBarState(PreferencesStore& store, UrlSubmitted onUrlSubmitted,
                                   QObject* parent)
    : QObject(parent), _store(store), _onUrlSubmitted(std::move(onUrlSubmitted)) {}

QString _AddressBarState::normalise(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1String("http")) ? trimmed : QLatin1String("http://") + trimmed;
}

QStringList _AddressBarState::suggestions(const QString& text) const {
    const QString needle = text.toLower();
    QStringList matches;
    // Walking from the back gives newest first; an empty text matches every entry, since every
    // string contains the empty string.
    for (auto entry = _history.crbegin(); entry != _history.crend(); ++entry) {
        if (entry->toLower().contains(needle))
            matches.append(*entry);
    }
    return matches;
}

QCoro::Task<void> _AddressBarState::_loadHistory() {
    // The guard notices if this object is deleted during the await, before _history is written.
    QPointer<_AddressBarState> self(this);
    try {
        QStringList stored = co_await readHistory(_store);
        if (!self)
            co_return;
        _history = std::move(stored);
        Q_EMIT historyChanged();
    } catch (const std::exception& e) {
        logLine("history", QStringLiteral("no suggestions: ") + QString::fromUtf8(e.what()));
    }
}

QString _AddressBarState::_handleSubmit(const QString& text) {
    const QString url = normalise(text);
    _onUrlSubmitted(url);
    // Recording is started, not awaited, so the field gets its text at once.
    _saveUrl(url);
    return url;
}

QCoro::Task<void> _AddressBarState::_saveUrl(QString url) {
    try {
        co_await recordUrl(_store, _history, url);
        Q_EMIT historyChanged();
    } catch (const std::exception& e) {
        logLine("history",
                url + QStringLiteral(" was not recorded: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace portico
