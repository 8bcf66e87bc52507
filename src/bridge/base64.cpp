/*
 * Encodes bytes as padded standard Base64 and decodes them back from UTF-16 or UTF-8 text.
 * Decoding looks every character up in a 256-entry table built at compile time. In it the standard
 * alphabet maps to its values, '-' and '_' map like '+' and '/', '=' is marked as padding, and
 * every other character is invalid. An invalid or misplaced character throws Base64Error with its
 * index.
 */
#include "bridge/base64.h"

#include <array>

namespace portico {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Neither sentinel fits in six bits, so neither can be confused with a real sextet value.
constexpr std::uint8_t invalid = 0xFF;
constexpr std::uint8_t padding = 0xFE;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    table['-'] = 62;
    table['_'] = 63;
    table['='] = padding;
    return table;
}
constexpr auto decodeTable = makeDecodeTable();

[[noreturn]] void fail(const std::string& why, std::size_t at) {
    throw Base64Error("Invalid Base64 text: " + why + " (at character " + std::to_string(at) + ")");
}

// Works on any sequence of code units so that both UTF-16 and UTF-8 input
// decode without a conversion copy first.
template <typename Unit> QByteArray decode(const Unit* text, std::size_t length) {
    // Example: "abc" fails at once with length 3, while the empty text returns empty bytes.
    if (length % 4 != 0)
        fail("length must be a multiple of four", length);
    QByteArray bytes;
    if (length == 0)
        return bytes;
    std::size_t pad = 0;
    if (text[length - 1] == Unit('='))
        pad = text[length - 2] == Unit('=') ? 2 : 1;
    // The output has three bytes per quad, less the padding: "QUI=" gives 4/4*3-1 = 2 bytes.
    bytes.resize(qsizetype(length / 4 * 3 - pad));
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());

    auto sextet = [&](std::size_t i) -> std::uint32_t {
        const auto unit = static_cast<std::uint32_t>(text[i]);
        // Units above 255, which UTF-16 input can hold, are invalid without a table lookup.
        const std::uint8_t value = unit < 256 ? decodeTable[unit] : invalid;
        if (value == invalid)
            fail("invalid character", i);
        if (value == padding)
            fail("padding before the end", i);
        return value;
    };

    // Padding is accepted only in the last quad; in every quad before it, sextet rejects '='.
    const std::size_t fullQuads = (length / 4) - (pad ? 1 : 0);
    for (std::size_t q = 0; q < fullQuads; ++q) {
        const std::size_t i = q * 4;
        const std::uint32_t v =
            sextet(i) << 18 | sextet(i + 1) << 12 | sextet(i + 2) << 6 | sextet(i + 3);
        *out++ = std::uint8_t(v >> 16);
        *out++ = std::uint8_t(v >> 8);
        *out++ = std::uint8_t(v);
    }
    // Only the sextets that carry data are read: two for '==' (one byte) and three for '=' (two
    // bytes).
    if (pad) {
        const std::size_t i = length - 4;
        std::uint32_t v = sextet(i) << 18 | sextet(i + 1) << 12;
        if (pad == 1)
            v |= sextet(i + 2) << 6;
        *out++ = std::uint8_t(v >> 16);
        if (pad == 1)
            *out++ = std::uint8_t(v >> 8);
    }
    return bytes;
}

} // namespace

std::string encodeBase64(QByteArrayView bytes) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = std::size_t(bytes.size());
    // The output holds four characters per started group of three bytes and is prefilled with '=',
    // so the tail needs no explicit padding. Four bytes give (4+2)/3*4 = 8 characters, of which
    // the last two stay '='.
    std::string text((size + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v =
            std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    // The one or two leftover bytes are zero-extended to 24 bits; one byte writes two characters
    // and two bytes write three.
    if (const std::size_t rest = size - i) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(in[i + 1]) << 8;
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(v >> 6) & 63];
    }
    return text;
}

QByteArray decodeBase64(QStringView text) {
    return decode(text.utf16(), std::size_t(text.size()));
}

QByteArray decodeBase64(std::string_view text) {
    // Reading the bytes as unsigned char keeps each one in 0 to 255 for the table lookup.
    return decode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace portico
