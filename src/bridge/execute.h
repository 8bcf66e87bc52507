#pragma once

#include "bridge/command_result.h"

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace portico {

// A malformed message: not a string, not JSON, not an object, or without a
// "command" string and an "arguments" array.
class MalformedRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One inbound request, read from the JSON text a page posted.
struct BridgeRequest {
    std::string command;
    nlohmann::ordered_json arguments;
    nlohmann::ordered_json id; // null when absent
};

BridgeRequest readRequest(const nlohmann::ordered_json& message);

// The text the page's callback receives as the request's id.
std::string idText(const nlohmann::ordered_json& id);

// The answer to one request, in the parts the reply script is made of.
struct Reply {
    std::string command;
    std::string resultJson; // compact JSON of the CommandResult
    std::string id;         // the id's text

    // window.flutterCallback('<command>', <result>, '<id>'); with the id
    // escaped so that it reaches the page unchanged and never runs as script.
    std::string script() const;

    // The scripts that deliver this reply: the one line above, or, when that
    // line is longer than `maxScriptLength`, pieces of the result that the
    // page-side bridge joins before it calls the callback once.
    std::vector<QString> scripts(std::size_t maxScriptLength, std::uint64_t replyKey) const;
};

// Reads the posted message, runs its command and yields the reply. Throws on
// every malformed message, unknown command or bad argument (no reply then).
QCoro::Task<Reply> execute(nlohmann::ordered_json message);

} // namespace portico
