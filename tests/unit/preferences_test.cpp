/*
 * Checks how the URL history is read from and recorded into a JSON preferences file kept in a
 * temporary folder. The fixture writes and reads that file directly, and its read and record
 * helpers drive the store's tasks to completion with runTask. The rules under test: at most ten
 * newest entries are kept after a record, and a repeated URL moves to the end; members the history
 * does not own keep their place and values. Invalid JSON throws PreferencesError and leaves the
 * file alone, while a failed write is reported on standard error and the list stays in memory.
 */
#include "browser/url_history.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace portico;
using portico::test::runTask;
using json = nlohmann::ordered_json;

namespace {

class HistoryStore : public testing::Test {
  protected:
    // The file sits in a portico subfolder, which writeFile creates first because the temporary
    // folder starts out empty.
    QString path() const { return dir.filePath(QStringLiteral("portico/preferences.json")); }

    void writeFile(const QByteArray& text) {
        QDir().mkpath(dir.filePath(QStringLiteral("portico")));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Gives an empty array when the file is missing, so tests can compare contents without
    // checking first that the file exists.
    QByteArray fileText() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    json fileJson() const { return json::parse(fileText().toStdString()); }

    // record changes history in place, so callers hold the list the store works on.
    QStringList read(PreferencesStore& store) { return runTask(readHistory(store)); }
    void record(PreferencesStore& store, QStringList& history, const QString& url) {
        runTask(recordUrl(store, history, url));
    }

    QTemporaryDir dir;
};

// Both ends are included: urls(1, 11) gives eleven entries.
QStringList urls(int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QStringLiteral("http://127.0.0.1/%1").arg(i);
    return list;
}

} // namespace

TEST_F(HistoryStore, MissingFileReadsEmptyAndFirstRecordCreatesIt) {
    PreferencesStore store(path());
    QStringList history = read(store);
    EXPECT_TRUE(history.isEmpty());
    record(store, history, QStringLiteral("http://127.0.0.1:8080/a"));
    EXPECT_EQ(history, QStringList{QStringLiteral("http://127.0.0.1:8080/a")});
    EXPECT_EQ(fileText(), QByteArray(R"({"portico.history":["http://127.0.0.1:8080/a"]})"));
}

// Blank text, an array, a string and null all read as an empty history, unlike malformed JSON,
// which throws.
TEST_F(HistoryStore, EmptyFileOrNonObjectReadsEmpty) {
    for (const QByteArray& text : {QByteArray(""), QByteArray("  \n"), QByteArray("[1,2]"),
                                  QByteArray("\"x\""), QByteArray("null")}) {
        writeFile(text);
        PreferencesStore store(path());
        EXPECT_TRUE(read(store).isEmpty()) << text.constData();
    }
}

// After eleven records /1 is gone, leaving urls(2, 11). Recording /5 again moves it to the end.
// The upper-case scheme counts as a new URL, so the size stays 10 while /5 still appears once.
TEST_F(HistoryStore, RecordMovesToEndKeepsTenNewestAndComparesExactly) {
    PreferencesStore store(path());
    QStringList history = read(store);
    for (const QString& url : urls(1, 11))
        record(store, history, url);
    EXPECT_EQ(history, urls(2, 11));

    record(store, history, QStringLiteral("http://127.0.0.1/5"));
    QStringList expected = urls(2, 11);
    expected.removeOne(QStringLiteral("http://127.0.0.1/5"));
    expected << QStringLiteral("http://127.0.0.1/5");
    EXPECT_EQ(history, expected);

    record(store, history, QStringLiteral("HTTP://127.0.0.1/5"));
    EXPECT_EQ(history.size(), 10);
    EXPECT_EQ(history.last(), QStringLiteral("HTTP://127.0.0.1/5"));
    EXPECT_EQ(history.count(QStringLiteral("http://127.0.0.1/5")), 1);

    PreferencesStore reloaded(path());
    EXPECT_EQ(read(reloaded), history);
}

// Fourteen stored entries are read in full. The next record trims to ten: /1 to /5 go, leaving /6
// to /14 plus the new one.
TEST_F(HistoryStore, LongStoredListIsReadWholeAndShortenedByTheNextRecord) {
    json stored = {{"portico.history", json::array()}};
    for (const QString& url : urls(1, 14))
        stored["portico.history"].push_back(url.toStdString());
    writeFile(QByteArray::fromStdString(stored.dump()));
    PreferencesStore store(path());
    QStringList history = read(store);
    EXPECT_EQ(history, urls(1, 14));
    record(store, history, QStringLiteral("http://127.0.0.1/new"));
    EXPECT_EQ(history, urls(6, 14) << QStringLiteral("http://127.0.0.1/new"));
}

// Only the first "a" is removed before the new one is appended, giving b, a, c, a.
TEST_F(HistoryStore, RepeatedStoredEntryLosesOnlyItsFirstCopy) {
    writeFile(R"({"portico.history":["a","b","a","c"]})");
    PreferencesStore store(path());
    QStringList history = read(store);
    record(store, history, QStringLiteral("a"));
    EXPECT_EQ(history, (QStringList{"b", "a", "c", "a"}));
}

// other.key must remain the first member, and its 64-bit integer must survive unchanged; only the
// history value is replaced.
TEST_F(HistoryStore, ForeignMembersSurviveARecordInTheirPlace) {
    writeFile(R"({"other.key":{"n":1.50,"big":12345678901234567890},"portico.history":[],)"
              R"("portico.theme":"dark"})");
    PreferencesStore store(path());
    QStringList history = read(store);
    record(store, history, QStringLiteral("http://127.0.0.1/x"));
    const json after = fileJson();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.begin().key(), "other.key");
    EXPECT_EQ(after["other.key"]["big"].get<std::uint64_t>(), 12345678901234567890ull);
    EXPECT_EQ(after["portico.theme"], "dark");
    EXPECT_EQ(after["portico.history"], json::array({"http://127.0.0.1/x"}));
}

// Both calls throw, the caller's list keeps "kept", and the file keeps its broken bytes.
TEST_F(HistoryStore, InvalidJsonFailsEveryUseAndLeavesTheFileUntouched) {
    const QByteArray broken = R"({"portico.history":["a",)";
    writeFile(broken);
    PreferencesStore store(path());
    EXPECT_THROW(read(store), PreferencesError);
    QStringList history{QStringLiteral("kept")};
    EXPECT_THROW(record(store, history, QStringLiteral("b")), PreferencesError);
    EXPECT_EQ(history, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(fileText(), broken);

    // Every use tries to load again: a mended file is read.
    writeFile(R"({"portico.history":["a"]})");
    EXPECT_EQ(read(store), QStringList{QStringLiteral("a")});
}

// A history that is not a list of strings throws, whereas a file that is not an object reads as
// empty.
TEST_F(HistoryStore, HistoryThatIsNotAListOfStringsFailsTheRead) {
    for (const QByteArray& text : {QByteArray(R"({"portico.history":"a"})"),
                                  QByteArray(R"({"portico.history":["a",1]})"),
                                  QByteArray(R"({"portico.history":[null]})")}) {
        writeFile(text);
        PreferencesStore store(path());
        EXPECT_THROW(read(store), PreferencesError) << text.constData();
    }
}

// No file can exist below a regular file, so the read after the failed record must be served from
// what the store keeps in memory.
TEST_F(HistoryStore, FailedWriteKeepsTheListInMemoryAndSaysWhy) {
    // A regular file where the folder should be: nobody, not even root, can
    // create the preferences file below it.
    QFile blocker(dir.filePath(QStringLiteral("portico")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreferencesStore store(path());
    QStringList history = read(store);
    testing::internal::CaptureStderr();
    record(store, history, QStringLiteral("http://127.0.0.1/a"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error saving preferences to disk: "), std::string::npos) << err;
    EXPECT_EQ(history, QStringList{QStringLiteral("http://127.0.0.1/a")});
    EXPECT_EQ(read(store), history);
}

// An empty path reads as empty, and setStringList returns false after printing why.
TEST_F(HistoryStore, UnknownFolderReadsEmptyAndEveryWriteFails) {
    PreferencesStore store{QString()};
    QStringList history = read(store);
    EXPECT_TRUE(history.isEmpty());
    testing::internal::CaptureStderr();
    const bool written = runTask(store.setStringList(QStringLiteral("history"), {"a"}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_NE(err.find("Unable to determine where to write preferences."), std::string::npos);
}
