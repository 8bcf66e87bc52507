/*
 * Parses JSON text after rewriting escapes of unpaired surrogates, writes compact JSON with a fast
 * path for strings that need no escaping, and escapes text for a single-quoted script string
 * literal. withoutLoneSurrogates copies the text only once it meets a lone surrogate, so in the
 * common case parseJson parses the caller's text directly. appendCompact recurses through objects
 * and arrays and hands numbers, booleans, null and any string needing escapes to the library's
 * serialiser. scriptStringContent stands apart from the JSON functions and works byte by byte.
 */
#include "bridge/json_text.h"

#include <cstdio>
#include <optional>

namespace portico {
namespace {

std::optional<unsigned> hexEscapeAt(std::string_view text, std::size_t i) {
    // Expects text[i] == '\\' and text[i + 1] == 'u'.
    if (i + 6 > text.size() || text[i + 1] != 'u')
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = text[k];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= unsigned(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

// High surrogates open a pair and low surrogates close it; only a high one directly followed by a
// low one is a valid pair.
bool isHigh(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Returns the text with every unpaired surrogate escape replaced by \uFFFD,
// or nothing when there is none (the common case: no copy).
std::optional<std::string> withoutLoneSurrogates(std::string_view text) {
    std::optional<std::string> fixed;
    std::size_t copiedUpTo = 0;
    // The loop stops one short of the end because an escape needs at least the backslash and one
    // more character.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        const auto unit = hexEscapeAt(text, i);
        if (!unit) {
            ++i; // skip the escaped character, which may be a backslash
            continue;
        }
        // A high surrogate followed at once by a low-surrogate escape is a valid pair; i += 11
        // plus the loop's ++i steps past both six-character escapes.
        if (isHigh(*unit)) {
            const auto next = text.size() > i + 6 && text[i + 6] == '\\' ? hexEscapeAt(text, i + 6)
                                                                         : std::nullopt;
            if (next && isLow(*next)) {
                i += 11;
                continue;
            }
        } else if (!isLow(*unit)) {
            i += 5;
            continue;
        }
        if (!fixed)
            fixed.emplace();
        fixed->append(text.substr(copiedUpTo, i - copiedUpTo));
        fixed->append("\\uFFFD");
        copiedUpTo = i + 6;
        i += 5;
    }
    // Copies the tail after the last replacement.
    if (fixed)
        fixed->append(text.substr(copiedUpTo));
    return fixed;
}

} // namespace

// Any remaining syntax error is thrown by the library's parse, as it would be without the rewrite.
nlohmann::ordered_json parseJson(std::string_view text) {
    if (const auto fixed = withoutLoneSurrogates(text))
        return nlohmann::ordered_json::parse(*fixed);
    return nlohmann::ordered_json::parse(text);
}

namespace {

// True when the text can stand between quotes as it is: printable ASCII
// without a quote or a backslash. Base64 payloads always can.
bool isPlainAscii(const std::string& text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || u == '"' || u == '\\')
            return false;
    }
    return true;
}

// Object members come out in their stored order, since ordered_json keeps insertion order.
void appendCompact(std::string& out, const nlohmann::ordered_json& value) {
    using Json = nlohmann::ordered_json;
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            // Keys are wrapped as JSON strings so they take the same fast path or escaping as
            // string values.
            appendCompact(out, Json(key));
            out += ':';
            appendCompact(out, member);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            appendCompact(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::string: {
        // Large payloads take the fast path; anything that needs escaping
        // goes through the library's serialiser.
        const auto& text = value.get_ref<const std::string&>();
        if (isPlainAscii(text)) {
            out += '"';
            out += text;
            out += '"';
            break;
        }
        [[fallthrough]];
    }
    default:
        // Indent -1 gives compact output, ensure_ascii false writes non-ASCII bytes as they are,
        // and the replace handler substitutes invalid UTF-8 instead of throwing.
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

} // namespace

std::string compactJson(const nlohmann::ordered_json& value) {
    std::string out;
    // A one-member object holding a string is the shape of a large payload; reserving the string's
    // size plus a little avoids repeated growth while appending it.
    if (value.is_object() && value.size() == 1 && value.begin()->is_string())
        out.reserve(value.begin()->get_ref<const std::string&>().size() + 32);
    appendCompact(out, value);
    return out;
}

// Backslash and both quotes are escaped so the literal cannot end early; newline, carriage return
// and other control bytes become escapes, for example a tab (0x09) becomes "\x09".
std::string scriptStringContent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '<':
            out += "\\x3C";
            break; // never closes a surrounding <script>
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                       (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                // U+2028 and U+2029 end a line in older script engines.
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                // Skips the two continuation bytes already written as the escape; every other
                // byte, including the rest of any multi-byte UTF-8 sequence, passes unchanged.
                i += 2;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

} // namespace portico
