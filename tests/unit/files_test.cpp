/*
 * Exercises the native file commands directly, running each to completion with runTask and
 * checking the exact JSON it settles with. The FileTree fixture builds a fresh temporary tree with
 * a regular file, an empty file, nested directories, links to a file and to a directory, a
 * dangling link and a FIFO, so each command meets every kind of entry. Failures are compared with
 * a fixed phrase followed by strerror text; readFile and makeDir report them under "error", while
 * deleteFile, moveFile and copyFile put them under "result". Permission tests skip when
 * permissionsDeny says modes are not enforced, and restore modes so the tree can be removed.
 */
#include "bridge/base64.h"
#include "commands/native.h"
#include "support/file_tree.h"
#include "support/run_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace portico;
using namespace portico::commands;
using namespace portico::test;
using json = nlohmann::ordered_json;

namespace {

std::string errorText(int error) {
    // Expected messages use the same strerror text the commands append, so they match this
    // platform's wording.
    return std::strerror(error);
}

// A tree with one of each kind of thing the commands meet:
//   hello.txt ("hello\n"), empty, dir/{a.txt, sub/b.txt}, link-to-hello,
//   link-to-dir -> outside/, dangling -> missing, fifo
class FileTree : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        writeBytes(at("hello.txt"), "hello\n");
        writeBytes(at("empty"), {});
        writeBytes(at("dir/a.txt"), "a");
        writeBytes(at("dir/sub/b.txt"), "b");
        writeBytes(at("outside/keep.txt"), "keep");
        makeLink(at("hello.txt"), at("link-to-hello"));
        makeLink(at("outside"), at("link-to-dir"));
        makeLink(at("missing"), at("dangling"));
        // ASSERT in SetUp stops the test when the FIFO cannot be made; the FIFO has owner-only
        // read and write permission.
        ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    }

    QString at(const QString& relative) const { return root.filePath(relative); }
    static bool present(const QString& path) {
        struct stat status;
        // lstat does not follow links, so a dangling link still counts as present; only a missing
        // directory entry gives false.
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    }

    QTemporaryDir root;
};

// ---- readFile ------------------------------------------------------------

struct ReadCase {
    const char* path;
    const char* expected; // compact JSON of the result
};

class ReadFile : public FileTree, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFile, AnswersWithContentOrFixedPhrase) {
    const auto result = runTask(readFile(at(GetParam().path)));
    // Content comes back as Base64; a missing file, a dangling link and a directory all give the
    // same fixed phrase.
    EXPECT_EQ(result.dump(), GetParam().expected);
}

// hello.txt and link-to-hello expect the same Base64 text, so readFile follows the link.
INSTANTIATE_TEST_SUITE_P(Cases, ReadFile,
                         testing::Values(ReadCase{"hello.txt", R"({"result":"aGVsbG8K"})"},
                                         ReadCase{"link-to-hello", R"({"result":"aGVsbG8K"})"},
                                         ReadCase{"empty", R"({"result":""})"},
                                         ReadCase{"missing", R"({"error":"File does not exist"})"},
                                         ReadCase{"dangling", R"({"error":"File does not exist"})"},
                                         ReadCase{"dir", R"({"error":"File does not exist"})"}));

class ReadFileSizes : public FileTree, public testing::WithParamInterface<qsizetype> {};

