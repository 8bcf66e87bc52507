// readFile, deleteFile, fileExists, makeDir, moveFile and copyFile. Each runs
// its file-system work as one job off the event loop and turns every failure
// into a result with the platform's own error text.

#include "bridge/base64.h"
#include "commands/file_system.h"
#include "commands/native.h"
#include "commands/off_loop.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace portico::commands {
namespace fs = std::filesystem;

namespace {

constexpr auto fileDoesNotExist = "File does not exist";
constexpr auto errorReadingFile = "Error reading file: ";
constexpr auto nothingToDelete = "File or directory does not exist: ";
constexpr auto errorDeleting = "Error deleting file or directory: ";
constexpr auto errorMakingDir = "Error making dir: ";
constexpr auto errorMovingFile = "Error moving file: ";
constexpr auto errorCopyingFile = "Error copying file: ";

std::string failureText(const char* phrase, const std::exception& error) {
    return std::string(phrase) + error.what();
}

// The type of what stands at a path, links followed. "Not found" is an
// answer; any other failure to tell (a directory that may not be searched) is
// an error.
fs::file_type typeAt(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found)
        return fs::file_type::not_found;
    if (error)
        throwFileError(error);
    return status.type();
}

// Creates each missing level from the top with mkdir itself, so a failure
// carries the system's own error: "File exists" where a file stands at the
// path, "Not a directory" where one stands above it.
void createWithParents(const fs::path& path) {
    // "a/b/" names the directory "a/b".
    const fs::path target = path.has_filename() ? path : path.parent_path();
    if (target.empty())
        throwFileError(std::make_error_code(std::errc::no_such_file_or_directory));
    const auto last = std::prev(target.end());
    fs::path level;
    for (auto part = target.begin(); part != target.end(); ++part) {
        level /= *part;
        if (::mkdir(level.c_str(), 0777) == 0)
            continue;
        const int error = errno;
        // Something above the last level is left for the next mkdir to judge.
        if (error == EEXIST && (part != last || typeAt(level) == fs::file_type::directory))
            continue;
        throwFileError(std::error_code(error, std::generic_category()));
    }
}

// Reserves room for a large text and asks for huge pages behind it: filling
// 4 KiB pages one fault at a time costs more than the encoding itself. The
// advice is only a hint; where it is refused, nothing changes.
void reserveLarge(std::string& text, std::size_t size) {
    text.reserve(size);
    constexpr std::uintptr_t page = 4096;
    if (text.capacity() < (std::size_t(4) << 20))
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + text.capacity()) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reads the whole file and encodes it as it goes, in pieces of a multiple of
// three bytes so the pieces join without padding: no second copy of a large
// file is ever held, only its Base64 text.
std::string readAsBase64(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throwFileError(file.errorString());
    std::string text;
    reserveLarge(text, std::size_t(file.size() + 2) / 3 * 4);
    QByteArray piece(3 << 20, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        // A pipe may hand over less than asked for; only 0 means the end.
        const qint64 got = file.read(piece.data() + filled, piece.size() - filled);
        if (got < 0)
            throwFileError(file.errorString());
        filled += qsizetype(got);
        const bool end = got == 0;
        const qsizetype whole = end ? filled : filled / 3 * 3;
        text += encodeBase64(QByteArrayView(piece.constData(), whole));
        if (end)
            return text;
        std::memmove(piece.data(), piece.constData() + whole, std::size_t(filled - whole));
        filled -= whole;
    }
}

} // namespace

QCoro::Task<CommandResult> readFile(QString path) {
    try {
        // Empty when there is no file to read; a directory counts as none.
        auto job = [path]() -> std::optional<std::string> {
            const auto type = typeAt(nativePath(path));
            if (type == fs::file_type::not_found || type == fs::file_type::directory)
                return std::nullopt;
            return readAsBase64(path);
        };
        auto text = co_await runOffLoop(job);
        if (!text)
            co_return resultUnder("error", fileDoesNotExist);
        co_return resultOf(std::move(*text));
    } catch (const std::exception& error) {
        co_return resultUnder("error", failureText(errorReadingFile, error));
    }
}

QCoro::Task<CommandResult> deleteFile(QString path) {
    try {
        auto job = [path] {
            const auto native = nativePath(path);
            if (typeAt(native) == fs::file_type::not_found)
                return false;
            // remove_all never follows links: a link goes, its target stays,
            // also for links met inside a directory being removed.
            std::error_code error;
            fs::remove_all(native, error);
            if (error)
                throwFileError(error);
            return true;
        };
        const bool removed = co_await runOffLoop(job);
        if (!removed)
            co_return resultOf(nothingToDelete + path.toStdString());
        co_return resultOf(nullptr);
    } catch (const std::exception& error) {
        co_return resultOf(failureText(errorDeleting, error));
    }
}

QCoro::Task<CommandResult> fileExists(QString path) {
    // stat can block on a network mount, so even this test leaves the loop.
    auto job = [path] {
        try {
            return typeAt(nativePath(path)) != fs::file_type::not_found;
        } catch (const std::exception&) {
            return false;
        }
    };
    const bool exists = co_await runOffLoop(job);
    co_return resultOf(exists);
}

QCoro::Task<CommandResult> makeDir(QString path) {
    try {
        auto job = [path] {
            const auto native = nativePath(path);
            if (typeAt(native) == fs::file_type::directory)
                return true;
            createWithParents(native);
            return true;
        };
        co_await runOffLoop(job);
        co_return resultOf(true);
    } catch (const std::exception& error) {
        co_return resultUnder("error", failureText(errorMakingDir, error));
    }
}

namespace {

// moveFile and copyFile: one operation on two paths, off the loop; null on
// success, else the command's phrase and the error's text.
using TwoPathOperation = void (*)(const fs::path&, const fs::path&, std::error_code&);

QCoro::Task<CommandResult> runTwoPathOperation(QString source, QString destination,
                                               TwoPathOperation operation, const char* phrase) {
    try {
        auto job = [source, destination, operation] {
            std::error_code error;
            operation(nativePath(source), nativePath(destination), error);
            if (error)
                throwFileError(error);
            return true;
        };
        co_await runOffLoop(job);
        co_return resultOf(nullptr);
    } catch (const std::exception& error) {
        co_return resultOf(failureText(phrase, error));
    }
}

} // namespace

QCoro::Task<CommandResult> moveFile(QString source, QString destination) {
    // A plain rename: it replaces a file at the destination and does not
    // cross file systems.
    return runTwoPathOperation(
        std::move(source), std::move(destination),
        [](const fs::path& from, const fs::path& to, std::error_code& error) {
            fs::rename(from, to, error);
        },
        errorMovingFile);
}

QCoro::Task<CommandResult> copyFile(QString source, QString destination) {
    // A plain copy of a regular file's contents; an existing file at the
    // destination is replaced.
    return runTwoPathOperation(
        std::move(source), std::move(destination),
        [](const fs::path& from, const fs::path& to, std::error_code& error) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        },
        errorCopyingFile);
}

} // namespace portico::commands
