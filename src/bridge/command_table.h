#pragma once

#include "bridge/command_result.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace portico {

class UnknownCommand : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Finds the command by exact name, reads its arguments by position and starts
// it. Throws UnknownCommand or ArgumentError before anything runs.
QCoro::Task<CommandResult> executeCommand(const std::string& command,
                                          const nlohmann::ordered_json& arguments);

} // namespace portico
