#include "bridge/command_table.h"

#include "bridge/arguments.h"
#include "commands/native.h"

#include <string_view>
#include <tuple>
#include <vector>

namespace portico {
namespace {

using namespace commands;

struct CommandRow {
    std::string_view name;
    // Reads the arguments and starts the command. Rows build a std::tuple with
    // braces, which reads the positions in ascending order.
    QCoro::Task<CommandResult> (*start)(const Arguments&);
};

// One row per command, in the order names are matched.
const std::vector<CommandRow> commandTable = {
    {"readFile", [](const Arguments& a) { return std::apply(readFile, std::tuple{a.string(0)}); }},
    {"deleteFile",
     [](const Arguments& a) { return std::apply(deleteFile, std::tuple{a.string(0)}); }},
    {"fileExists",
     [](const Arguments& a) { return std::apply(fileExists, std::tuple{a.string(0)}); }},
    {"makeDir", [](const Arguments& a) { return std::apply(makeDir, std::tuple{a.string(0)}); }},
    {"moveFile",
     [](const Arguments& a) {
         return std::apply(moveFile, std::tuple{a.string(0), a.string(1)});
     }},
    {"copyFile",
     [](const Arguments& a) {
         return std::apply(copyFile, std::tuple{a.string(0), a.string(1)});
     }},
    {"listFiles",
     [](const Arguments& a) {
         return std::apply(listFiles, std::tuple{a.string(0), a.boolean(1)});
     }},
    {"writeFile",
     [](const Arguments& a) {
         return std::apply(writeFile, std::tuple{a.string(0), a.string(1)});
     }},
};

} // namespace

QCoro::Task<CommandResult> executeCommand(const std::string& command,
                                          const nlohmann::ordered_json& arguments) {
    for (const auto& row : commandTable) {
        if (row.name == command)
            return row.start(Arguments(command, arguments));
    }
    throw UnknownCommand("Unknown command: " + command);
}

} // namespace portico
