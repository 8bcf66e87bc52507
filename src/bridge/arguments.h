#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace portico {

// A missing position or a value of the wrong type: the command does not run.
class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Typed, positional reads of a request's argument array. Each read checks its
// one position, so reading in ascending order reports the first bad position.
class Arguments {
  public:
    Arguments(std::string command, const nlohmann::ordered_json& array);

    QString string(std::size_t position) const;
    std::int64_t integer(std::size_t position) const;
    bool boolean(std::size_t position) const;
    std::optional<QString> stringOrNull(std::size_t position) const;

  private:
    const nlohmann::ordered_json& at(std::size_t position) const;
    [[noreturn]] void wrongType(std::size_t position, const char* expected) const;

    std::string _command;
    const nlohmann::ordered_json& _array;
};

} // namespace portico