// The file is read in pieces; whatever the size, the pieces must join into
// the Base64 of the whole.
TEST_P(ReadFileSizes, KeepEveryByte) {
    QByteArray bytes(GetParam(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    writeBytes(at("binary"), bytes);
    const auto result = runTask(readFile(at("binary")));
    EXPECT_EQ(result["result"], encodeBase64(bytes));
}

// Sizes 1, 2 and 3 cover every Base64 padding case; the rest sit just below, on, and past whole
// multiples of 3 MiB.
constexpr qsizetype mebibytes3 = qsizetype(3) << 20;
INSTANTIATE_TEST_SUITE_P(Cases, ReadFileSizes,
                         testing::Values(1, 2, 3, 256 * 3 + 1, mebibytes3 - 1, mebibytes3,
                                         mebibytes3 + 1, mebibytes3 + 2, 2 * mebibytes3 + 5));

TEST_F(FileTree, ReadFileBelowAFileReportsThePlatformError) {
    // The path under a regular file fails with ENOTDIR, and readFile answers as for a missing
    // file.
    const auto result = runTask(readFile(at("hello.txt/x")));
    // stat says "not a directory", which is no file there at all.
    EXPECT_EQ(result.dump(), R"({"error":"File does not exist"})");
}

TEST_F(FileTree, ReadFileThatMayNotBeReadGivesTheErrorText) {
    // Root ignores mode bits, so the test skips there instead of failing.
    if (!permissionsDeny())
        GTEST_SKIP() << "running as root: permissions deny nothing";
    // Mode 0 removes read permission; the reply is the fixed prefix followed by the EACCES text.
    setMode(at("hello.txt"), 0);
    const auto result = runTask(readFile(at("hello.txt")));
    EXPECT_EQ(result["error"], "Error reading file: " + errorText(EACCES));
}

// A read that blocks (a FIFO without a writer) must leave the loop free: the
// writer below runs on the loop, so a read on the loop would never finish.
// A read that blocks (a FIFO without a writer) must leave the loop free: the
// writer below runs on the loop, so a read on the loop would never finish.
// The writer also hands its bytes over in two parts of uneven length.
TEST_F(FileTree, ReadFileBlocksAWorkerNotTheLoop) {
    // The FIFO is opened for writing only from a timer on the loop after readFile has started; if
    // the read blocked the loop, the timer could not fire and the read would never end.
    QFile fifo(at("fifo"));
    QTimer first;
    QTimer second;
    first.setSingleShot(true);
    second.setSingleShot(true);
    QObject::connect(&first, &QTimer::timeout, &first, [&] {
        // Unbuffered, so "th" reaches the pipe at once and the second write arrives 50 ms later as
        // a separate part.
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        fifo.write("th");
        second.start(50);
    });
    QObject::connect(&second, &QTimer::timeout, &second, [&] {
        fifo.write("rough the pipe");
        // Closing the only writer gives the reader end of file, which lets readFile finish.
        fifo.close();
    });
    first.start(50);
    // The ten-second bound ends the test if the read never completes.
    const auto result = runTask(readFile(at("fifo")), std::chrono::seconds(10));
    EXPECT_EQ(decodeBase64(result["result"].get<std::string>()), "through the pipe");
}

TEST_F(FileTree, LargeReadKeepsTheLoopTicking) {
    // 128 writes of 1 MiB make a 128 MiB file.
    const QByteArray chunk(1 << 20, 'x');
    {
        QFile file(at("large"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(file.write(chunk), chunk.size());
    }
    LoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    // The watch is compared below with half the total run time, so a read that held the loop
    // throughout fails.
    const auto result = runTask(readFile(at("large")), std::chrono::seconds(60), &watch);
    const auto total = std::chrono::milliseconds(clock.elapsed());
    const std::size_t size = std::size_t(128) << 20;
    // Base64 of n bytes has ceil(n/3)*4 characters: 134217728 bytes give (134217728 + 2) / 3 =
    // 44739243 groups, so 178956972 characters.
    EXPECT_EQ(result["result"].get_ref<const std::string&>().size(), (size + 2) / 3 * 4);
    EXPECT_LT(watch.longestStall, total / 2) << "the read held the loop for most of its run";
}

// ---- deleteFile ----------------------------------------------------------

TEST_F(FileTree, DeleteFileOfNothingNamesThePathUnchanged) {
    // The path has a missing level, a non-ASCII name, ".." and a trailing slash; the message must
    // echo it exactly, without normalising it.
    const QString path = at("nicht-da/ä/../x/");
    const auto result = runTask(deleteFile(path));
    EXPECT_EQ(result["result"], "File or directory does not exist: " + path.toStdString());
}

TEST_F(FileTree, DeleteFileRemovesAWholeTree) {
    // Success is {"result":null}, for a whole tree as for a single file.
    EXPECT_EQ(runTask(deleteFile(at("dir"))).dump(), R"({"result":null})");
    EXPECT_FALSE(present(at("dir")));
}

TEST_F(FileTree, DeleteFileRemovesAFile) {
    EXPECT_EQ(runTask(deleteFile(at("hello.txt"))).dump(), R"({"result":null})");
    EXPECT_FALSE(present(at("hello.txt")));
}

// Removing a link removes the link, never what it points to: neither when
// the link itself is named nor when it sits inside a removed directory.
TEST_F(FileTree, DeleteFileNeverFollowsLinks) {
    // Naming the link itself removes only the link; outside/keep.txt survives.
    EXPECT_EQ(runTask(deleteFile(at("link-to-dir"))).dump(), R"({"result":null})");
    EXPECT_FALSE(present(at("link-to-dir")));
    EXPECT_EQ(readBytes(at("outside/keep.txt")), "keep");

    // Links placed inside the tree to be removed check that the recursive removal unlinks them
    // instead of entering or emptying their targets.
    makeLink(at("outside"), at("dir/sub/inner-link"));
    makeLink(at("hello.txt"), at("dir/file-link"));
    EXPECT_EQ(runTask(deleteFile(at("dir"))).dump(), R"({"result":null})");
    EXPECT_FALSE(present(at("dir")));
    EXPECT_EQ(readBytes(at("outside/keep.txt")), "keep");
    EXPECT_EQ(readBytes(at("hello.txt")), "hello\n");
}

TEST_F(FileTree, DeleteFileOfADanglingLinkFindsNothing) {
    // The type test follows links, and there is nothing behind this one.
    const auto result = runTask(deleteFile(at("dangling")));
    // The link entry exists, yet the reply is the same "does not exist" phrase, under "result",
    // with the path unchanged.
    EXPECT_EQ(result["result"],
              "File or directory does not exist: " + at("dangling").toStdString());
}

TEST_F(FileTree, DeleteFileThatIsRefusedGivesTheErrorText) {
    if (!permissionsDeny())
        GTEST_SKIP() << "running as root: permissions deny nothing";
    // Mode 0500 lets dir/sub be read and entered but not written, so b.txt cannot be unlinked and
    // the delete fails with EACCES.
    setMode(at("dir/sub"), 0500);
    const auto result = runTask(deleteFile(at("dir")));
    setMode(at("dir/sub"), 0700);
    EXPECT_EQ(result["result"], "Error deleting file or directory: " + errorText(EACCES));
    // The failed delete leaves b.txt in place.
    EXPECT_TRUE(present(at("dir/sub/b.txt")));
}

// ---- fileExists ----------------------------------------------------------

struct ExistsCase {
    const char* path;
    bool exists;
};

class FileExists : public FileTree, public testing::WithParamInterface<ExistsCase> {};

// true for the FIFO, the directory and both link targets; false for the dangling link, a missing
// name and a path under a file.
TEST_P(FileExists, FollowsLinks) {
    const json expected = {{"result", GetParam().exists}};
    EXPECT_EQ(runTask(fileExists(at(GetParam().path))), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileExists,
                         testing::Values(ExistsCase{"hello.txt", true}, ExistsCase{"dir", true},
                                         ExistsCase{"fifo", true}, ExistsCase{"link-to-dir", true},
                                         ExistsCase{"link-to-hello", true},
                                         ExistsCase{"dangling", false},
                                         ExistsCase{"missing", false},
                                         ExistsCase{"hello.txt/below", false}));

TEST_F(FileTree, FileExistsIsFalseWhenThePlatformCannotTell) {
    if (!permissionsDeny())
        GTEST_SKIP() << "running as root: permissions deny nothing";
    // Mode 0 on dir means a.txt inside cannot be tested; fileExists answers false instead of an
    // error.
    setMode(at("dir"), 0);
    const auto result = runTask(fileExists(at("dir/a.txt")));
    setMode(at("dir"), 0700);
    EXPECT_EQ(result.dump(), R"({"result":false})");
}

// ---- makeDir -------------------------------------------------------------

TEST_F(FileTree, MakeDirCreatesEveryMissingLevel) {
    // Every missing level is made, including behind a link to a directory, with "." and a trailing
    // slash in the path.
    EXPECT_EQ(runTask(makeDir(at("dir/one/two/three"))).dump(), R"({"result":true})");
    EXPECT_TRUE(QFileInfo(at("dir/one/two/three")).isDir());
    EXPECT_EQ(runTask(makeDir(at("link-to-dir/x/./y/"))).dump(), R"({"result":true})");
    EXPECT_TRUE(QFileInfo(at("outside/x/y")).isDir());
}

TEST_F(FileTree, MakeDirOfAnExistingDirectoryChangesNothing) {
    // An existing directory, or a link to one, gives true; the link stays a link and the contents
    // are untouched.
    EXPECT_EQ(runTask(makeDir(at("dir"))).dump(), R"({"result":true})");
    EXPECT_EQ(runTask(makeDir(at("link-to-dir"))).dump(), R"({"result":true})");
    EXPECT_EQ(readBytes(at("dir/a.txt")), "a");
    EXPECT_TRUE(QFileInfo(at("link-to-dir")).isSymLink());
}

struct MakeDirFailure {
    const char* path;
    int error;
};

class MakeDirInTheWay : public FileTree, public testing::WithParamInterface<MakeDirFailure> {};

TEST_P(MakeDirInTheWay, GivesTheErrorText) {
    const auto result = runTask(makeDir(at(GetParam().path)));
    // Failures here go under "error", unlike deleteFile, moveFile and copyFile.
    EXPECT_EQ(result, json({{"error", "Error making dir: " + errorText(GetParam().error)}}));
}

// An existing file gives EEXIST even with a trailing slash, a path under a file gives ENOTDIR, and
// a dangling link gives EEXIST because its entry exists.
INSTANTIATE_TEST_SUITE_P(Cases, MakeDirInTheWay,
                         testing::Values(MakeDirFailure{"hello.txt", EEXIST},
                                         MakeDirFailure{"hello.txt/sub/deeper", ENOTDIR},
                                         MakeDirFailure{"hello.txt/", EEXIST},
                                         MakeDirFailure{"dangling", EEXIST}));

TEST(MakeDir, OfAnEmptyPathFails) {
    // An empty path fails with ENOENT; comparing dumps also checks the key is "error".
    EXPECT_EQ(runTask(makeDir("")).dump(),
              json({{"error", "Error making dir: " + errorText(ENOENT)}}).dump());
}

// ---- moveFile and copyFile -----------------------------------------------

TEST_F(FileTree, MoveFileRenamesAndReplaces) {
    // The destination already exists; moving replaces it and removes the source.
    EXPECT_EQ(runTask(moveFile(at("hello.txt"), at("dir/a.txt"))).dump(), R"({"result":null})");
    EXPECT_FALSE(present(at("hello.txt")));
    EXPECT_EQ(readBytes(at("dir/a.txt")), "hello\n");
}

TEST_F(FileTree, CopyFileCopiesAndReplaces) {
    EXPECT_EQ(runTask(copyFile(at("hello.txt"), at("dir/a.txt"))).dump(), R"({"result":null})");
    EXPECT_EQ(readBytes(at("hello.txt")), "hello\n");
    EXPECT_EQ(readBytes(at("dir/a.txt")), "hello\n");
    // Copying a link copies its target's content into a regular file, not a new link.
    EXPECT_EQ(runTask(copyFile(at("link-to-hello"), at("new.txt"))).dump(), R"({"result":null})");
    EXPECT_FALSE(QFileInfo(at("new.txt")).isSymLink());
    EXPECT_EQ(readBytes(at("new.txt")), "hello\n");
}

struct TransferFailure {
    const char* name;
    // A std::function so moveFile and copyFile share rows; `name` becomes the test's name.
    std::function<QCoro::Task<CommandResult>(QString, QString)> command;
    const char* phrase;
    const char* source;
    const char* destination;
    int error;
};

class TransferFails : public FileTree, public testing::WithParamInterface<TransferFailure> {};

TEST_P(TransferFails, GivesThePhraseAndTheErrorText) {
    const auto& c = GetParam();
    const auto result = runTask(c.command(at(c.source), at(c.destination)));
    EXPECT_EQ(result, json({{"result", c.phrase + errorText(c.error)}}));
    // No failure may touch hello.txt, whether it was the source or not.
    EXPECT_EQ(readBytes(at("hello.txt")), "hello\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferFails,
    testing::Values(
        TransferFailure{"MoveMissing", moveFile, "Error moving file: ", "missing", "x", ENOENT},
        TransferFailure{"MoveIntoMissingDir", moveFile, "Error moving file: ", "hello.txt",
                        "nowhere/x", ENOENT},
        TransferFailure{"CopyMissing", copyFile, "Error copying file: ", "missing", "x", ENOENT},
        TransferFailure{"CopyDangling", copyFile, "Error copying file: ", "dangling", "x", ENOENT},
        TransferFailure{"CopyIntoMissingDir", copyFile, "Error copying file: ", "hello.txt",
                        "nowhere/x", ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTree, CopyFileOfADirectoryFails) {
    const auto result = runTask(copyFile(at("dir"), at("copy")));
    // The platform's reason after the phrase is not fixed here, only that there is one and no copy
    // was made.
    const std::string text = result["result"];
    EXPECT_TRUE(text.starts_with("Error copying file: ")) << text;
    EXPECT_GT(text.size(), std::strlen("Error copying file: "));
    EXPECT_FALSE(present(at("copy")));
}

// A path with a NUL would reach the system cut short, naming another file.
TEST_F(FileTree, PathsWithANulAreRefusedNotCut) {
    // The embedded NUL makes the system call fail with EINVAL, so dir is neither deleted nor
    // reported present.
    const QString cut = at("dir") + QChar(u'\0') + "/ignored";
    EXPECT_EQ(runTask(deleteFile(cut)),
              json({{"result", "Error deleting file or directory: " + errorText(EINVAL)}}));
    EXPECT_TRUE(present(at("dir/a.txt")));
    EXPECT_EQ(runTask(fileExists(cut)).dump(), R"({"result":false})");
}

} // namespace
