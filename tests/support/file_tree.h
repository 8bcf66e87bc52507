/*
 * Builds test fixtures on disk: writes and reads files, creates directories and symlinks, and sets
 * times and permission bits. Each helper wraps one Qt or POSIX call and reports failure with a
 * std::runtime_error naming the path. permissionsDeny tells a test whether permission bits take
 * effect for this process.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Small helpers that build real trees in a temporary directory. They throw on
// failure so that a broken fixture never passes as a result.
namespace portico::test {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    // Creates the parent directory first. section(u'/', 0, -2) drops the last component, so
    // "a/b/c.txt" gives "a/b". The mkpath result is not checked, so a missing parent shows up as
    // the open failing.
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

inline void makeDirs(const QString& path) {
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create " + path.toStdString());
}

inline void makeLink(const QString& target, const QString& link) {
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        throw std::runtime_error("cannot link " + link.toStdString());
}

inline void setModified(const QString& path, std::int64_t seconds, long nanoseconds) {
    // Access and modification times get the same value; AT_SYMLINK_NOFOLLOW sets the times of a
    // link itself rather than of its target.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path.toStdString());
}

inline void setMode(const QString& path, mode_t mode) {
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path.toStdString());
}

// As root, permission bits deny nothing.
inline bool permissionsDeny() {
    return ::geteuid() != 0;
}

} // namespace portico::test
