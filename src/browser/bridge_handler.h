#pragma once

#include "browser/origin_policy.h"

#include <QCoroTask>
#include <QObject>
#include <nlohmann/json.hpp>

namespace portico {

class WebViewHost;

// The bridge's end on the view's message feed: runs each request of a page
// the user chose, and has the view run the reply script once the command is
// done. Requests run side by side; a failure ends only its own request, with
// one line on standard error and no reply.
class BridgeHandler : public QObject {
    Q_OBJECT
  public:
    // One script run carries at most 128 MiB; a longer reply goes in pieces.
    static constexpr std::size_t maxScriptLength = 24 * 1024 * 1024;

    BridgeHandler(WebViewHost& host, const OriginPolicy& policy, QObject* parent = nullptr);

    void handle(const nlohmann::ordered_json& message, const QString& origin);

  private:
    QCoro::Task<void> serve(nlohmann::ordered_json message, QString origin);

    WebViewHost& _host;
    const OriginPolicy& _policy;
    std::uint64_t _replyCount = 0;
};

} // namespace portico
