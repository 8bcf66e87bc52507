/*
 * Tests listFiles, which lists a directory's entries as JSON objects with path, directory flag,
 * local modification time and size, and with the recursive flag walks depth first. A missing path
 * or a non-directory gives an empty array, while a directory or path that cannot be read or tested
 * anywhere in the walk throws ListingError with no partial list. Links to directories are listed
 * and entered unless they lead to a directory already on the path from the listed root, so cycles
 * end. ZoneOverride fixes the time zone per test, LoopWatch checks that a large walk leaves the
 * event loop running, and FileInfo::toJson is checked directly.
 */
#include "commands/listing.h"
#include "commands/native.h"
#include "support/file_tree.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/resource.h>

using namespace portico;
using namespace portico::commands;
using namespace portico::test;
using json = nlohmann::ordered_json;

namespace {

json list(const QString& path, bool recursive) {
    // Only the "result" array is returned; a ListingError from the task propagates to the test.
    return runTask(listFiles(path, recursive))["result"];
}

std::set<std::string> pathsOf(const json& entries) {
    // A set ignores the order of entries; tests that care about order check it separately.
    std::set<std::string> paths;
    for (const auto& entry : entries)
        paths.insert(entry["path"].get<std::string>());
    return paths;
}

// Sets TZ for one test; localtime reads it again on every listing.
class ZoneOverride {
  public:
    explicit ZoneOverride(const char* zone) {
        // Keeps the previous TZ so the destructor can put it back; tzset makes the C library read
        // the new value.
        if (const char* old = std::getenv("TZ"))
            _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneOverride() {
        if (_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", _old.c_str(), 1);
        tzset();
    }

  private:
    std::string _old;
};

class Listing : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QString at(const QString& relative) const { return root.filePath(relative); }
    std::string path(const QString& relative) const { return at(relative).toStdString(); }

    QTemporaryDir root;
};

TEST_F(Listing, NothingToListIsAnEmptyArray) {
    writeBytes(at("file"), "x");
    makeDirs(at("empty"));
    makeLink(at("gone"), at("dangling"));
    // A missing name, a file, an empty directory, a dangling link and a path under a file all give
    // [] in both modes, never an error.
    for (const char* target : {"missing", "file", "empty", "dangling", "file/below"}) {
        for (bool recursive : {false, true}) {
            EXPECT_EQ(list(at(target), recursive), json::array()) << target;
        }
    }
}

TEST_F(Listing, EntryCarriesPathKindLocalTimeAndSize) {
    // A POSIX zone string for a fixed zone three and a half hours ahead of UTC with no daylight
    // saving, so 05:06:07 UTC shows as 08:36:07.
    const ZoneOverride zone("<+0330>-3:30");
    writeBytes(at("top/f"), QByteArray(1234, 'z'));
    makeDirs(at("top/sub"));
    // 2021-03-04T05:06:07.089999999Z: milliseconds are cut, not rounded.
    setModified(at("top/f"), 1614834367, 89'999'999);
    setModified(at("top/sub"), 1614834367, 0);

    const json entries = list(at("top"), false);
    ASSERT_EQ(entries.size(), 2u);
    std::map<std::string, std::string> byPath;
    for (const auto& entry : entries)
        byPath[entry["path"]] = entry.dump();
    // Keys come in a fixed order; the local time has no zone suffix, and a directory reports
    // fileSize 0.
    EXPECT_EQ(
        byPath[path("top/f")],
        R"({"path":")" + path("top/f") +
            R"(","isDirectory":false,"modifiedDateTime":"2021-03-04T08:36:07.089","fileSize":1234})");
    EXPECT_EQ(
        byPath[path("top/sub")],
        R"({"path":")" + path("top/sub") +
            R"(","isDirectory":true,"modifiedDateTime":"2021-03-04T08:36:07.000","fileSize":0})");
}

TEST_F(Listing, UnreadableStatusIsTheEpochInUtc) {
    const ZoneOverride zone("<+0330>-3:30");
    makeDirs(at("top"));
    makeLink(at("gone"), at("top/dangling"));
    // The dangling link's status cannot be read, so it gets size 0, isDirectory false and the
    // epoch written in UTC with "Z", despite the zone.
    const json entries = list(at("top"), true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(
        entries[0].dump(),
        R"({"path":")" + path("top/dangling") +
            R"(","isDirectory":false,"modifiedDateTime":"1970-01-01T00:00:00.000Z","fileSize":0})");
}

TEST_F(Listing, NonRecursiveStopsAtTheFirstLevel) {
    writeBytes(at("top/a.txt"), "a");
    writeBytes(at("top/sub/below.txt"), "b");
    // The subdirectory itself is listed, but nothing inside it.
    EXPECT_EQ(pathsOf(list(at("top"), false)),
              (std::set<std::string>{path("top/a.txt"), path("top/sub")}));
}

