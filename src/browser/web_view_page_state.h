#pragma once

#include "browser/origin_policy.h"
#include "browser/preferences_store.h"
#include "browser/web_view_host.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

namespace portico {

class BridgeHandler;

// The page's state: which URL to show, whether the view is ready and
// loading, whether the address bar is revealed. Every change is followed by
// changed(), after which the page draws itself anew from these fields.
class _WebViewPageState : public QObject {
    Q_OBJECT
  public:
    static const QString defaultStartUrl;

    // `startUrl` replaces the stored start URL for this run, when given.
    _WebViewPageState(PreferencesStore& store, std::optional<QString> startUrl,
                      QObject* parent = nullptr);

    // Starts the history read and the view, waiting for neither.
    void initState();

    // The address bar's callback: show and load a submitted URL.
    void onUrlSubmitted(const QString& url);
    // The end of a vertical drag over the page.
    void onDragEnd(std::optional<double> velocity);

    WebViewHost* _controller = nullptr;
    bool _isWebViewReady = false;
    bool _showAddressBar = false;
    bool _isLoading = false;
    bool _urlLoaded = false;
    QString _currentUrl = defaultStartUrl;
    // Why the view could not start, shown in its place.
    QString _webViewError;

    const OriginPolicy& origins() const { return _origins; }

  Q_SIGNALS:
    void changed();
    // A short message from the view for the user.
    void notice(const QString& text);

  private:
    QCoro::Task<void> _loadLastUrl();
    QCoro::Task<void> _initWindowsWebView();
    QCoro::Task<void> loadSubmitted(QString url);

    PreferencesStore& _store;
    std::optional<QString> _startUrl;
    OriginPolicy _origins;
    BridgeHandler* _bridge = nullptr;
};

} // namespace portico
