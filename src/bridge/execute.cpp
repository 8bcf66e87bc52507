/*
 * Turns one posted message into a Reply. readRequest checks that the message is a string holding a
 * JSON object with a "command" string and an "arguments" array. execute runs the command through
 * executeCommand and keeps its compact JSON together with the id as text. Reply renders the
 * window.flutterCallback call that hands the result to the page. When that script exceeds a length
 * limit, scripts() splits the result JSON into __porticoPiece calls followed by one __porticoJoin,
 * all under one numeric key.
 */
#include "bridge/execute.h"

#include "bridge/command_table.h"
#include "bridge/json_text.h"

namespace portico {

BridgeRequest readRequest(const nlohmann::ordered_json& message) {
    if (!message.is_string())
        throw MalformedRequest("the posted value is not a string but " +
                               std::string(message.type_name()));
    nlohmann::ordered_json object;
    try {
        object = parseJson(message.get_ref<const std::string&>());
    } catch (const nlohmann::json::exception& e) {
        throw MalformedRequest(std::string("the posted text is not JSON: ") + e.what());
    }
    if (!object.is_object())
        throw MalformedRequest("the request is not a JSON object");
    // The arguments are checked before the command, so a request lacking both reports the missing
    // array.
    const auto arguments = object.find("arguments");
    if (arguments == object.end() || !arguments->is_array())
        throw MalformedRequest("the request has no \"arguments\" array");
    const auto command = object.find("command");
    if (command == object.end() || !command->is_string())
        throw MalformedRequest("the request has no \"command\" string");
    // A missing id becomes JSON null rather than an error.
    const auto id = object.find("id");
    return BridgeRequest{command->get<std::string>(), std::move(*arguments),
                         id == object.end() ? nullptr : std::move(*id)};
}

std::string idText(const nlohmann::ordered_json& id) {
    // A string id is used as it is, without JSON quotes.
    if (id.is_string())
        return id.get<std::string>();
    // null, true/false and 64-bit integers print as the page expects; other
    // numbers, arrays and objects take their compact JSON form.
    return compactJson(id);
}

std::string Reply::script() const {
    return "window.flutterCallback('" + command + "', " + resultJson + ", '" +
           scriptStringContent(id) + "');";
}

namespace {

// Cuts UTF-8 text into pieces of at most `size` bytes without splitting a character.
std::vector<std::string_view> utf8Pieces(std::string_view text, std::size_t size) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t cut = std::min(size, text.size());
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so that each cut falls on the start
        // of a character. With size 4, "abcé" is five bytes and byte 4 is a continuation byte, so
        // the pieces are "abc" and "é".
        while (cut < text.size() && cut > 0 &&
               (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return pieces;
}

} // namespace

std::vector<QString> Reply::scripts(std::size_t maxScriptLength, std::uint64_t replyKey) const {
    std::string line = script();
    // A script within the limit is sent whole.
    if (line.size() <= maxScriptLength)
        return {QString::fromStdString(line)};

    // Escaping can double a piece, so pieces take at most a third of the limit.
    const std::string key = std::to_string(replyKey);
    std::vector<QString> scripts;
    // With a limit of 30, each piece is at most 10 bytes. The floor of 4 lets a four-byte UTF-8
    // character fit in one piece.
    for (const auto piece : utf8Pieces(resultJson, std::max<std::size_t>(maxScriptLength / 3, 4)))
        scripts.push_back(QString::fromStdString("window.chrome.webview.__porticoPiece(" + key +
                                                 ", '" + scriptStringContent(piece) + "');"));
    // The join script comes last and carries the command and id. The pieces before it carry only
    // the key and their text, in order.
    scripts.push_back(QString::fromStdString("window.chrome.webview.__porticoJoin(" + key + ", '" +
                                             command + "', '" + scriptStringContent(id) + "');"));
    return scripts;
}

QCoro::Task<Reply> execute(nlohmann::ordered_json message) {
    BridgeRequest request = readRequest(message);
    const CommandResult result = co_await executeCommand(request.command, request.arguments);
    // The result is serialized once, here; the Reply keeps text, not JSON.
    co_return Reply{request.command, compactJson(result), idText(request.id)};
}

} // namespace portico
