#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace portico::commands {

// A failed file-system operation; what() is the platform's own text, UTF-8.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// strerror's text comes in the locale's encoding; results carry UTF-8.
[[noreturn]] inline void throwFileError(std::error_code error) {
    throw FileError(QString::fromLocal8Bit(error.message()).toStdString());
}

[[noreturn]] inline void throwFileError(const QString& text) {
    throw FileError(text.toStdString());
}

// Paths go to the system as the bytes of the local encoding, unchanged. A NUL
// would cut the path short and act on another file, so it is refused.
inline std::filesystem::path nativePath(const QString& path) {
    if (path.contains(QChar(u'\0')))
        throwFileError(std::make_error_code(std::errc::invalid_argument));
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace portico::commands
