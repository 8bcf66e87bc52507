// writeToComPort against the fake libserialport, loaded in this process
// through LIBSERIALPORT_PATH. The fake logs every call, so each case checks
// the exact call sequence as well as the answer.
#include "commands/native.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace portico {
namespace {

using Log = std::vector<std::string>;

// Loads the fake library into this very process for the whole suite. The path is set in
// SetUpTestSuite, before any write could load a library.
class SerialPortTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        logDir = new QTemporaryDir();
        qputenv("LIBSERIALPORT_PATH", FAKE_SERIALPORT);
        qputenv("FAKE_SERIALPORT_LOG", logPath().toUtf8());
    }
    static void TearDownTestSuite() { delete logDir; }
    // Each test starts with no log, so takeLog sees only its own calls.
    void SetUp() override { QFile::remove(logPath()); }

    static QString logPath() { return logDir->filePath("serial.log"); }
    // Reads the non-empty lines and then deletes the file, so the next call sees only newer calls;
    // a missing file gives an empty log.
    static Log takeLog() {
        Log lines;
        QFile file(logPath());
        if (file.open(QIODevice::ReadOnly))
            for (const auto& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines.push_back(line.toStdString());
        file.remove();
        return lines;
    }
    static CommandResult write(const QString& port, std::int64_t baud, const QString& data) {
        return test::runTask(commands::writeToComPort(port, baud, data));
    }

    static inline QTemporaryDir* logDir = nullptr;
};

// A successful write of "hello" at 9600 baud, every call in order.
const Log helloAt9600 = {"get_port_by_name ok",
                         "open ok 3",
                         "new_config",
                         "set_config_baudrate 9600",
                         "set_config ok baudrate=9600 bits=-1 parity=-1 stopbits=-1",
                         "nonblocking_write ok 5 68656c6c6f",
                         "close ok",
                         "free_config",
                         "free_port ok"};

struct SerialCase {
    const char* label;
    QString port;
    std::int64_t baud;
    QString data;
    // The expected "result" value, where null means success.
    nlohmann::ordered_json result;
    Log log;
};
void PrintTo(const SerialCase& c, std::ostream* out) {
    *out << c.label;
}

class SerialPortCases : public SerialPortTest, public testing::WithParamInterface<SerialCase> {};

TEST_P(SerialPortCases, AnswersAndReleasesEverything) {
    const auto& c = GetParam();
    EXPECT_EQ(write(c.port, c.baud, c.data), resultOf(c.result));
    EXPECT_EQ(takeLog(), c.log);

    // Whatever happened, no port was left open: the same port opens again.
    EXPECT_EQ(write("ok", 9600, "aGVsbG8="), resultOf(nullptr));
    EXPECT_EQ(takeLog(), helloAt9600);
}

