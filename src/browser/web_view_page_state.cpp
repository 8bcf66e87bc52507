/*
 * Implements the page state's start-up and its reactions to input. initState starts two
 * coroutines: one reads the stored URL history, allows every origin in it and picks the last URL,
 * or the given start URL; the other creates the web view host, wires its signals and loads the
 * current URL. Every step that changes a field ends by emitting changed().
 */
#include "browser/web_view_page_state.h"

#include "platform/diagnostics.h"

#include "browser/bridge_handler.h"
#include "browser/url_history.h"

#include <cmath>

namespace portico {

const QString _WebViewPageState::defaultStartUrl = QStringLiteral("http://192.168.1.10:8888/main");

_WebViewPageState::_WebViewPageState(PreferencesStore& store, std::optional<QString> startUrl,
                                     QObject* parent)
    : QObject(parent), _store(store), _startUrl(std::move(startUrl)) {}

void _WebViewPageState::initState() {
    // The history read finishes without waiting on anything outside, so the
    // start URL is known before the view asks for it.
    _loadLastUrl();
    _initWindowsWebView();
}

QCoro::Task<void> _WebViewPageState::_loadLastUrl() {
    try {
        const QStringList history = co_await readHistory(_store);
        for (const QString& url : history)
            _origins.allow(url);
        if (!history.isEmpty())
            _currentUrl = history.last();
    } catch (const std::exception& e) {
        // An unreadable history must not leave the window on a spinner.
        logLine("history",
                QString::fromUtf8(e.what()) + QStringLiteral("; starting on ") + defaultStartUrl);
    }
    // A start URL from the constructor wins over history: with history [A, B] and start URL C,
    // _currentUrl becomes C, and A, B and C are all allowed.
    if (_startUrl)
        _currentUrl = *_startUrl;
    _origins.allow(_currentUrl);
    // Until this is set, onDragEnd ignores every drag.
    _urlLoaded = true;
    Q_EMIT changed();
}

QCoro::Task<void> _WebViewPageState::_initWindowsWebView() {
    _controller = new WebViewHost(this);
    try {
        co_await _controller->initialize();
    } catch (const std::exception& e) {
        // _isWebViewReady stays false, and no bridge or signal connections are made.
        _webViewError = QString::fromUtf8(e.what());
        logLine("browser", QStringLiteral("the web view cannot start: ") + _webViewError);
        Q_EMIT changed();
        co_return;
    }
    _bridge = new BridgeHandler(*_controller, _origins, this);
    connect(_controller, &WebViewHost::notice, this, &_WebViewPageState::notice);
    connect(_controller, &WebViewHost::loadingStateChanged, this, [this](LoadingState state) {
        _isLoading = state == LoadingState::Loading;
        Q_EMIT changed();
    });
    // Loads whatever _currentUrl holds at this point, so a URL chosen from history or submitted
    // while initialize() was pending is the one shown.
    co_await _controller->load(_currentUrl);
    _isWebViewReady = true;
    Q_EMIT changed();
}

void _WebViewPageState::onUrlSubmitted(const QString& url) {
    _currentUrl = url;
    _origins.allow(url);
    Q_EMIT changed();
    // _controller is null only before _initWindowsWebView has run; the URL then waits in
    // _currentUrl for the start sequence to load it.
    if (_controller)
        loadSubmitted(url);
}

QCoro::Task<void> _WebViewPageState::loadSubmitted(QString url) {
    try {
        co_await _controller->load(url);
    } catch (const std::exception& e) {
        // Before the view is up; the start sequence loads _currentUrl then.
        logLine("browser", QString::fromUtf8(e.what()));
    }
}

void _WebViewPageState::onDragEnd(std::optional<double> velocity) {
    // A missing, NaN or zero velocity changes nothing.
    if (!_urlLoaded || !velocity || std::isnan(*velocity) || *velocity == 0)
        return;
    // The sign alone decides: a velocity of 3.5 reveals the bar, and -2 hides it.
    _showAddressBar = *velocity > 0;
    Q_EMIT changed();
}

} // namespace portico