// Each directory's entry comes right before everything below it.
TEST_F(Listing, RecursiveIsDepthFirst) {
    for (const char* file :
         {"a.txt", "sub/x", "sub/deeper/y", "sub/deeper/z", "sub/w", "other/v", "last"})
        writeBytes(at("top/") + file, "-");
    // An empty directory is still listed as an entry.
    makeDirs(at("top/sub/empty"));

    const json entries = list(at("top"), true);
    std::vector<std::string> order;
    for (const auto& entry : entries)
        order.push_back(entry["path"]);
    const std::set<std::string> expected = {
        path("top/a.txt"),      path("top/sub"),          path("top/sub/x"),
        path("top/sub/deeper"), path("top/sub/deeper/y"), path("top/sub/deeper/z"),
        path("top/sub/w"),      path("top/sub/empty"),    path("top/other"),
        path("top/other/v"),    path("top/last")};
    // Comparing as a set and by size rules out missing, extra and repeated paths before order is
    // checked.
    ASSERT_EQ(std::set<std::string>(order.begin(), order.end()), expected);
    ASSERT_EQ(order.size(), expected.size());
    // For each directory, counts every path starting with its path plus "/" and checks that
    // exactly that many entries follow it directly, all below it, so each subtree comes whole
    // right after its directory.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!entries[i]["isDirectory"])
            continue;
        const std::string inside = order[i] + "/";
        const auto below = std::count_if(order.begin(), order.end(),
                                         [&](const auto& p) { return p.starts_with(inside); });
        for (std::size_t j = i + 1; j <= i + std::size_t(below); ++j)
            EXPECT_TRUE(order[j].starts_with(inside)) << order[j] << " is not below " << order[i];
    }
}

struct SeparatorCase {
    const char* requested; // relative to the temporary root
    const char* expected;  // paths, relative to the root
};

class Separator : public Listing, public testing::WithParamInterface<SeparatorCase> {};

