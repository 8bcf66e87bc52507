/*
 * Reads one request's arguments by position and type. at() checks that the position exists, and
 * each typed read either returns the converted value or throws ArgumentError through wrongType.
 * The messages name the command, the position and the offending JSON. Arguments keeps a reference
 * to the array, so the array must outlive it.
 */
#include "bridge/arguments.h"

#include <limits>

namespace portico {

Arguments::Arguments(std::string command, const nlohmann::ordered_json& array)
    : _command(std::move(command)), _array(array) {}

const nlohmann::ordered_json& Arguments::at(std::size_t position) const {
    // Example: readFile given [] reads position 0 and throws "readFile: argument 0 is missing (0
    // given)".
    if (position >= _array.size())
        throw ArgumentError(_command + ": argument " + std::to_string(position) + " is missing (" +
                            std::to_string(_array.size()) + " given)");
    return _array[position];
}

void Arguments::wrongType(std::size_t position, const char* expected) const {
    throw ArgumentError(_command + ": argument " + std::to_string(position) + " must be " +
                        expected + ", not " + _array[position].dump());
}

QString Arguments::string(std::size_t position) const {
    const auto& value = at(position);
    if (!value.is_string())
        wrongType(position, "a string");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::int64_t Arguments::integer(std::size_t position) const {
    const auto& value = at(position);
    // The parser keeps "5" apart from "5.0" and "5e0"; only the first is an integer.
    if (value.is_number_integer()) {
        // Non-negative integers may be stored unsigned. Those above the int64 maximum, such as
        // 9223372036854775808, skip both returns and reach the error below.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::int64_t(u);
        } else {
            return value.get<std::int64_t>();
        }
    }
    wrongType(position, "an integer within the signed 64-bit range");
}

bool Arguments::boolean(std::size_t position) const {
    const auto& value = at(position);
    if (!value.is_boolean())
        wrongType(position, "true or false");
    return value.get<bool>();
}

std::optional<QString> Arguments::stringOrNull(std::size_t position) const {
    const auto& value = at(position);
    // A null gives an empty optional, which is distinct from an empty string.
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        wrongType(position, "a string or null");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace portico
