/*
 * Connects to the host's message feed; each parsed message starts serve, which checks the sending
 * origin against the policy, awaits execute, then checks that the window still shows that origin
 * before running the reply's scripts. Parse failures and refused or failing requests are only
 * logged, and no reply is sent for them.
 */
#include "browser/bridge_handler.h"

#include "bridge/execute.h"
#include "browser/web_view_host.h"
#include "platform/diagnostics.h"

#include <QPointer>

namespace portico {

BridgeHandler::BridgeHandler(WebViewHost& host, const OriginPolicy& policy, QObject* parent)
    : QObject(parent), _host(host), _policy(policy) {
    connect(&host, &WebViewHost::messageReceived, this, &BridgeHandler::handle);
    connect(&host, &WebViewHost::messageFailed, this,
            [](const QString& error, const QString& origin) {
                logLine("bridge",
                        QStringLiteral("message from %1 is not JSON text: %2").arg(origin, error));
            });
}

void BridgeHandler::handle(const nlohmann::ordered_json& message, const QString& origin) {
    // Started, not awaited: the task finishes on its own and frees itself.
    serve(message, origin);
}

QCoro::Task<void> BridgeHandler::serve(nlohmann::ordered_json message, QString origin) {
    // The guard notices if the handler is deleted while execute runs.
    QPointer<BridgeHandler> self(this);
    try {
        if (!_policy.allows(origin)) {
            logLine("bridge",
                    QStringLiteral("refused a message from %1, an origin the user did not open")
                        .arg(origin));
            co_return;
        }
        const Reply reply = co_await execute(std::move(message));
        if (!self)
            co_return;
        // Never hand one site's data to another that has replaced it meanwhile.
        const QString shown = originOf(_host.currentUrl());
        if (originOf(QUrl(origin)) != shown) {
            logLine("bridge", QStringLiteral("dropped the reply to %1 from %2: the window now "
                                             "shows %3")
                                  .arg(QString::fromStdString(reply.command), origin, shown));
            co_return;
        }
        // Pre-increment gives each reply its own key, starting at 1, which scripts receives when
        // splitting a long reply.
        for (const QString& script : reply.scripts(maxScriptLength, ++_replyCount))
            _host.runJavaScript(script);
    } catch (const std::exception& e) {
        logLine("bridge", QString::fromUtf8(e.what()));
    }
}

} // namespace portico
