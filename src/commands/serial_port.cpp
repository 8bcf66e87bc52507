#include "bridge/base64.h"
#include "commands/native.h"
#include "platform/serial_library.h"

#include <QByteArray>
#include <QString>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace portico::commands {
namespace {

using platform::SerialLibrary;
using platform::SerialLibraryError;

const QString failedToOpen = QStringLiteral("Failed to open port ");
const QString shortWrite = QStringLiteral("Failed to write all bytes to port");
const std::string writeError = "Error writing to COM port: ";

// A libserialport call failed with a non-zero error code.
class SerialPortError : public std::runtime_error {
  public:
    SerialPortError(const std::string& call, const std::string& message, int code)
        : std::runtime_error(text(call, message, code)) {}

  private:
    static std::string text(const std::string& call, const std::string& message, int code) {
        std::string label = "Serial port error in " + call;
        if (message.empty())
            return label + ": errno = " + std::to_string(code);
        return label + ": " + message + ", errno = " + std::to_string(code);
    }
};

class BaudRateOutOfRange : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A negative result fails the call only when libserialport has an error code
// for it; with code 0 the value stands and the caller judges it.
int guarded(SerialLibrary& lib, const char* call, int result) {
    if (result >= 0)
        return result;
    std::string message;
    if (char* text = lib.lastErrorMessage()()) {
        message = text;
        lib.freeErrorMessage()(text);
    }
    const int code = lib.lastErrorCode()();
    if (code != 0)
        throw SerialPortError(call, message, code);
    return result;
}

// Release of what a request holds, on every path. The release entry point is
// resolved before the resource is taken, so nothing is taken that cannot be
// given back.
class PortHandle {
  public:
    explicit PortHandle(SerialLibrary& lib) : _free(lib.freePort()) {}
    ~PortHandle() {
        if (port)
            _free(port);
    }
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;
    sp_port* port = nullptr;

  private:
    SerialLibrary::FreePort _free;
};

class OpenPort {
  public:
    OpenPort(SerialLibrary& lib, sp_port* port) : _close(lib.close()), _port(port) {}
    ~OpenPort() {
        // Its result is not looked at: there is nothing left to do about it.
        if (_open)
            _close(_port);
    }
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;
    void markOpen() { _open = true; }

  private:
    SerialLibrary::Close _close;
    sp_port* _port;
    bool _open = false;
};

class ConfigHandle {
  public:
    explicit ConfigHandle(SerialLibrary& lib) : _free(lib.freeConfig()) {}
    ~ConfigHandle() {
        if (config)
            _free(config);
    }
    ConfigHandle(const ConfigHandle&) = delete;
    ConfigHandle& operator=(const ConfigHandle&) = delete;
    sp_port_config* config = nullptr;

  private:
    SerialLibrary::FreeConfig _free;
};

// The whole exchange, without yielding: no other request runs in between,
// so two requests for one port never overlap.
std::optional<QString> writeNow(const QString& portName, std::int64_t baudRate,
                                const QString& data) {
    // Refused rather than truncated into some other, valid-looking rate.
    if (baudRate < std::numeric_limits<int>::min() || baudRate > std::numeric_limits<int>::max())
        throw BaudRateOutOfRange("baud rate " + std::to_string(baudRate) +
                                 " is outside the range of a C int");

    SerialLibrary& lib = platform::serialLibrary();

    PortHandle handle(lib);
    const QByteArray name = portName.toUtf8();
    guarded(lib, "sp_get_port_by_name", lib.getPortByName()(name.constData(), &handle.port));
    if (!handle.port)
        return failedToOpen + portName;

    // Declared before the open port so that the port is closed first, then
    // the configuration and the port structure are released.
    ConfigHandle config(lib);
    OpenPort open(lib, handle.port);
    if (lib.open()(handle.port, SP_MODE_READ_WRITE) != SP_OK)
        return failedToOpen + portName;
    open.markOpen();

    // Only the baud rate: every other field of a new configuration means
    // "leave as it is", so the port keeps what it had after opening.
    guarded(lib, "sp_new_config", lib.newConfig()(&config.config));
    guarded(lib, "sp_set_config_baudrate",
            lib.setConfigBaudrate()(config.config, static_cast<int>(baudRate)));
    guarded(lib, "sp_set_config", lib.setConfig()(handle.port, config.config));

    const QByteArray bytes = decodeBase64(QStringView(data));
    // An empty write still gets a valid buffer.
    static const char nothing = 0;
    const char* buffer = bytes.isEmpty() ? &nothing : bytes.constData();
    const int written = guarded(lib, "sp_nonblocking_write",
                                lib.nonblockingWrite()(handle.port, buffer, size_t(bytes.size())));
    if (written != bytes.size())
        return shortWrite;
    return std::nullopt;
}

} // namespace

QCoro::Task<CommandResult> writeToComPort(QString portName, std::int64_t baudRate, QString data) {
    CommandResult result;
    try {
        const auto failure = writeNow(portName, baudRate, data);
        result = resultOf(failure ? nlohmann::ordered_json(failure->toStdString()) : nullptr);
    } catch (const std::exception& error) {
        // Serial-port, loader, look-up, Base64 and baud-rate errors alike.
        result = resultOf(writeError + error.what());
    }
    co_return result;
}

} // namespace portico::commands
