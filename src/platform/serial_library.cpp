#include "platform/serial_library.h"

#include <QByteArray>
#include <QFileInfo>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

namespace portico::platform {
namespace {

// The development name first, then the runtime name that a system with only
// the runtime package installed has.
constexpr const char* libraryNames[] = {"libserialport.so", "libserialport.so.0"};
constexpr const char* librarySuffix = ".so";

std::string loaderError() {
    const char* text = dlerror();
    return text ? text : "unknown dynamic loader error";
}

// Tries each candidate in turn; on failure reports the first one's error,
// which names the preferred file.
void* openFirst(const std::vector<std::string>& candidates) {
    std::string firstError;
    for (const auto& candidate : candidates) {
        if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        if (firstError.empty())
            firstError = loaderError();
    }
    throw SerialLibraryError(firstError);
}

// An extension is a dot in the last path component after its first character.
bool hasExtension(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last.size() > 1 && last.find('.', 1) != std::string::npos;
}

std::vector<std::string> candidatesFor(const QByteArray& setting) {
    const std::string value = setting.toStdString();
    const QFileInfo info(QString::fromLocal8Bit(setting));
    std::vector<std::string> candidates;
    if (!value.empty() && info.isFile()) {
        candidates.push_back(value);
    } else if (!value.empty() && info.isDir()) {
        for (const char* name : libraryNames)
            candidates.push_back(value + "/" + name);
    } else if (!value.empty()) {
        candidates.push_back(hasExtension(value) ? value : value + librarySuffix);
    } else {
        for (const char* name : libraryNames)
            candidates.push_back(name);
    }
    return candidates;
}

} // namespace

SerialLibrary::SerialLibrary() : _handle(openFirst(candidatesFor(qgetenv("LIBSERIALPORT_PATH")))) {}

SerialLibrary::~SerialLibrary() {
    if (_handle)
        dlclose(_handle);
}

void* SerialLibrary::lookUp(const char* name) {
    dlerror();
    void* symbol = dlsym(_handle, name);
    if (!symbol)
        throw SerialLibraryError(loaderError());
    return symbol;
}

SerialLibrary& serialLibrary() {
    // Never unloaded: entry points handed out stay valid until the process ends.
    static SerialLibrary* loaded = nullptr;
    if (!loaded)
        loaded = new SerialLibrary();
    return *loaded;
}

} // namespace portico::platform
