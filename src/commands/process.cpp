// runCommand: run a program to completion and hand back what it printed.

#include "commands/first_outcome.h"
#include "commands/native.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace portico::commands {
namespace {

// Thrown when the program cannot be started: the request gets no reply.
class ProgramNotStarted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr bool isTrimmedSpace(char16_t c) {
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Removes white space from both ends; white space inside stays.
QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmedSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

// Program output is in the locale's encoding.
QString decoded(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::System);
    return decoder.decode(bytes);
}

// Qt 6.4's QProcess keeps one pipe open for good after every failed start,
// so the failures we can see coming are refused before it is asked: a missing
// program, a directory, a file we may not execute. Searches PATH as QProcess
// does for a name without a slash.
std::optional<QString> cannotStart(const QString& program) {
    if (program.isEmpty())
        return std::nullopt; // QProcess refuses it without a leak
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return QString::fromLocal8Bit(std::strerror(ENOENT));
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return QString::fromLocal8Bit(std::strerror(EACCES));
    if (::access(native.constData(), X_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

[[noreturn]] void refuseStart(const QString& command, const QString& why) {
    throw ProgramNotStarted("runCommand: cannot start " + command.toStdString() + ": " +
                            why.toStdString());
}

struct Finished {
    std::optional<QString> startError;
};

} // namespace

QCoro::Task<CommandResult> runCommand(QString command) {
    // The text is the program itself: never split into words, never given to
    // a shell. It runs in our directory with our environment.
    if (const auto problem = cannotStart(command))
        refuseStart(command, *problem);

    QProcess process;
    process.setProgram(command);
    process.setArguments({});
    process.setStandardInputFile(QProcess::nullDevice());

    // No time limit: a program that never ends holds only its own request.
    FirstOutcome<Finished> outcome;
    QObject::connect(&process, &QProcess::finished, outcome.context(),
                     [&outcome] { outcome.settle(Finished{}); });
    QObject::connect(&process, &QProcess::errorOccurred, outcome.context(),
                     [&outcome, &process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             outcome.settle(Finished{process.errorString()});
                     });
    process.start(QIODevice::ReadOnly);
    const Finished finished = co_await outcome;
    if (finished.startError)
        refuseStart(command, *finished.startError);

    // A program ended by a signal reports the signal's number, negated.
    const int exitValue =
        process.exitStatus() == QProcess::CrashExit ? -process.exitCode() : process.exitCode();
    CommandResult result = CommandResult::object();
    result["cmdOut"] = trimmed(decoded(process.readAllStandardOutput())).toStdString();
    result["cmdErr"] = trimmed(decoded(process.readAllStandardError())).toStdString();
    result["exitValue"] = exitValue;
    co_return result;
}

} // namespace portico::commands
