// Runs writeToComPort once per line of standard input, in one process, so
// that tests can watch how the process loads libserialport. Each input line
// is a JSON array [port, baud, base64]; each output line the result's JSON.
#include "commands/native.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto request = nlohmann::json::parse(line);
        auto result = QCoro::waitFor(portico::commands::writeToComPort(
            QString::fromStdString(request.at(0).get<std::string>()),
            request.at(1).get<std::int64_t>(),
            QString::fromStdString(request.at(2).get<std::string>())));
        std::cout << result.dump() << std::endl;
    }
    return 0;
}
