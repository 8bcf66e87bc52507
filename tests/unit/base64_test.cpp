/*
 * Tests decodeBase64 on both std::string_view and QString input, and checks encodeBase64 against
 * Qt's own toBase64. It covers the standard vectors, strict refusal of bad length, padding or
 * characters, and round trips of every byte value and of a large payload.
 */
#include "bridge/base64.h"

#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

using namespace portico;

struct Base64Case {
    std::string text;
    std::string bytes;
};

class Base64Valid : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Valid, DecodesAndEncodesBack) {
    const auto& c = GetParam();
    const QByteArray decoded = decodeBase64(std::string_view(c.text));
    EXPECT_EQ(decoded.toStdString(), c.bytes);
    EXPECT_EQ(decodeBase64(QString::fromStdString(c.text)).toStdString(), c.bytes);
}

// "-_-_" and "+/+/" decode to the same three bytes, so the URL-safe and the standard letters are
// both accepted.
INSTANTIATE_TEST_SUITE_P(Rfc4648Vectors, Base64Valid,
                         testing::Values(Base64Case{"", ""}, Base64Case{"Zg==", "f"},
                                         Base64Case{"Zm8=", "fo"}, Base64Case{"Zm9v", "foo"},
                                         Base64Case{"Zm9vYg==", "foob"},
                                         Base64Case{"Zm9vYmE=", "fooba"},
                                         Base64Case{"Zm9vYmFy", "foobar"},
                                         // URL-safe letters read as + and /
                                         Base64Case{"-_-_", "\xfb\xff\xbf"},
                                         Base64Case{"+/+/", "\xfb\xff\xbf"}));

class Base64Invalid : public testing::TestWithParam<std::string> {};

TEST_P(Base64Invalid, IsRefusedWithAReadableError) {
    try {
        decodeBase64(std::string_view(GetParam()));
        FAIL() << "accepted " << GetParam();
    } catch (const Base64Error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid Base64"), std::string::npos);
    }
    EXPECT_THROW(decodeBase64(QString::fromStdString(GetParam())), Base64Error);
}

// Input must be a multiple of four characters, with padding only at the very end and at most two
// '='. Blanks, newlines and bytes outside the alphabet are refused.
INSTANTIATE_TEST_SUITE_P(StrictLengthAndPadding, Base64Invalid,
                         testing::Values("Zg", "Zm8", "Zg=", "Z", "Zg===", "=Zg=", "Zm=v",
                                         "Zm9v====", "Zm9 v", "Zm9v\n", "Zm9\xc3\xa9",
                                         "ab=c"));

TEST(Base64, NonLatinUtf16UnitIsRefused) {
    // A UTF-16 unit above Latin-1 is refused rather than narrowed to one byte.
    EXPECT_THROW(decodeBase64(QStringView(u"Zm9\u0100")), Base64Error);
}

TEST(Base64, RoundTripsEveryByteAndEveryTailLength) {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    // Adding 0, 1 and 2 bytes gives lengths 256, 257 and 258, which leave remainders 1, 2 and 0
    // modulo 3. So the no-padding case and both padding cases are covered.
    for (int tail = 0; tail < 3; ++tail) {
        const QByteArray sample = bytes + QByteArray(tail, 'x');
        const std::string text = encodeBase64(sample);
        EXPECT_EQ(text, sample.toBase64().toStdString());
        EXPECT_EQ(decodeBase64(std::string_view(text)), sample);
    }
}

TEST(Base64, LargeRandomPayloadRoundTrips) {
    // 3 MiB is a multiple of 3, so the extra byte forces "==" padding at the end. Seed 42 makes
    // the payload the same on every run.
    QByteArray bytes(3 * 1024 * 1024 + 1, Qt::Uninitialized);
    QRandomGenerator rng(42);
    for (auto& b : bytes)
        b = char(rng.generate());
    const std::string text = encodeBase64(bytes);
    EXPECT_EQ(text, bytes.toBase64().toStdString());
    EXPECT_EQ(decodeBase64(std::string_view(text)), bytes);
}
