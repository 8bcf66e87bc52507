#include "platform/pdf_text_page.h"

#include "platform/printer_service.h"

#include <cstdio>
#include <hpdf.h>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace portico::platform {
namespace {

constexpr double fontSize = 12;
constexpr double lineHeight = fontSize * 1.2;
constexpr double boxWidth = fontSize / 2;
constexpr double boxHeight = fontSize;

enum class Kind { Glyph, Space, Box, Invisible };

// U+0000..U+00FF are the font's; the Unicode spaces act as spaces; the rest
// has no glyph in a standard font and is shown as a box. Control characters
// have no glyph either and take no room.
Kind kindOf(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return Kind::Space;
    default:
        break;
    }
    if (c >= 0x2000 && c <= 0x200A)
        return Kind::Space;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return Kind::Invisible;
    return c <= 0xFF ? Kind::Glyph : Kind::Box;
}

// A piece of one line: Latin-1 text, or one box, at an offset from the left
// of the content area.
struct Piece {
    double x;
    bool box;
    std::string latin1;
};

struct Line {
    std::vector<Piece> pieces;
};

// Lays the text out line by line and stops after the first line that
// reaches past `height`.
class Layout {
  public:
    Layout(HPDF_Font font, double width, double height) : _font(font), _width(width) {
        // Line i covers [i, i + 1) line heights from the top.
        while (_maxLines * lineHeight <= height)
            ++_maxLines;
        _spaceWidth = glyphWidth(U' ');
    }

    std::vector<Line> run(const QString& text) {
        _lines.emplace_back();
        std::vector<char32_t> word;
        for (char32_t c : text.toStdU32String()) {
            if (c == U'\n' || kindOf(c) == Kind::Space) {
                placeWord(word);
                word.clear();
                if (c == U'\n')
                    newLine();
                else if (!_full)
                    put(U' ', _spaceWidth);
            } else {
                word.push_back(c);
            }
            if (_full)
                break;
        }
        if (!_full)
            placeWord(word);
        if (_lines.size() > _maxLines)
            _lines.resize(_maxLines);
        return std::move(_lines);
    }

  private:
    double glyphWidth(char32_t c) const {
        return HPDF_Font_GetUnicodeWidth(_font, HPDF_UNICODE(c)) * fontSize / 1000.0;
    }
    double widthOf(char32_t c) const {
        switch (kindOf(c)) {
        case Kind::Glyph:
            return glyphWidth(c);
        case Kind::Box:
            return boxWidth;
        default:
            return 0;
        }
    }

    void newLine() {
        if (_lines.size() >= _maxLines)
            _full = true;
        else
            _lines.emplace_back();
        _pen = 0;
        _joinable = false;
    }

    void placeWord(const std::vector<char32_t>& word) {
        if (word.empty() || _full)
            return;
        double width = 0;
        for (char32_t c : word)
            width += widthOf(c);
        if (_pen > 0 && _pen + width > _width)
            newLine();
        // Too wide for any line: break it where the line is full, with at
        // least one character on each line.
        for (char32_t c : word) {
            if (_full)
                return;
            const double w = widthOf(c);
            if (_pen > 0 && _pen + w > _width)
                newLine();
            if (_full)
                return;
            put(c, w);
        }
    }

    void put(char32_t c, double width) {
        auto& pieces = _lines.back().pieces;
        const Kind kind = kindOf(c);
        if (kind == Kind::Box) {
            pieces.push_back({_pen, true, {}});
            _joinable = false;
        } else if (kind == Kind::Glyph || kind == Kind::Space) {
            // Glyphs that follow each other share one text piece; white space
            // is written as the space glyph, so that the page's text keeps it.
            if (!_joinable)
                pieces.push_back({_pen, false, {}});
            pieces.back().latin1.push_back(char(c));
            _joinable = true;
        }
        _pen += width;
    }

    HPDF_Font _font;
    double _width;
    double _spaceWidth = 0;
    std::size_t _maxLines = 0;
    std::vector<Line> _lines;
    double _pen = 0;
    bool _joinable = false;
    bool _full = false;
};

