#include "bridge/base64.h"
#include "commands/native.h"
#include "platform/pdf_text_page.h"
#include "platform/printer_service.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtConcurrent>
#include <optional>
#include <vector>

namespace portico::commands {
namespace {

using platform::PrinterInfo;
using platform::PrinterService;

const QString listFailed = QStringLiteral("Failed to list printers: ");
const QString nothingToPrint = QStringLiteral("No file path or base64 or text provided");
const QString noSuchFile = QStringLiteral("File does not exist: ");
const QString noPrinter = QStringLiteral("No available printers found");
const QString printFailed = QStringLiteral("Failed to print file: ");
const QString jobName = QStringLiteral("Document");

class FileReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the worker hands back: the document and the printers, or the answer.
struct Prepared {
    std::optional<QString> answer;
    QByteArray document;
    std::vector<PrinterInfo> printers;
};

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(file.errorString().toStdString());
    return bytes;
}

// Base64 first, else the file, else the text; then the printers. Blocking
// work, all of it in one worker job.
Prepared prepare(const std::optional<QString>& base64, const std::optional<QString>& path,
                 const std::optional<QString>& text) {
    Prepared prepared;
    try {
        if (base64) {
            prepared.document = decodeBase64(QStringView(*base64));
        } else if (!path) {
            if (!text) {
                prepared.answer = nothingToPrint;
                return prepared;
            }
            prepared.document = platform::textPagePdf(*text);
        } else {
            // A directory, or anything else that is no regular file, is no file.
            if (!QFileInfo(*path).isFile()) {
                prepared.answer = noSuchFile + *path;
                return prepared;
            }
            prepared.document = readWhole(*path);
        }
        prepared.printers = PrinterService::shared().listPrinters();
    } catch (const std::exception& error) {
        prepared.answer = printFailed + QString::fromUtf8(error.what());
    }
    return prepared;
}

// The first printer of that exact name, else the first default one.
const PrinterInfo* choose(const std::vector<PrinterInfo>& printers,
                          const std::optional<QString>& name) {
    if (name)
        for (const auto& printer : printers)
            if (printer.name == *name)
                return &printer;
    for (const auto& printer : printers)
        if (printer.isDefault)
            return &printer;
    return nullptr;
}

CommandResult answer(const std::optional<QString>& text) {
    return resultOf(text ? nlohmann::ordered_json(text->toStdString()) : nullptr);
}

} // namespace

QCoro::Task<CommandResult> getAvailablePrinters() {
    const auto listing = co_await QtConcurrent::run([]() -> std::pair<QStringList, QString> {
        try {
            QStringList names;
            for (const auto& printer : PrinterService::shared().listPrinters())
                names << printer.name;
            return {names, {}};
        } catch (const std::exception& error) {
            return {{}, listFailed + QString::fromUtf8(error.what())};
        }
    });
    if (!listing.second.isNull())
        co_return answer(listing.second);
    co_return answer(listing.first.join(QLatin1Char('\n')));
}

QCoro::Task<CommandResult> print(std::optional<QString> base64, std::optional<QString> path,
                                 std::optional<QString> text, std::optional<QString> printerName) {
    Prepared prepared = co_await QtConcurrent::run([&] { return prepare(base64, path, text); });
    if (prepared.answer)
        co_return answer(prepared.answer);

    const PrinterInfo* printer = choose(prepared.printers, printerName);
    if (!printer)
        co_return answer(noPrinter);

    // Handed over: the job goes on, and is reported, after this answer.
    PrinterService::shared().printPdf(printer->identifier, jobName, platform::PageFormat::a4(),
                                      std::move(prepared.document));
    co_return answer(std::nullopt);
}

} // namespace portico::commands
