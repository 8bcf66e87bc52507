#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <stdexcept>
#include <string>

namespace portico {

// Thrown for text that is not valid padded Base64; what() is the text pages see.
class Base64Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Standard alphabet with padding.
std::string encodeBase64(QByteArrayView bytes);

// Strict as to length and padding; "-" and "_" are read as "+" and "/".
QByteArray decodeBase64(QStringView text);
QByteArray decodeBase64(std::string_view text);

} // namespace portico