// The lines libserialport is asked for after a failed guarded call.
const Log lastError = {"last_error_message", "free_error_message", "last_error_code"};
// Concatenates the parts in the order given.
Log join(std::initializer_list<Log> parts) {
    Log all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
// The five calls up to and including set_config; bits, parity and stopbits are always logged as
// -1.
Log configured(const char* port, int baud) {
    return {std::string("get_port_by_name ") + port, std::string("open ") + port + " 3",
            "new_config", "set_config_baudrate " + std::to_string(baud),
            std::string("set_config ") + port + " baudrate=" + std::to_string(baud) +
                " bits=-1 parity=-1 stopbits=-1"};
}
// The release calls, in order: close, free_config, free_port.
Log released(const char* port) {
    return {std::string("close ") + port, "free_config", std::string("free_port ") + port};
}

// A refused open frees the port without closing it, and a failed lookup does neither. A failure in
// a guarded call adds the lastError lines before the release. Error code zero is answered as a
// short write or a failed open. No config is freed when sp_new_config fails. A baud of 2147483647
// passes, while 2147483648 is refused before any library call.
INSTANTIATE_TEST_SUITE_P(
    Serial, SerialPortCases,
    testing::Values(
        SerialCase{"Success", "ok", 9600, "aGVsbG8=", nullptr, helloAt9600},
        SerialCase{"EmptyDataWritesZeroBytesFromAValidBuffer", "ok", 115200, "", nullptr,
                   join({configured("ok", 115200), {"nonblocking_write ok 0 "}, released("ok")})},
        SerialCase{
            "LargestIntBaudPassedUnchanged", "ok", 2147483647, "AA==", nullptr,
            join({configured("ok", 2147483647), {"nonblocking_write ok 1 00"}, released("ok")})},
        SerialCase{"OpenRefused",
                   "busy",
                   9600,
                   "aGVsbG8=",
                   "Failed to open port busy",
                   {"get_port_by_name busy", "open busy 3", "free_port busy"}},
        SerialCase{"BadBase64ClosesThePort", "ok", 9600, "aGVsbG8",
                   "Error writing to COM port: Invalid Base64 text: length must be a multiple "
                   "of four (at character 7)",
                   join({configured("ok", 9600), released("ok")})},
        SerialCase{"ShortWrite", "short", 9600, "AAECAw==", "Failed to write all bytes to port",
                   join({configured("short", 9600),
                         {"nonblocking_write short 4 00010203"},
                         released("short")})},
        SerialCase{"WriteFailsWithErrno", "write-error", 9600, "AAECAw==",
                   "Error writing to COM port: Serial port error in sp_nonblocking_write: "
                   "Resource temporarily unavailable, errno = 11",
                   join({configured("write-error", 9600),
                         {"nonblocking_write write-error 4 00010203"},
                         lastError,
                         released("write-error")})},
        SerialCase{"WriteFailsWithoutMessage", "write-error-no-text", 9600, "AA==",
                   "Error writing to COM port: Serial port error in sp_nonblocking_write: "
                   "errno = 5",
                   join({configured("write-error-no-text", 9600),
                         {"nonblocking_write write-error-no-text 1 00"},
                         lastError,
                         released("write-error-no-text")})},
        SerialCase{"WriteFailsWithCodeZeroCountsAsShort", "write-zero-code", 9600,
                   "AA==", "Failed to write all bytes to port",
                   join({configured("write-zero-code", 9600),
                         {"nonblocking_write write-zero-code 1 00"},
                         lastError,
                         released("write-zero-code")})},
        SerialCase{"ConfigRefused", "config-error", 9600, "AA==",
                   "Error writing to COM port: Serial port error in sp_set_config: "
                   "Input/output error, errno = 5",
                   join({configured("config-error", 9600), lastError, released("config-error")})},
        SerialCase{"BaudRateRefused",
                   "baud-error",
                   300,
                   "AA==",
                   "Error writing to COM port: Serial port error in sp_set_config_baudrate: "
                   "Invalid argument, errno = 22",
                   {"get_port_by_name baud-error", "open baud-error 3", "new_config",
                    "set_config_baudrate 300", "last_error_message", "free_error_message",
                    "last_error_code", "close baud-error", "free_config", "free_port baud-error"}},
        SerialCase{"NoConfigToBeHad",
                   "new-config-error",
                   9600,
                   "AA==",
                   "Error writing to COM port: Serial port error in sp_new_config: "
                   "Cannot allocate memory, errno = 12",
                   {"get_port_by_name new-config-error", "open new-config-error 3", "new_config",
                    "last_error_message", "free_error_message", "last_error_code",
                    "close new-config-error", "free_port new-config-error"}},
        SerialCase{"LookUpFailsWithErrno", "/dev/ttyS99", 9600, "AA==",
                   "Error writing to COM port: Serial port error in sp_get_port_by_name: "
                   "No such file or directory, errno = 2",
                   join({{"get_port_by_name /dev/ttyS99"}, lastError})},
        SerialCase{"LookUpFailsWithCodeZero", "lookup-zero-code", 9600,
                   "AA==", "Failed to open port lookup-zero-code",
                   join({{"get_port_by_name lookup-zero-code"}, lastError})},
        SerialCase{"BaudAboveIntRefusedUntouched",
                   "ok",
                   2147483648LL,
                   "AA==",
                   "Error writing to COM port: baud rate 2147483648 is outside the range of a "
                   "C int",
                   {}},
        SerialCase{"BaudBelowIntRefusedUntouched",
                   "ok",
                   -2147483649LL,
                   "AA==",
                   "Error writing to COM port: baud rate -2147483649 is outside the range of a "
                   "C int",
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SerialPortTest, PortNameReachesTheLibraryAsUtf8AndComesBackUnchanged) {
    // The Cyrillic name goes to the library and returns in the lookup's error path.
    EXPECT_EQ(write(QString::fromUtf8("Порт-1"), 9600, "AA=="),
              resultOf("Error writing to COM port: Serial port error in sp_get_port_by_name: "
                       "No such file or directory, errno = 2"));
    // The fake logs the name exactly as received, proving it arrived as UTF-8.
    EXPECT_EQ(takeLog().front(), "get_port_by_name Порт-1");
}

// The exchange never yields, so a second request for the same port, started
// right behind the first, finds it closed again.
TEST_F(SerialPortTest, RunsToTheEndWithoutYielding) {
    auto first = commands::writeToComPort("ok", 9600, "aGVsbG8=");
    // Ready at once, so the first write ran to completion before the second was created.
    EXPECT_TRUE(first.isReady());
    auto second = commands::writeToComPort("ok", 9600, "aGVsbG8=");
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(test::runTask(std::move(first)), resultOf(nullptr));
    EXPECT_EQ(test::runTask(std::move(second)), resultOf(nullptr));
    // Two whole sequences, one after the other, with no calls interleaved.
    Log twice = join({helloAt9600, helloAt9600});
    EXPECT_EQ(takeLog(), twice);
}

} // namespace
} // namespace portico
