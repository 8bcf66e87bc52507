#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace portico::platform {

// libharu failed; what() names its error code.
class PdfWriterError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One A4 portrait page, 2 cm margins, holding `text` in Helvetica 12 pt
// (the standard font, not embedded), black, left-aligned from the top-left
// of the content area. Line feeds end lines, each white-space character takes
// the room of one space, words wrap and overlong words are broken. Text that
// does not fit is dropped after the first line that reaches past the bottom,
// so there is always exactly one page. Characters outside U+0000..U+00FF
// (other than Unicode spaces) are drawn as a crossed 6 x 12 pt box.
// Throws PdfWriterError.
QByteArray textPagePdf(const QString& text);

} // namespace portico::platform
