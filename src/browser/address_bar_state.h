#pragma once

#include "browser/preferences_store.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>

namespace portico {

// What the address bar knows, apart from its widgets: the history it suggests
// from and records against, and the one submission routine.
class _AddressBarState : public QObject {
    Q_OBJECT
  public:
    using UrlSubmitted = std::function<void(const QString& url)>;

    _AddressBarState(PreferencesStore& store, UrlSubmitted onUrlSubmitted,
                     QObject* parent = nullptr);

    // Trim; put "http://" in front unless the text begins with "http".
    static QString normalise(const QString& text);

    // History entries containing `text`, ignoring case, newest first.
    QStringList suggestions(const QString& text) const;

    const QStringList& history() const { return _history; }

    // Reads the stored history into _history; started, not awaited.
    QCoro::Task<void> _loadHistory();

    // Normalises, hands the URL to the page, starts recording it and yields
    // the normalised URL for the field.
    QString _handleSubmit(const QString& text);

  Q_SIGNALS:
    void historyChanged();

  private:
    QCoro::Task<void> _saveUrl(QString url);

    PreferencesStore& _store;
    UrlSubmitted _onUrlSubmitted;
    QStringList _history;
};

} // namespace portico
