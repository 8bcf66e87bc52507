// Runs one file command the way a page request does (table lookup, typed
// arguments, the command, compact JSON of the result) and writes the JSON to
// standard output, so bench/run_files can time it against a shell baseline.
// Standard error gets the time of the command and of the JSON separately.
//   files_bench read <file>        readFile
//   files_bench list <directory>   listFiles, recursive

#include "bridge/json_text.h"
#include "bridge/command_table.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

QCoro::Task<> run(std::string mode, std::string path, int& status) {
    try {
        // Named, not built inside the co_await: GCC 12 mishandles such
        // temporaries.
        std::string command;
        nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
        arguments.push_back(path);
        if (mode == "read") {
            command = "readFile";
        } else if (mode == "list") {
            command = "listFiles";
            arguments.push_back(true);
        } else {
            throw std::invalid_argument("unknown mode " + mode);
        }
        QElapsedTimer clock;
        clock.start();
        const nlohmann::ordered_json result = co_await portico::executeCommand(command, arguments);
        const qint64 commandTime = clock.restart();
        const std::string text = portico::compactJson(result);
        const qint64 dumpTime = clock.restart();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        // Where the time goes: the command itself, then the bridge's JSON.
        std::cerr << "files_bench: command " << commandTime << " ms, dump " << dumpTime << " ms\n";
        status = 0;
    } catch (const std::exception& error) {
        std::cerr << "files_bench: " << error.what() << '\n';
        status = 1;
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: files_bench read|list PATH\n";
        return 2;
    }
    int status = 1;
    QTimer::singleShot(0, &app, [&] { run(argv[1], argv[2], status); });
    app.exec();
    return status;
}
