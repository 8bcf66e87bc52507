// listFiles: a depth-first listing of a directory, optionally of the whole
// tree below it, built as one job off the event loop.

#include "commands/listing.h"

#include "commands/native.h"
#include "commands/off_loop.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace portico::commands {
namespace {

enum class Recursion { No, Yes };

// YYYY-MM-DDTHH:MM:SS.mmm, with "Z" for a time in UTC.
std::string formatTime(std::int64_t msecs, FileInfo::TimeBase base) {
    std::int64_t seconds = msecs / 1000;
    std::int64_t millis = msecs % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (base == FileInfo::TimeBase::Utc)
        gmtime_r(&time, &fields);
    else
        localtime_r(&time, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<int>(millis), base == FileInfo::TimeBase::Utc ? "Z" : "");
    return text;
}

struct DirectoryId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryId&) const = default;
};

struct CloseDirectory {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirectoryHandle = std::unique_ptr<DIR, CloseDirectory>;

class TreeLister {
  public:
    explicit TreeLister(Recursion recursion) : _recursion(recursion) {}

    // Lists the directory `name` (relative to `parent`, or a whole path with
    // AT_FDCWD), shown to the page as `shownPath`.
    void listDir(int parent, const QByteArray& name, const QString& shownPath) {
        const int fd = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fail(shownPath, errno);
        DirectoryHandle dir(fdopendir(fd));
        if (!dir) {
            const int error = errno;
            close(fd);
            fail(shownPath, error);
        }
        // The directory actually opened, whatever its path pointed to a moment ago.
        struct stat opened {};
        if (fstat(fd, &opened) != 0)
            fail(shownPath, errno);
        _descent.push_back(DirectoryId{opened.st_dev, opened.st_ino});
        const QString prefix = shownPath.endsWith(u'/') ? shownPath : shownPath + u'/';
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir.get());
            if (!entry) {
                if (errno != 0)
                    fail(shownPath, errno);
                break;
            }
            const char* entryName = entry->d_name;
            if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
                continue;
            const QByteArray entryBytes(entryName);
            FileInfo info;
            info.path = prefix + QFile::decodeName(entryBytes);
            // The status follows links; one that cannot be read lists the
            // entry as a plain thing at the epoch.
            struct stat status {};
            if (fstatat(dirfd(dir.get()), entryName, &status, 0) == 0) {
                info.isDirectory = S_ISDIR(status.st_mode);
                info.modifiedMsecsSinceEpoch =
                    std::int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
                info.fileSize = S_ISREG(status.st_mode) ? std::int64_t(status.st_size) : 0;
            } else {
                info.timeBase = FileInfo::TimeBase::Utc;
            }
            const bool descend = _recursion == Recursion::Yes && info.isDirectory;
            const QString entryPath = info.path;
            _entries.push_back(std::move(info));
            // Links to directories are followed, but never back into a
            // directory that is already being listed further up: that would
            // be a cycle without end.
            const DirectoryId entryId{status.st_dev, status.st_ino};
            if (descend && std::find(_descent.begin(), _descent.end(), entryId) == _descent.end())
                listDir(dirfd(dir.get()), entryBytes, entryPath);
        }
        _descent.pop_back();
    }

    std::vector<FileInfo> takeEntries() { return std::move(_entries); }

  private:
    [[noreturn]] static void fail(const QString& path, int error) {
        throw ListingError("Cannot list directory " + path.toStdString() + ": " +
                           QString::fromLocal8Bit(std::strerror(error)).toStdString());
    }

    Recursion _recursion;
    std::vector<FileInfo> _entries;
    std::vector<DirectoryId> _descent;
};

nlohmann::ordered_json listTree(const QString& path, Recursion recursion) {
    // Pick up a change of the TZ variable or of the system's zone.
    tzset();
    if (path.contains(QChar(u'\0')))
        throw ListingError("Cannot list directory: the path holds a NUL character");
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    if (stat(native.constData(), &status) != 0) {
        const int error = errno;
        // Nothing there is an empty listing; not being able to tell is not.
        if (error == ENOENT || error == ENOTDIR || error == ELOOP)
            return nlohmann::ordered_json::array();
        throw ListingError("Cannot list directory " + path.toStdString() + ": " +
                           QString::fromLocal8Bit(std::strerror(error)).toStdString());
    }
    if (!S_ISDIR(status.st_mode))
        return nlohmann::ordered_json::array();

    TreeLister lister(recursion);
    lister.listDir(AT_FDCWD, native, path);
    auto array = nlohmann::ordered_json::array();
    const auto entries = lister.takeEntries();
    array.get_ref<nlohmann::ordered_json::array_t&>().reserve(entries.size());
    for (const auto& entry : entries)
        array.push_back(entry.toJson());
    return array;
}

} // namespace

nlohmann::ordered_json FileInfo::toJson() const {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["path"] = QString(path).replace(u'\\', QStringLiteral("\\\\")).toStdString();
    entry["isDirectory"] = isDirectory;
    entry["modifiedDateTime"] = formatTime(modifiedMsecsSinceEpoch, timeBase);
    entry["fileSize"] = fileSize;
    return entry;
}

QCoro::Task<CommandResult> listFiles(QString path, bool recursive) {
    auto job = [path, recursive] {
        return listTree(path, recursive ? Recursion::Yes : Recursion::No);
    };
    auto entries = co_await runOffLoop(job);
    co_return resultOf(std::move(entries));
}

} // namespace portico::commands
