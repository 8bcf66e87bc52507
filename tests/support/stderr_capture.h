#pragma once

#include <QByteArray>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

namespace portico::test {

// Sends this process's standard error to a file while it lives.
class StderrCapture {
  public:
    StderrCapture() {
        _file.open();
        std::fflush(stderr);
        _saved = dup(STDERR_FILENO);
        dup2(_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    // Restores standard error and yields what was written meanwhile.
    QByteArray take() {
        restore();
        _file.seek(0);
        return _file.readAll();
    }

  private:
    void restore() {
        if (_saved < 0)
            return;
        std::fflush(stderr);
        dup2(_saved, STDERR_FILENO);
        close(_saved);
        _saved = -1;
    }

    QTemporaryFile _file;
    int _saved = -1;
};

} // namespace portico::test
