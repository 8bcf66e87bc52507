#pragma once

#include <nlohmann/json.hpp>

namespace portico {

// The string-keyed object a command yields. Keys keep the order in which the
// command writes them, which is the order the page sees.
using CommandResult = nlohmann::ordered_json;

// A one-key answer: {key: value}.
inline CommandResult resultUnder(const char* key, nlohmann::ordered_json value) {
    CommandResult result = CommandResult::object();
    result[key] = std::move(value);
    return result;
}

// The usual one-key answer: {"result": value}.
inline CommandResult resultOf(nlohmann::ordered_json value) {
    return resultUnder("result", std::move(value));
}

} // namespace portico
