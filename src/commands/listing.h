#pragma once

#include <QString>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace portico::commands {

// One entry of a directory listing, as the page receives it.
struct FileInfo {
    // Entries whose status cannot be read carry the epoch in UTC; every other
    // time is shown in the host's local time.
    enum class TimeBase { Local, Utc };

    QString path;
    bool isDirectory = false;
    std::int64_t modifiedMsecsSinceEpoch = 0;
    TimeBase timeBase = TimeBase::Local;
    std::int64_t fileSize = 0;

    // {"path", "isDirectory", "modifiedDateTime", "fileSize"}, in that order.
    nlohmann::ordered_json toJson() const;
};

// A directory that could not be listed, at the top or at any depth. The whole
// listing fails with it: a page never gets a partial tree.
class ListingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace portico::commands
