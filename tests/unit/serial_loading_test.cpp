// How libserialport is found and loaded. Each test runs the requests in a
// fresh driver process, since the library, once loaded, stays for the life
// of the process.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace portico {
namespace {

// A driver process that takes one request at a time.
class Driver {
  public:
    // Standard error is forwarded to the test's output, so only standard output carries answers.
    // The program is the one named by SERIAL_DRIVER.
    explicit Driver(const QProcessEnvironment& environment) {
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(SERIAL_DRIVER, {});
        EXPECT_TRUE(_process.waitForStarted());
    }
    // Closing standard input before waiting lets a driver that reads until end of input exit;
    // waitForFinished waits up to Qt's default limit.
    ~Driver() {
        _process.closeWriteChannel();
        _process.waitForFinished();
    }

    // One request is one line holding the JSON array [port, baud, data]. Each read waits up to 10
    // seconds, and a timeout returns a string that no expected answer matches. Only the "result"
    // member is returned.
    nlohmann::json write(const std::string& port, std::int64_t baud, const std::string& data) {
        _process.write(QByteArray::fromStdString(nlohmann::json{port, baud, data}.dump() + "\n"));
        while (!_process.canReadLine())
            if (!_process.waitForReadyRead(10000))
                return "driver gave no answer";
        return nlohmann::json::parse(_process.readLine().toStdString())["result"];
    }

  private:
    QProcess _process;
};

class SerialLoadingTest : public testing::Test {
  public:
    QProcessEnvironment environment() const {
        // A copy of this process's environment, plus the log path the fake library writes to.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("FAKE_SERIALPORT_LOG", dir.filePath("serial.log"));
        return env;
    }
    // Whether the fake library (rather than nothing, or the system's own)
    // served the last write of "hello".
    bool fakeWroteHello() const {
        // A missing log means the fake was never loaded, so the answer is false.
        QFile log(dir.filePath("serial.log"));
        return log.open(QIODevice::ReadOnly) &&
               log.readAll().contains("nonblocking_write ok 5 68656c6c6f");
    }
    // Copies the library under the test's directory at name, creating parent directories first.
    // QFile::copy does not overwrite, so each name can be placed only once.
    QString place(const QString& name, const char* library = FAKE_SERIALPORT) const {
        const QString target = dir.filePath(name);
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(library, target));
        return target;
    }

    QTemporaryDir dir;
};

struct LoadingForm {
    const char* label;
    // Puts the library somewhere and adjusts the environment to match.
    std::function<void(SerialLoadingTest&, QProcessEnvironment&)> arrange;
};
void PrintTo(const LoadingForm& c, std::ostream* out) {
    *out << c.label;
}

class LoadingForms : public SerialLoadingTest, public testing::WithParamInterface<LoadingForm> {};

TEST_P(LoadingForms, LoadsTheLibrary) {
    auto env = environment();
    // The environment is arranged before the driver starts, because a started process keeps the
    // environment it began with.
    GetParam().arrange(*this, env);
    Driver driver(env);
    EXPECT_EQ(driver.write("ok", 9600, "aGVsbG8="), nullptr);
    EXPECT_TRUE(fakeWroteHello());
}

// A regular file is loaded whatever its name. A directory is searched for libserialport.so, or
// else libserialport.so.0. A value whose last component has no extension gets .so added. An empty
// or unset value leaves the search to the loader, here through LD_LIBRARY_PATH.
INSTANTIATE_TEST_SUITE_P(
    Serial, LoadingForms,
    testing::Values(LoadingForm{"RegularFileOfAnyName",
                                [](SerialLoadingTest& t, QProcessEnvironment& env) {
                                    env.insert("LIBSERIALPORT_PATH", t.place("drivers/serial.bin"));
                                }},
                    LoadingForm{"DirectoryHoldingTheLibrary",
                                [](SerialLoadingTest& t, QProcessEnvironment& env) {
                                    t.place("lib/libserialport.so");
                                    env.insert("LIBSERIALPORT_PATH", t.dir.filePath("lib"));
                                }},
                    LoadingForm{"DirectoryHoldingOnlyTheRuntimeName",
                                [](SerialLoadingTest& t, QProcessEnvironment& env) {
                                    t.place("lib/libserialport.so.0");
                                    env.insert("LIBSERIALPORT_PATH", t.dir.filePath("lib"));
                                }},
                    LoadingForm{"ValueWithoutExtensionGetsSo",
                                [](SerialLoadingTest& t, QProcessEnvironment& env) {
                                    t.place("v1.2/serial.so");
                                    // The dot in the directory name is no extension.
                                    env.insert("LIBSERIALPORT_PATH", t.dir.filePath("v1.2/serial"));
                                }},
                    LoadingForm{"EmptyValueSearchesTheLoaderPath",
                                [](SerialLoadingTest& t, QProcessEnvironment& env) {
                                    t.place("lib/libserialport.so");
                                    env.insert("LIBSERIALPORT_PATH", "");
                                    env.insert("LD_LIBRARY_PATH", t.dir.filePath("lib"));
                                }},
                    LoadingForm{"UnsetSearchesTheLoaderPath",
                                [](SerialLoadingTest& t, QProcessEnvironment& env) {
                                    t.place("lib/libserialport.so");
                                    env.remove("LIBSERIALPORT_PATH");
                                    env.insert("LD_LIBRARY_PATH", t.dir.filePath("lib"));
                                }}),
    [](const auto& info) { return std::string(info.param.label); });

