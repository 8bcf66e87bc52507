/*
 * Checks the table that maps bridge command names to file commands: executeCommand reads a JSON
 * argument array into typed parameters and starts the command. A wrong count or type throws
 * ArgumentError from executeCommand itself, before any task runs, and a name that does not match
 * exactly throws UnknownCommand. Accepted rows only need to settle with a result or error object;
 * the order tests check that each position reaches the right parameter and that the listFiles flag
 * is passed on.
 */
#include "bridge/arguments.h"
#include "bridge/command_table.h"
#include "support/file_tree.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace portico;
using namespace portico::test;
using json = nlohmann::ordered_json;

namespace {

// Arguments are JSON text in which {dir} stands for a fresh temporary folder.
struct TableCase {
    const char* command;
    const char* arguments;
    // True when executeCommand must accept the arguments and return a task.
    bool runs;
};

class FileRows : public testing::TestWithParam<TableCase> {
  protected:
    json arguments() const {
        std::string text = GetParam().arguments;
        // Replaces every "{dir}" with the fresh folder's path; 5 is the length of "{dir}".
        for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
            text.replace(at, 5, dir.path().toStdString());
        return json::parse(text);
    }
    QTemporaryDir dir;
};

TEST_P(FileRows, ReadTheirArgumentTypes) {
    const json args = arguments();
    // Rejected rows must throw synchronously, so a bad argument list never starts a command.
    if (!GetParam().runs) {
        EXPECT_THROW(executeCommand(GetParam().command, args), ArgumentError) << args.dump();
        return;
    }
    const json result = runTask(executeCommand(GetParam().command, args));
    // Either key passes, since commands such as writeFile may settle with an error here.
    EXPECT_TRUE(result.contains("result") || result.contains("error")) << result.dump();
}

// Rows show optional trailing arguments (readFile's second, copyFile's null third) are accepted,
// while listFiles needs a real boolean second argument, and a null first argument to readFile or
// writeFile is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileRows,
    testing::Values(
        TableCase{"readFile", R"(["{dir}/x"])", true},
        TableCase{"readFile", R"(["{dir}/x", 5])", true}, TableCase{"readFile", R"([])", false},
        TableCase{"readFile", R"([null])", false}, TableCase{"deleteFile", R"(["{dir}/x"])", true},
        TableCase{"deleteFile", R"([7])", false}, TableCase{"fileExists", R"(["{dir}"])", true},
        TableCase{"fileExists", R"([])", false}, TableCase{"makeDir", R"(["{dir}/new"])", true},
        TableCase{"makeDir", R"([true])", false},
        TableCase{"moveFile", R"(["{dir}/a", "{dir}/b"])", true},
        TableCase{"moveFile", R"(["{dir}/a"])", false},
        TableCase{"copyFile", R"(["{dir}/a", "{dir}/b", null])", true},
        TableCase{"copyFile", R"(["{dir}/a", null])", false},
        TableCase{"listFiles", R"(["{dir}", true])", true},
        TableCase{"listFiles", R"(["{dir}", false])", true},
        TableCase{"listFiles", R"(["{dir}"])", false},
        TableCase{"listFiles", R"(["{dir}", "true"])", false},
        TableCase{"listFiles", R"(["{dir}", null])", false},
        TableCase{"listFiles", R"(["{dir}", 1])", false},
        TableCase{"writeFile", R"(["http://127.0.0.1:1/", "{dir}/x"])", true},
        TableCase{"writeFile", R"(["http://127.0.0.1:1/"])", false},
        TableCase{"writeFile", R"([null, "{dir}/x"])", false}));

// The rows hand the positions to the right parameters.
TEST(FileRowsOrder, SourceBeforeDestinationAndTheFlagPassedOn) {
    QTemporaryDir dir;
    writeBytes(dir.filePath("from"), "moved");
    writeBytes(dir.filePath("sub/deeper/f"), "f");
    const std::string from = dir.filePath("from").toStdString();
    const std::string to = dir.filePath("to").toStdString();
    // The content appears at the second path, so the first position is the source.
    runTask(executeCommand("copyFile", json{from, to}));
    EXPECT_EQ(readBytes(dir.filePath("to")), "moved");
    // The source disappears and the content lands at the new name, so moveFile also takes the
    // source first.
    runTask(executeCommand("moveFile", json{to, from + "2"}));
    EXPECT_EQ(readBytes(dir.filePath("from2")), "moved");
    EXPECT_FALSE(QFile::exists(dir.filePath("to")));

    const std::string sub = dir.filePath("sub").toStdString();
    // With false only sub's direct child "deeper" is listed; true adds deeper/f, giving 2.
    EXPECT_EQ(runTask(executeCommand("listFiles", json{sub, false}))["result"].size(), 1u);
    EXPECT_EQ(runTask(executeCommand("listFiles", json{sub, true}))["result"].size(), 2u);
}

TEST(FileRowsOrder, NamesMatchExactly) {
    // A difference in the first letter or in a later one both count as unknown names.
    EXPECT_THROW(executeCommand("ReadFile", json::array({"x"})), UnknownCommand);
    EXPECT_THROW(executeCommand("readfile", json::array({"x"})), UnknownCommand);
}

} // namespace
