/*
 * Tests runCommand with small shell scripts that the fixture writes into a temporary directory and
 * makes executable by their owner. Answers are compared as JSON text, so the key order cmdOut,
 * cmdErr, exitValue matters as well as the values. One set of parameterized cases covers trimming,
 * standard error, exit codes and signals. Another shows that any text which is not a startable
 * file makes the command raise instead of answering. The remaining tests check that a slow program
 * neither stalls the event loop nor holds up other requests, and that repeated runs leave the
 * count of open descriptors unchanged.
 */
#include "bridge/command_table.h"
#include "commands/native.h"
#include "support/loopback_peers.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace portico;
using namespace portico::test;
using namespace std::chrono_literals;

namespace {

// Small shell scripts written by the test and run as programs of their own.
class Scripts : public testing::Test {
  protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function, and this
    // one returns the path.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        // Without ExeOwner the script could not be started; NotExecutableRaises removes that bit
        // on purpose.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir _dir;
};

// Keys are set in the order the command answers, because the tests compare dump() output, which
// keeps insertion order.
CommandResult expected(const std::string& out, const std::string& err, int exitValue) {
    CommandResult result = CommandResult::object();
    result["cmdOut"] = out;
    result["cmdErr"] = err;
    result["exitValue"] = exitValue;
    return result;
}

struct ProgramCase {
    std::string name;
    QByteArray body;
    std::string out;
    std::string err;
    int exitValue;
};

// Names the case in test output.
void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

class RunCommand : public Scripts, public testing::WithParamInterface<ProgramCase> {};

TEST_P(RunCommand, AnswersTrimmedOutputsAndTheExitValueInThatOrder) {
    const auto& c = GetParam();
    const auto result = runTask(commands::runCommand(script("program", c.body)));
    EXPECT_EQ(result.dump(), expected(c.out, c.err, c.exitValue).dump());
}

// Ends are trimmed but inner white space stays. A death by signal 9 is answered as exit value -9,
// the negated signal number.
INSTANTIATE_TEST_SUITE_P(
    Programs, RunCommand,
    testing::Values(
        ProgramCase{"OneLine", "echo hello", "hello", "", 0},
        ProgramCase{"OnlyWhiteSpace", "printf ' \\t\\r\\n\\n'", "", "", 0},
        ProgramCase{"ErrorAndExit3", "echo 'it failed' >&2; exit 3", "", "it failed", 3},
        ProgramCase{"BothStreams", "echo out; echo err >&2", "out", "err", 0},
        ProgramCase{"InnerWhiteSpaceStays", "printf '  a \\n\\n b  \\n'", "a \n\n b", "", 0},
        // NEL, no-break space, ideographic space and BOM count as white space
        // at the ends; a zero-width space (U+200B) does not.
        ProgramCase{"UnicodeWhiteSpace",
                    "printf '\\302\\205\\302\\240x\\343\\200\\200\\357\\273\\277'", "x", "", 0},
        ProgramCase{"ZeroWidthSpaceStays", "printf '\\342\\200\\213x'", "\u200bx", "", 0},
        // Standard input is closed at once: the program reads end of input.
        ProgramCase{"ReadsClosedInput", "cat; read line; echo \"read:$?:$line\"", "read:1:", "", 0},
        ProgramCase{"KilledBySignal", "kill -9 $$", "", "", -9}),
    [](const auto& info) { return info.param.name; });

TEST_F(Scripts, RunsInTheHostsDirectoryWithItsEnvironment) {
    // Set just before the run and removed after it, so no other test sees the variable.
    qputenv("PORTICO_PROCESS_PROBE", "probe value");
    const auto result =
        runTask(commands::runCommand(script("env", "pwd; echo \"$PORTICO_PROCESS_PROBE\"")));
    qunsetenv("PORTICO_PROCESS_PROBE");
    // pwd gives the host's current directory; the trailing newline of echo is trimmed away.
    EXPECT_EQ(result.at("cmdOut"), (QDir::currentPath() + "\nprobe value").toStdString());
}

struct UnstartableCase {
    std::string name;
    QString command;
};

// Names the case in test output.
void PrintTo(const UnstartableCase& c, std::ostream* out) {
    *out << c.name;
}

class RunCommandRaises : public Scripts, public testing::WithParamInterface<UnstartableCase> {};

// A program that cannot start gets no reply: the command raises.
TEST_P(RunCommandRaises, WhenTheProgramCannotStart) {
    // Written first so that $EXISTING names a real executable; TextWithBlank shows that adding an
    // argument turns it into a name of no file.
    const QString existing = script("exists", "echo ran");
    QString command = GetParam().command;
    command.replace("$EXISTING", existing).replace("$DIR", _dir.path());
    EXPECT_THROW(runTask(commands::runCommand(command)), std::exception) << command.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Commands, RunCommandRaises,
                         testing::Values(UnstartableCase{"Missing", "$DIR/no-such-program"},
                                         // The text is never split into words: this names no file.
                                         UnstartableCase{"TextWithBlank", "$EXISTING --flag"},
                                         UnstartableCase{"ShellSyntax", "echo hi | cat"},
                                         UnstartableCase{"Directory", "$DIR"},
                                         UnstartableCase{"Empty", ""}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Scripts, NotExecutableRaises) {
    const QString path = script("plain", "echo hi");
    // Leaves only read and write for the owner, so the file exists but cannot be executed.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_THROW(runTask(commands::runCommand(path)), std::exception);
}

// The name is pushed only after the program ends, so order records the order of completion.
QCoro::Task<> runInOrder(QString program, std::string name, std::vector<std::string>* order) {
    co_await commands::runCommand(program);
    order->push_back(std::move(name));
}

// All three runs are created before any is awaited. The expected order quick, quick, slow shows
// that the quick runs finish while the slow one still sleeps.
QCoro::Task<std::vector<std::string>> slowAndQuick(QString slow, QString quick) {
    std::vector<std::string> order;
    auto first = runInOrder(slow, "slow", &order);
    auto second = runInOrder(quick, "quick", &order);
    auto third = runInOrder(quick, "quick", &order);
    co_await second;
    co_await third;
    co_await first;
    co_return order;
}

TEST_F(Scripts, ALongProgramHoldsOnlyItsOwnRequest) {
    const QString slow = script("slow", "sleep 1; echo slow");
    const QString quick = script("quick", "echo quick");
    LoopWatch watch;
    // LoopWatch measures the longest stretch the event loop went unserviced; staying under 500ms
    // while a script sleeps a full second shows the wait does not block the loop.
    const auto order = runTask(slowAndQuick(slow, quick), 10s, &watch);
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "quick", "slow"}));
    EXPECT_LT(watch.longestStall, 500ms);
}

TEST_F(Scripts, DispatchRunsTheTextAsTheProgram) {
    // The command's single argument is the whole program path.
    const auto arguments = nlohmann::ordered_json::array({script("hi", "echo hi").toStdString()});
    EXPECT_EQ(runTask(executeCommand("runCommand", arguments)).dump(),
              expected("hi", "", 0).dump());
}

TEST_F(Scripts, LeavesNoProcessOrPipeBehind) {
    const QString ok = script("ok", "echo out; echo err >&2; exit 1");
    const QString missing = _dir.filePath("missing");
    // Each round runs one program with output on both streams and a nonzero exit, and one program
    // that cannot start.
    auto round = [&] {
        runTask(commands::runCommand(ok));
        EXPECT_THROW(runTask(commands::runCommand(missing)), std::exception);
    };
    // One round runs before counting, so anything opened once on first use is already included in
    // before.
    round();
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i)
        round();
    // Five more rounds leave the count as it was.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
