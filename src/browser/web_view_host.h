#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include <QWebChannel>
#include <QWebEngineHistory> // moc of this header needs it complete
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace portico {

class WebViewError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class LoadingState { None, Loading, NavigationCompleted };

// The embedded browser over Qt WebEngine: created empty, initialised once,
// then it loads URLs, runs scripts, reports its loading state and delivers
// what the shown page posts through window.chrome.webview.postMessage.
class WebViewHost : public QObject {
    Q_OBJECT
  public:
    explicit WebViewHost(QObject* parent = nullptr);
    ~WebViewHost() override;

    // Creates the browser and its page-side bridge. Throws WebViewError when
    // the browser cannot start on this machine.
    QCoro::Task<void> initialize();
    bool isInitialized() const { return _view != nullptr; }

    // Completes once the browser has accepted the request, not when the page
    // has loaded. Throws before initialisation.
    QCoro::Task<void> load(QString url);

    // Runs `script` in the page's main world; nothing waits for it.
    void runJavaScript(const QString& script);

    // The URL of the document now shown.
    QUrl currentUrl() const;

    // The widget that shows the page; null before initialisation.
    QWidget* displayElement() const;

  Q_SIGNALS:
    void loadingStateChanged(portico::LoadingState state);
    // The value a page posted, parsed once from the JSON text that carried
    // it, with the origin of the posting document.
    void messageReceived(const nlohmann::ordered_json& value, const QString& origin);
    // Carried text that does not parse.
    void messageFailed(const QString& error, const QString& origin);
    // A short message for the user, such as where a download went.
    void notice(const QString& text);

  private:
    void receive(const QString& origin, const QString& text);

    QPointer<QWebEngineProfile> _profile;
    QPointer<QWebEnginePage> _page;
    QPointer<QWebEngineView> _view;
    QPointer<QWebChannel> _channel;
};

} // namespace portico
