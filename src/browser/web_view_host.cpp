/*
 * Builds the browser stack once: a named profile with a download saver, a WebPage whose web
 * channel exposes a single endpoint, two bridge scripts injected into the main frame, and a view.
 * Text posted through the endpoint is parsed as JSON and emitted as messageReceived, or as
 * messageFailed when it does not parse. Engine loading changes are mapped to LoadingState. load
 * throws until initialize has completed, while runJavaScript and currentUrl do nothing or give an
 * empty URL before then.
 */
#include "browser/web_view_host.h"

#include "bridge/json_text.h"
#include "browser/download_saver.h"
#include "browser/secondary_window.h"
#include "browser/view_actions.h"

#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

// The bridge scripts live in this static library; make sure they are linked in.
static void initBridgeScripts() {
    // Registers the resources compiled under the name `scripts`, which hold the ":/portico/"
    // bridge files.
    Q_INIT_RESOURCE(scripts);
}

namespace portico {
namespace {

// The one object the page-side bridge sees over the channel. It has a single
// slot and nothing else a page could call.
class ChannelEndpoint : public QObject {
    Q_OBJECT
  public:
    explicit ChannelEndpoint(std::function<void(const QString&, const QString&)> deliver,
                             QObject* parent)
        : QObject(parent), _deliver(std::move(deliver)) {}

  public Q_SLOTS:
    // Forwards the origin and text unchanged to the host's receive.
    void post(const QString& origin, const QString& text) { _deliver(origin, text); }

  private:
    std::function<void(const QString&, const QString&)> _deliver;
};

// Reads the whole resource as UTF-8. A missing resource throws WebViewError.
QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw WebViewError("missing built-in script " + path.toStdString());
    return QString::fromUtf8(file.readAll());
}

// DocumentCreation runs the script before any of the page's own scripts. Subframes are not
// injected.
QWebEngineScript mainFrameScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

// Without its helper process the engine aborts the whole program; check first
// so that the window can say what is wrong instead.
void requireHelperProcess() {
    // The environment variable takes precedence; otherwise Qt's executables folder is checked.
    QString path = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (path.isEmpty())
        path = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
               QLatin1String("/QtWebEngineProcess");
    if (!QFileInfo(path).isExecutable())
        throw WebViewError("the browser engine's helper program is missing: " + path.toStdString());
}

} // namespace

WebViewHost::WebViewHost(QObject* parent) : QObject(parent) {}

// Both are QPointers, so either may already be null. The profile is a child of this host and goes
// later, in QObject's destructor.
WebViewHost::~WebViewHost() {
    // The page must go before its profile.
    delete _view;
    delete _page;
}

QCoro::Task<void> WebViewHost::initialize() {
    // Once the view exists, later calls return at once. The checks and resource reads come before
    // anything is created, so a throw there leaves nothing behind and a retry starts clean.
    if (_view)
        co_return;
    requireHelperProcess();
    initBridgeScripts();
    const QString pageBridge = readResource(QStringLiteral(":/portico/page_bridge.js"));
    // qwebchannel.js comes first in the joined source, so the QWebChannel class exists before
    // channel_bridge.js runs in the same world.
    const QString channelBridge = readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                                  readResource(QStringLiteral(":/portico/channel_bridge.js"));

    // A named profile keeps cookies and storage between runs, as a browser does.
    _profile = new QWebEngineProfile(QStringLiteral("portico"), this);
    // The saver's messages are passed on as this host's notice.
    connect(new DownloadSaver(*_profile, this), &DownloadSaver::notice, this, &WebViewHost::notice);
    _page = new WebPage(_profile, this);
    // The channel is a child of the page, and the endpoint is a child of the channel.
    _channel = new QWebChannel(_page);
    _channel->registerObject(
        QStringLiteral("porticoHost"),
        new ChannelEndpoint([this](const QString& o, const QString& t) { receive(o, t); },
                            _channel));
    // The channel transport lives in ApplicationWorld, the world where the channel bridge is
    // injected, not in the page's main world.
    _page->setWebChannel(_channel, QWebEngineScript::ApplicationWorld);
    _page->scripts().insert(mainFrameScript(QStringLiteral("portico-page-bridge"), pageBridge,
                                            QWebEngineScript::MainWorld));
    _page->scripts().insert(mainFrameScript(QStringLiteral("portico-channel-bridge"), channelBridge,
                                            QWebEngineScript::ApplicationWorld));

    connect(_page, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                // Started maps to Loading and succeeded to NavigationCompleted. Every other
                // status, such as a stopped or failed load, maps to None.
                switch (info.status()) {
                case QWebEngineLoadingInfo::LoadStartedStatus:
                    Q_EMIT loadingStateChanged(LoadingState::Loading);
                    break;
                case QWebEngineLoadingInfo::LoadSucceededStatus:
                    Q_EMIT loadingStateChanged(LoadingState::NavigationCompleted);
                    break;
                default:
                    Q_EMIT loadingStateChanged(LoadingState::None);
                }
            });

    // The view has no parent; the destructor deletes it. Its ViewActions is a child of the view.
    _view = new QWebEngineView();
    _view->setPage(_page);
    new ViewActions(*_view, _view);
    co_return;
}

QCoro::Task<void> WebViewHost::load(QString url) {
    if (!_page)
        throw WebViewError("cannot load " + url.toStdString() +
                           ": the browser is not initialised yet");
    // The text is passed to QUrl as given, with no scheme added.
    _page->load(QUrl(url));
    co_return;
}

void WebViewHost::runJavaScript(const QString& script) {
    if (_page)
        _page->runJavaScript(script, QWebEngineScript::MainWorld);
}

QUrl WebViewHost::currentUrl() const {
    return _page ? _page->url() : QUrl();
}

QWidget* WebViewHost::displayElement() const {
    return _view;
}

// Only nlohmann JSON exceptions become messageFailed, carrying the exception's message. Other
// exceptions propagate.
void WebViewHost::receive(const QString& origin, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    nlohmann::ordered_json value;
    try {
        value = parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    } catch (const nlohmann::json::exception& e) {
        Q_EMIT messageFailed(QString::fromUtf8(e.what()), origin);
        return;
    }
    Q_EMIT messageReceived(value, origin);
}

} // namespace portico

#include "web_view_host.moc"
