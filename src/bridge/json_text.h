#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace portico {

// Parses strict JSON text. A \u escape of an unpaired surrogate is valid JSON
// but cannot become UTF-8; it reads as U+FFFD instead of failing the request.
nlohmann::ordered_json parseJson(std::string_view text);

// Compact JSON with non-ASCII characters written as they are.
std::string compactJson(const nlohmann::ordered_json& value);

// The text between the quotes of a single-quoted script string literal that
// evaluates to `text`. Letters, digits, "-" and "_" pass unchanged.
std::string scriptStringContent(std::string_view text);

} // namespace portico
