#pragma once

// The native commands a page can call. Each takes its arguments by value
// (they live in the coroutine frame) and yields the object the page receives.

#include "bridge/command_result.h"

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>

namespace portico::commands {

// Network
QCoro::Task<CommandResult> sendTCP(QString host, std::int64_t port, QString data,
                                   std::int64_t timeoutMs);
QCoro::Task<CommandResult> sendUDP(QString address, std::int64_t port, QString data);
QCoro::Task<CommandResult> writeToSocket(QString host, std::int64_t port, QString text,
                                         QString charset);
QCoro::Task<CommandResult> ping(QString url);

// Files
QCoro::Task<CommandResult> readFile(QString path);
QCoro::Task<CommandResult> deleteFile(QString path);
QCoro::Task<CommandResult> fileExists(QString path);
QCoro::Task<CommandResult> makeDir(QString path);
QCoro::Task<CommandResult> moveFile(QString source, QString destination);
QCoro::Task<CommandResult> copyFile(QString source, QString destination);
QCoro::Task<CommandResult> listFiles(QString path, bool recursive);
QCoro::Task<CommandResult> writeFile(QString url, QString destination);

// Devices
QCoro::Task<CommandResult> getAvailablePrinters();
QCoro::Task<CommandResult> print(std::optional<QString> base64, std::optional<QString> path,
                                 std::optional<QString> text, std::optional<QString> printerName);
QCoro::Task<CommandResult> writeToComPort(QString portName, std::int64_t baudRate, QString data);

// Process
QCoro::Task<CommandResult> runCommand(QString command);

} // namespace portico::commands