struct DocFree {
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

void check(HPDF_Doc doc, HPDF_STATUS status) {
    if (status == HPDF_OK)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "PDF writer error 0x%04X (detail %u)",
                  unsigned(HPDF_GetError(doc)), unsigned(HPDF_GetErrorDetail(doc)));
    HPDF_ResetError(doc);
    throw PdfWriterError(text);
}

} // namespace

QByteArray textPagePdf(const QString& text) {
    // Errors are read from the return codes; the handler only keeps libharu
    // from printing or aborting.
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> owner(
        HPDF_New([](HPDF_STATUS, HPDF_STATUS, void*) {}, nullptr));
    HPDF_Doc doc = owner.get();
    if (!doc)
        throw PdfWriterError("PDF writer error: cannot create a document");

    const PageFormat format = PageFormat::a4();
    HPDF_Page page = HPDF_AddPage(doc);
    if (!page)
        check(doc, HPDF_GetError(doc));
    check(doc, HPDF_Page_SetWidth(page, HPDF_REAL(format.width)));
    check(doc, HPDF_Page_SetHeight(page, HPDF_REAL(format.height)));

    // WinAnsi matches Latin-1 for every character that has a glyph.
    HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    if (!font)
        check(doc, HPDF_GetError(doc));

    const double left = format.marginLeft;
    const double top = format.height - format.marginTop;
    const double contentWidth = format.width - format.marginLeft - format.marginRight;
    const double contentHeight = format.height - format.marginTop - format.marginBottom;
    const std::vector<Line> lines = Layout(font, contentWidth, contentHeight).run(text);

    // The glyphs sit centred in their line box, between ascent and descent.
    const double ascent = HPDF_Font_GetAscent(font) * fontSize / 1000.0;
    const double descent = HPDF_Font_GetDescent(font) * fontSize / 1000.0;
    const double firstBaseline = top - (lineHeight - (ascent - descent)) / 2 - ascent;

    check(doc, HPDF_Page_SetRGBFill(page, 0, 0, 0));
    check(doc, HPDF_Page_SetRGBStroke(page, 0, 0, 0));
    check(doc, HPDF_Page_BeginText(page));
    check(doc, HPDF_Page_SetFontAndSize(page, font, HPDF_REAL(fontSize)));
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const auto& piece : lines[i].pieces)
            if (!piece.box)
                check(doc, HPDF_Page_TextOut(page, HPDF_REAL(left + piece.x),
                                             HPDF_REAL(firstBaseline - double(i) * lineHeight),
                                             piece.latin1.c_str()));
    check(doc, HPDF_Page_EndText(page));

    check(doc, HPDF_Page_SetLineWidth(page, 1));
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (const auto& piece : lines[i].pieces) {
            if (!piece.box)
                continue;
            const auto x = HPDF_REAL(left + piece.x);
            const auto y = HPDF_REAL(firstBaseline - double(i) * lineHeight + descent);
            check(doc, HPDF_Page_Rectangle(page, x, y, boxWidth, boxHeight));
            check(doc, HPDF_Page_MoveTo(page, x, y));
            check(doc, HPDF_Page_LineTo(page, x + boxWidth, y + boxHeight));
            check(doc, HPDF_Page_MoveTo(page, x, y + boxHeight));
            check(doc, HPDF_Page_LineTo(page, x + boxWidth, y));
            check(doc, HPDF_Page_Stroke(page));
        }

    check(doc, HPDF_SaveToStream(doc));
    QByteArray bytes(qsizetype(HPDF_GetStreamSize(doc)), Qt::Uninitialized);
    HPDF_UINT32 size = HPDF_UINT32(bytes.size());
    const HPDF_STATUS read =
        HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // Reading the stream to its end reports the end as well.
    check(doc, read == HPDF_STREAM_EOF ? HPDF_OK : read);
    bytes.truncate(qsizetype(size));
    return bytes;
}

} // namespace portico::platform
