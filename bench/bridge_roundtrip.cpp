// Round trips from a page to the host and back: fileExists through the whole
// bridge against a bare echo over the same channel, in one process.
//
// Usage: bridge_roundtrip ROUNDS   prints "<mode> <microseconds per round trip>" per mode.
#include "bridge/json_text.h"
#include "browser/bridge_handler.h"
#include "browser/web_view_host.h"
#include "support/page_server.h"

#include <QApplication>
#include <QCoroTask>
#include <QTest>
#include <cstdio>
#include <nlohmann/json.hpp>

using namespace portico;

namespace {

// The page posts one request, waits for its callback, and so on; it reports
// the time the whole series took.
QByteArray page(int rounds) {
    return R"(<script>
let left = )" + QByteArray::number(rounds) +
           R"(, started = 0;
const request = JSON.stringify({command: 'fileExists', arguments: ['/'], id: 1});
window.flutterCallback = () => {
  if (--left > 0) return window.chrome.webview.postMessage(request);
  const ms = performance.now() - started;
  fetch('/report', {method: 'POST', body: String(ms)});
};
setTimeout(() => { started = performance.now(); window.chrome.webview.postMessage(request); }, 300);
</script>)";
}

double measure(bool echo, int rounds) {
    test::PageServer server;
    server.page("/", page(rounds));
    WebViewHost host;
    OriginPolicy policy;
    policy.allow(server.url("/").toString());
    QCoro::waitFor(host.initialize());
    std::unique_ptr<BridgeHandler> bridge;
    if (echo) {
        QObject::connect(&host, &WebViewHost::messageReceived, &host, [&host] {
            host.runJavaScript(QStringLiteral("window.flutterCallback('fileExists', "
                                              "{\"result\":true}, '1');"));
        });
    } else {
        bridge = std::make_unique<BridgeHandler>(host, policy);
    }
    QCoro::waitFor(host.load(server.url("/").toString()));
    if (!server.waitForReports(1, 120000)) {
        std::fprintf(stderr, "bench: no report from the page\n");
        std::exit(1);
    }
    return server.reports()[0].toDouble() * 1000.0 / rounds;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    for (int block = 0; block < 3; ++block) {
        std::printf("echo %.1f\n", measure(true, rounds));
        std::printf("bridge %.1f\n", measure(false, rounds));
    }
    return 0;
}
