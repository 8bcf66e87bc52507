/*
 * Maps request command names to the native commands. executeCommand scans the table in order for
 * an exact name match, wraps the argument array in an Arguments for that command, and returns the
 * task its row starts. Each row reads the positions its command needs with the typed readers, so a
 * missing or mistyped argument throws ArgumentError before the command is called. A name with no
 * row throws UnknownCommand.
 */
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
    {"sendTCP",
     [](const Arguments& a) {
         return std::apply(sendTCP,
                           std::tuple{a.string(0), a.integer(1), a.string(2), a.integer(3)});
     }},
    {"sendUDP",
     [](const Arguments& a) {
         return std::apply(sendUDP, std::tuple{a.string(0), a.integer(1), a.string(2)});
     }},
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
    {"getAvailablePrinters",
     [](const Arguments&) { return std::apply(getAvailablePrinters, std::tuple{}); }},
    {"print",
     [](const Arguments& a) {
         // All four positions must be present, and each must hold a string or null.
         return std::apply(print, std::tuple{a.stringOrNull(0), a.stringOrNull(1),
                                             a.stringOrNull(2), a.stringOrNull(3)});
     }},
    {"runCommand",
     [](const Arguments& a) { return std::apply(runCommand, std::tuple{a.string(0)}); }},
    {"writeToSocket",
     [](const Arguments& a) {
         return std::apply(writeToSocket,
                           std::tuple{a.string(0), a.integer(1), a.string(2), a.string(3)});
     }},
    {"writeToComPort",
     [](const Arguments& a) {
         return std::apply(writeToComPort, std::tuple{a.string(0), a.integer(1), a.string(2)});
     }},
    {"ping", [](const Arguments& a) { return std::apply(ping, std::tuple{a.string(0)}); }},
};

} // namespace

QCoro::Task<CommandResult> executeCommand(const std::string& command,
                                          const nlohmann::ordered_json& arguments) {
    for (const auto& row : commandTable) {
        // Names are compared exactly, case included. Arguments beyond the positions a row reads
        // are ignored.
        if (row.name == command)
            return row.start(Arguments(command, arguments));
    }
    throw UnknownCommand("Unknown command: " + command);
}

} // namespace portico
