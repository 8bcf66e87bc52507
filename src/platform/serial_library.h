#pragma once

#include <libserialport.h>

#include <stdexcept>

namespace portico::platform {

// The library could not be loaded, or lacks an entry point; what() is the
// dynamic loader's own text.
class SerialLibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// libserialport, opened with dlopen so that the shell starts without it and
// a library put in place later is picked up without a restart.
//
// Where it is loaded from: LIBSERIALPORT_PATH as a file; as a directory
// holding the library; as a path with ".so" appended when it has no
// extension; else the library's name through the loader's search.
//
// Entry points are looked up by name the first time they are needed and
// kept; a missing one is looked up again next time.
class SerialLibrary {
  public:
    using GetPortByName = decltype(&::sp_get_port_by_name);
    using FreePort = decltype(&::sp_free_port);
    using Open = decltype(&::sp_open);
    using Close = decltype(&::sp_close);
    using NewConfig = decltype(&::sp_new_config);
    using FreeConfig = decltype(&::sp_free_config);
    using SetConfigBaudrate = decltype(&::sp_set_config_baudrate);
    using SetConfig = decltype(&::sp_set_config);
    using NonblockingWrite = decltype(&::sp_nonblocking_write);
    using LastErrorCode = decltype(&::sp_last_error_code);
    using LastErrorMessage = decltype(&::sp_last_error_message);
    using FreeErrorMessage = decltype(&::sp_free_error_message);

    // Loads the library by the rule above. Throws SerialLibraryError.
    SerialLibrary();
    ~SerialLibrary();
    SerialLibrary(const SerialLibrary&) = delete;
    SerialLibrary& operator=(const SerialLibrary&) = delete;

    // Each throws SerialLibraryError when the library lacks the symbol.
    GetPortByName getPortByName() { return resolve("sp_get_port_by_name", _getPortByName); }
    FreePort freePort() { return resolve("sp_free_port", _freePort); }
    Open open() { return resolve("sp_open", _open); }
    Close close() { return resolve("sp_close", _close); }
    NewConfig newConfig() { return resolve("sp_new_config", _newConfig); }
    FreeConfig freeConfig() { return resolve("sp_free_config", _freeConfig); }
    SetConfigBaudrate setConfigBaudrate() {
        return resolve("sp_set_config_baudrate", _setConfigBaudrate);
    }
    SetConfig setConfig() { return resolve("sp_set_config", _setConfig); }
    NonblockingWrite nonblockingWrite() {
        return resolve("sp_nonblocking_write", _nonblockingWrite);
    }
    LastErrorCode lastErrorCode() { return resolve("sp_last_error_code", _lastErrorCode); }
    LastErrorMessage lastErrorMessage() {
        return resolve("sp_last_error_message", _lastErrorMessage);
    }
    FreeErrorMessage freeErrorMessage() {
        return resolve("sp_free_error_message", _freeErrorMessage);
    }

  private:
    void* lookUp(const char* name);
    template <typename Fn> Fn resolve(const char* name, Fn& slot) {
        if (!slot)
            slot = reinterpret_cast<Fn>(lookUp(name));
        return slot;
    }

    void* _handle = nullptr;
    GetPortByName _getPortByName = nullptr;
    FreePort _freePort = nullptr;
    Open _open = nullptr;
    Close _close = nullptr;
    NewConfig _newConfig = nullptr;
    FreeConfig _freeConfig = nullptr;
    SetConfigBaudrate _setConfigBaudrate = nullptr;
    SetConfig _setConfig = nullptr;
    NonblockingWrite _nonblockingWrite = nullptr;
    LastErrorCode _lastErrorCode = nullptr;
    LastErrorMessage _lastErrorMessage = nullptr;
    FreeErrorMessage _freeErrorMessage = nullptr;
};

// The process-wide library, loaded by the first call that succeeds and kept
// until the process ends. A failed load is not remembered: the next call
// tries again. Throws SerialLibraryError. Event-loop thread only.
SerialLibrary& serialLibrary();

} // namespace portico::platform