// A failed load is not remembered: the library put in place later is found
// by the next request, without a restart.
TEST_F(SerialLoadingTest, MissingLibraryIsFoundOnceItIsPutInPlace) {
    // The directory exists but is empty, so the path tried is lib/libserialport.so.
    QDir().mkpath(dir.filePath("lib"));
    auto env = environment();
    env.insert("LIBSERIALPORT_PATH", dir.filePath("lib"));
    Driver driver(env);

    const std::string missing =
        "Error writing to COM port: " + dir.filePath("lib/libserialport.so").toStdString() +
        ": cannot open shared object file: No such file or directory";
    EXPECT_EQ(driver.write("ok", 9600, "aGVsbG8="), missing);
    // The same answer again, and no log, show the fake was never loaded by either request.
    EXPECT_EQ(driver.write("ok", 9600, "aGVsbG8="), missing);
    EXPECT_FALSE(QFile::exists(dir.filePath("serial.log")));

    // Put in place while the same driver keeps running.
    place("lib/libserialport.so");
    EXPECT_EQ(driver.write("ok", 9600, "aGVsbG8="), nullptr);
    EXPECT_TRUE(fakeWroteHello());
}

TEST_F(SerialLoadingTest, ValueWithoutExtensionNamesTheFileItTried) {
    auto env = environment();
    // The error must name nowhere/serial.so, the file actually tried.
    env.insert("LIBSERIALPORT_PATH", dir.filePath("nowhere/serial"));
    Driver driver(env);
    EXPECT_EQ(driver.write("ok", 9600, "AA=="),
              "Error writing to COM port: " + dir.filePath("nowhere/serial.so").toStdString() +
                  ": cannot open shared object file: No such file or directory");
}

TEST_F(SerialLoadingTest, FileThatIsNoLibraryGivesTheLoadersText) {
    QFile file(dir.filePath("serial.so"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Not a shared object, so the loader itself refuses it.
    file.write("not a shared object\n");
    file.close();
    auto env = environment();
    env.insert("LIBSERIALPORT_PATH", file.fileName());
    Driver driver(env);
    const auto answer = driver.write("ok", 9600, "AA==").get<std::string>();
    // rfind(..., 0) == 0 checks only the prefix, since the loader's own text follows the path.
    EXPECT_EQ(answer.rfind("Error writing to COM port: " + file.fileName().toStdString() + ": ", 0),
              0u)
        << answer;
}

// A library without sp_nonblocking_write: the port that was opened is closed
// and released, and the next request looks the entry point up again.
TEST_F(SerialLoadingTest, MissingEntryPointClosesThePort) {
    auto env = environment();
    env.insert("LIBSERIALPORT_PATH", place("serial.so", FAKE_SERIALPORT_WITHOUT_WRITE));
    Driver driver(env);
    const std::string undefined =
        "Error writing to COM port: " + dir.filePath("serial.so").toStdString() +
        ": undefined symbol: sp_nonblocking_write";
    EXPECT_EQ(driver.write("ok", 9600, "AA=="), undefined);
    EXPECT_EQ(driver.write("ok", 9600, "AA=="), undefined);

    QFile log(dir.filePath("serial.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Port looked up, opened and configured, then closed and freed, with no write call. Seeing
    // this twice shows the second request repeated all of it.
    const QByteArray once = "get_port_by_name ok\nopen ok 3\nnew_config\nset_config_baudrate 9600\n"
                            "set_config ok baudrate=9600 bits=-1 parity=-1 stopbits=-1\n"
                            "close ok\nfree_config\nfree_port ok\n";
    EXPECT_EQ(log.readAll(), once + once);
}

} // namespace
} // namespace portico
