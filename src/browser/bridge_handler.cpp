#include "browser/bridge_handler.h"

#include "bridge/execute.h"
#include "browser/web_view_host.h"

#include <QPointer>
#include <cstdio>

namespace portico {

BridgeHandler::BridgeHandler(WebViewHost& host, const OriginPolicy& policy, QObject* parent)
    : QObject(parent), _host(host), _policy(policy) {
    connect(&host, &WebViewHost::messageReceived, this, &BridgeHandler::handle);
    connect(&host, &WebViewHost::messageFailed, this,
            [](const QString& error, const QString& origin) {
                std::fprintf(stderr, "bridge: message from %s is not JSON text: %s\n",
                             qPrintable(origin), qPrintable(error));
            });
}

void BridgeHandler::handle(const nlohmann::ordered_json& message, const QString& origin) {
    // Started, not awaited: the task finishes on its own and frees itself.
    serve(message, origin);
}

QCoro::Task<void> BridgeHandler::serve(nlohmann::ordered_json message, QString origin) {
    QPointer<BridgeHandler> self(this);
    try {
        if (!_policy.allows(origin)) {
            std::fprintf(stderr,
                         "bridge: refused a message from %s, an origin the user did not "
                         "open\n",
                         qPrintable(origin));
            co_return;
        }
        const Reply reply = co_await execute(std::move(message));
        if (!self)
            co_return;
        // Never hand one site's data to another that has replaced it meanwhile.
        const QString shown = originOf(_host.currentUrl());
        if (originOf(QUrl(origin)) != shown) {
            std::fprintf(stderr,
                         "bridge: dropped the reply to %s from %s: the window now shows %s\n",
                         reply.command.c_str(), qPrintable(origin), qPrintable(shown));
            co_return;
        }
        for (const QString& script : reply.scripts(maxScriptLength, ++_replyCount))
            _host.runJavaScript(script);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bridge: %s\n", e.what());
    }
}

} // namespace portico