// The child name is joined with one slash unless the requested path already ends in one; nothing
// is normalised, so "top//" keeps both slashes and "top/./sub" keeps the dot.
TEST_P(Separator, JoinsWithOneSlashUnlessThePathEndsInOne) {
    writeBytes(at("top/sub/f"), "f");
    std::set<std::string> expected;
    // Expected paths are separated by spaces and are relative to the root.
    for (const QString& p : QString::fromUtf8(GetParam().expected).split(u' '))
        expected.insert(root.path().toStdString() + "/" + p.toStdString());
    EXPECT_EQ(pathsOf(list(at(GetParam().requested), true)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Separator,
                         testing::Values(SeparatorCase{"top", "top/sub top/sub/f"},
                                         SeparatorCase{"top/", "top/sub top/sub/f"},
                                         SeparatorCase{"top//", "top//sub top//sub/f"},
                                         SeparatorCase{"top/./sub", "top/./sub/f"}));

TEST_F(Listing, BackslashesAreDoubled) {
    // The folder a\b holds c\\d; the listing doubles every backslash in the path, including those
    // in the requested part, giving a\\b/c\\\\d.
    writeBytes(at("a\\b/c\\\\d"), "x");
    const json entries = list(at("a\\b"), false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["path"], path("a\\\\b/c\\\\\\\\d"));
}

TEST_F(Listing, NamesOutsideAsciiArriveIntact) {
    writeBytes(at("top/Grüße €.txt"), "x");
    EXPECT_EQ(pathsOf(list(at("top"), false)), (std::set<std::string>{path("top/Grüße €.txt")}));
}

TEST_F(Listing, LinksToDirectoriesAreListedAndFollowed) {
    writeBytes(at("outside/inner.txt"), "12345");
    makeDirs(at("top"));
    makeLink(at("outside"), at("top/link"));
    // The link comes first, marked as a directory, then the target's file with its size of 5.
    const json entries = list(at("top"), true);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["path"], path("top/link"));
    EXPECT_EQ(entries[0]["isDirectory"], true);
    EXPECT_EQ(entries[1]["path"], path("top/link/inner.txt"));
    EXPECT_EQ(entries[1]["fileSize"], 5);
    // A link named as the path itself is listed like the directory.
    EXPECT_EQ(pathsOf(list(at("top/link"), false)),
              (std::set<std::string>{path("top/link/inner.txt")}));
}

// Links back up the tree are listed, but not entered a second time.
TEST_F(Listing, CyclesOfLinksEnd) {
    writeBytes(at("top/a/f"), "f");
    makeLink(at("top"), at("top/a/up"));
    // A relative "." link resolves to top itself, so it is listed but not entered.
    makeLink(".", at("top/self"));
    makeDirs(at("top/b"));
    makeLink(at("top/b"), at("top/a/to-b"));
    makeLink(at("top/a"), at("top/b/to-a"));

    // The ten-second bound ends the test if a cycle were entered without end.
    const json entries = runTask(listFiles(at("top"), true), std::chrono::seconds(10))["result"];
    // top/a/to-b enters b, whose to-a leads back into a: listed, not entered.
    const std::set<std::string> expected = {
        path("top/a"),           path("top/a/f"),       path("top/a/up"),       path("top/a/to-b"),
        path("top/a/to-b/to-a"), path("top/self"),      path("top/b"),          path("top/b/to-a"),
        path("top/b/to-a/f"),    path("top/b/to-a/up"), path("top/b/to-a/to-b")};
    EXPECT_EQ(pathsOf(entries), expected);
    EXPECT_EQ(entries.size(), expected.size());
}

TEST_F(Listing, AnUnreadableDirectoryAnywhereFailsTheListing) {
    if (!permissionsDeny())
        GTEST_SKIP() << "running as root: permissions deny nothing";
    // The locked directory sits several levels down, so only the recursive walk reaches it.
    writeBytes(at("top/a/b/locked/f"), "x");
    setMode(at("top/a/b/locked"), 0);
    EXPECT_THROW(runTask(listFiles(at("top"), true)), ListingError);
    // Without recursion only "a" is listed and nothing is entered, so the listing succeeds.
    EXPECT_EQ(list(at("top"), false).size(), 1u);
    // Naming the unreadable directory itself also throws instead of giving an empty array.
    EXPECT_THROW(runTask(listFiles(at("top/a/b/locked"), false)), ListingError);
    setMode(at("top/a/b/locked"), 0700);
}

TEST_F(Listing, APathThatCannotBeTestedFailsTheListing) {
    if (!permissionsDeny())
        GTEST_SKIP() << "running as root: permissions deny nothing";
    makeDirs(at("closed/inner"));
    setMode(at("closed"), 0);
    // With "closed" at mode 0, inner cannot be tested, which throws instead of being treated as
    // missing.
    EXPECT_THROW(runTask(listFiles(at("closed/inner"), false)), ListingError);
    setMode(at("closed"), 0700);
}

// Root may read every directory, but may not open more files than its limit:
// a listing that runs out of descriptors deep in the tree must fail as a
// whole, with no partial list.
TEST_F(Listing, AFailureDeepInTheTreeFailsTheListing) {
    // Forty levels of "d" plus the leaf give 41 entries when the listing succeeds.
    QString deep = at("top");
    for (int level = 0; level < 40; ++level)
        deep += "/d";
    writeBytes(deep + "/leaf", "x");

    // New descriptors take the lowest free numbers: leave twenty of them.
    std::set<int> open;
    // Reads the numbers of the descriptors open now from /proc/self/fd.
    for (const auto& name :
         QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        open.insert(name.toInt());
    // Stops just past the twentieth free number: with 0 to 3 open, free numbers 4 to 23 are
    // counted and limit ends at 24.
    int limit = 0;
    for (int free = 0; free < 20; ++limit)
        free += open.count(limit) ? 0 : 1;
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = rlim_t(limit);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::string message;
    try {
        runTask(listFiles(at("top"), true));
    } catch (const ListingError& error) {
        message = error.what();
    }
    // The limit is restored before any check, so the full listing below runs under the original
    // limit and shows the failure came only from the lowered one.
    setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_NE(message.find("Too many open files"), std::string::npos) << message;
    EXPECT_EQ(list(at("top"), true).size(), 41u);
}

TEST_F(Listing, LargeTreeKeepsTheLoopTicking) {
    // Forty directories of 1000 empty files give 40 × 1001 entries: each directory plus its files.
    for (int d = 0; d < 40; ++d) {
        const QString dir = at("top/%1").arg(d);
        makeDirs(dir);
        for (int f = 0; f < 1000; ++f)
            writeBytes(dir + QStringLiteral("/file-%1").arg(f), {});
    }
    LoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    const json result = runTask(listFiles(at("top"), true), std::chrono::seconds(60), &watch);
    const auto total = std::chrono::milliseconds(clock.elapsed());
    EXPECT_EQ(result["result"].size(), 40u * 1001u);
    EXPECT_LT(watch.longestStall, total / 2) << "the listing held the loop for most of its run";
}

TEST(FileInfoJson, KeysInOrderAndDoubledBackslashes) {
    // The fields are path, directory flag, modification time in milliseconds since the epoch, time
    // base and size; each backslash in the path is doubled before JSON escapes it again.
    const FileInfo info{"C:\\dir\\file", false, 0, FileInfo::TimeBase::Utc, 7};
    EXPECT_EQ(
        info.toJson().dump(),
        R"({"path":"C:\\\\dir\\\\file","isDirectory":false,"modifiedDateTime":"1970-01-01T00:00:00.000Z","fileSize":7})");
    const FileInfo before{"x", true, -1, FileInfo::TimeBase::Utc, 0};
    // -1 ms falls just before the epoch, giving 23:59:59.999 of the previous day.
    EXPECT_EQ(before.toJson()["modifiedDateTime"], "1969-12-31T23:59:59.999Z");
}

} // namespace
