// The text page, read back with poppler's tools: what a printer would show.
#include "platform/pdf_text_page.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace portico {
namespace {

// Page geometry the layout is checked against, in points, with y counted down from the top as
// pdftotext reports it; contentRight comes to 538.58 and contentBottom to 785.20.
constexpr double margin = 56.69291338582677;
constexpr double pageHeight = 841.8897637795275;
constexpr double contentRight = 595.275590551181 - margin;
constexpr double contentBottom = pageHeight - margin; // from the top
// Horizontal advance expected for each white-space character; in "a   b" the b starts 6.672 + 3 ×
// 3.336 = 16.68 to the right of the a.
constexpr double spaceWidth = 12 * 0.278;

struct Word {
    double xMin, yMin, xMax, yMax; // from the top-left, as pdftotext gives them
    QString text;
};

// One produced page and what poppler makes of it.
class Page {
  public:
    // Writes the generated bytes to page.pdf in a fresh temporary folder. The QFile closes when
    // the constructor ends, so the data is on disk before any tool reads it.
    explicit Page(const QString& text) : bytes(platform::textPagePdf(text)) {
        QFile file(_dir.filePath("page.pdf"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Runs a poppler tool on the written page and returns its standard output. A failure is
    // recorded if the tool runs past 30 seconds or exits non-zero. The page path is appended last,
    // and pdftotext also gets "-" so it prints to standard output instead of writing a file.
    QString run(const QString& tool, QStringList arguments) const {
        QProcess process;
        arguments << _dir.filePath("page.pdf");
        if (tool == "pdftotext")
            arguments << "-";
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Parses the -bbox output into words in the order pdftotext lists them. Only &amp; is turned
    // back into &; no other entity is decoded.
    std::vector<Word> words() const {
        static const QRegularExpression word(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
        std::vector<Word> all;
        auto it = word.globalMatch(run("pdftotext", {"-bbox"}));
        while (it.hasNext()) {
            const auto m = it.next();
            all.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(),
                           m.captured(3).toDouble(), m.captured(4).toDouble(),
                           m.captured(5).replace("&amp;", "&")});
        }
        return all;
    }

    // Crossed boxes: a 6 x 12 rectangle stroked with both diagonals.
    int boxes() const {
        // The backreferences tie both diagonals to the rectangle's corner: one starts at the
        // corner, and the other starts at its x and ends at its y. The scan reads the raw file
        // bytes, so only operators written out in plain text can match.
        static const QRegularExpression box(
            R"re(([\d.]+) ([\d.]+) 6 12 re\n\1 \2 m\n[\d.]+ [\d.]+ l\n\1 [\d.]+ m\n[\d.]+ \2 l\nS)re");
        int count = 0;
        for (auto it = box.globalMatch(QString::fromLatin1(bytes)); it.hasNext(); it.next())
            ++count;
        return count;
    }

    QByteArray bytes;

  private:
    QTemporaryDir _dir;
};

// Hello is expected at the left margin, with its box inside the first 14.4 points below the top
// margin.
TEST(TextPage, IsOneA4PageInHelveticaNotEmbedded) {
    const Page page("Hello");
    const QString info = page.run("pdfinfo", {});
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+1\n)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page size:\s+595.276 x 841.89 pts \(A4\))")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page rot:\s+0\n)")));

    const QString fonts = page.run("pdffonts", {});
    // name, type, encoding, emb sub uni
    EXPECT_TRUE(fonts.contains(QRegularExpression(R"(\nHelvetica\s+Type 1\s+WinAnsi\s+no\s)")))
        << fonts.toStdString();

    // Black, from the top-left corner of the content area.
    EXPECT_TRUE(page.bytes.contains("0 0 0 rg"));
    const auto words = page.words();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Hello");
    EXPECT_NEAR(words[0].xMin, margin, 0.01);
    EXPECT_GE(words[0].yMin, margin);
    EXPECT_LT(words[0].yMax, margin + 14.4);
}

// Empty input still yields a valid one-page document, just with no words on it.
TEST(TextPage, EmptyTextIsOneBlankPage) {
    const Page page("");
    EXPECT_TRUE(page.run("pdfinfo", {}).contains(QRegularExpression(R"(Pages:\s+1\n)")));
    EXPECT_TRUE(page.words().empty());
}

// Latin-1 is drawn as text; everything else (but Unicode spaces) is a box.
struct GlyphCase {
    // label names the case, words are what pdftotext should read in order, and boxes is how many
    // crossed boxes the raw bytes should hold.
    const char* label;
    const char* text;
    QStringList words;
    int boxes;
};
void PrintTo(const GlyphCase& c, std::ostream* out) {
    *out << c.label;
}

class TextPageGlyphs : public testing::TestWithParam<GlyphCase> {};

TEST_P(TextPageGlyphs, DrawsTextOrBoxes) {
    const auto& c = GetParam();
    const Page page(QString::fromUtf8(c.text));
    QStringList words;
    for (const auto& word : page.words())
        words << word.text;
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(page.boxes(), c.boxes);
}

// Ж sits between A and B with no space, yet A and B come back as separate words because the box is
// not text; 中 and 文 add two more boxes, three in all. The emoji is a single code point, so it gets
// one box.
INSTANTIATE_TEST_SUITE_P(
    TextPage, TextPageGlyphs,
    testing::Values(
        GlyphCase{"AccentedLatin", "café Grüße ½ ÿ", {"café", "Grüße", "½", "ÿ"}, 0},
        GlyphCase{"CyrillicLetterIsABox", "Ж", {}, 1},
        GlyphCase{"BoxesAmidText", "AЖB 中文", {"A", "B"}, 3},
        GlyphCase{"EmojiIsOneBox", "x😀", {"x"}, 1},
        GlyphCase{"UnicodeSpacesAreSpaces", "a\u2003b\u3000c\u202Fd", {"a", "b", "c", "d"}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Each case gives how many white-space characters separate a and b; a tab and an em space each
// count as one.
TEST(TextPage, EachWhiteSpaceCharacterTakesOneSpace) {
    for (const auto& [text, count] : std::vector<std::pair<const char*, int>>{
             {"a b", 1}, {"a   b", 3}, {"a\tb", 1}, {"a \u2003 b", 3}}) {
        const auto words = Page(QString::fromUtf8(text)).words();
        ASSERT_EQ(words.size(), 2u) << text;
        const double advanceOfA = 12 * 0.556;
        EXPECT_NEAR(words[1].xMin - words[0].xMin, advanceOfA + count * spaceWidth, 0.01) << text;
    }
}

// The empty line between b and c still takes up a line, so c lands two line heights (28.8) below
// b. Every line starts at the left margin.
TEST(TextPage, LineFeedsEndLines) {
    const auto words = Page("a\nb\n\nc").words();
    ASSERT_EQ(words.size(), 3u);
    EXPECT_NEAR(words[1].yMin - words[0].yMin, 14.4, 0.01);
    EXPECT_NEAR(words[2].yMin - words[1].yMin, 2 * 14.4, 0.01);
    for (const auto& word : words)
        EXPECT_NEAR(word.xMin, margin, 0.01);
}

// All 300 words must come back in order, none may pass the right edge, and each line break must be
// forced: the moved word, plus a space, would not have fit after the previous word.
TEST(TextPage, WordsWrapWithinTheContentWidth) {
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("word%1").arg(i);
    const auto words = Page(many.join(' ')).words();
    ASSERT_EQ(words.size(), 300u);
    int lines = 1;
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, many[qsizetype(i)]);
        EXPECT_LE(words[i].xMax, contentRight + 0.01);
        if (i > 0 && words[i].yMin > words[i - 1].yMin) {
            ++lines;
            EXPECT_NEAR(words[i].xMin, margin, 0.01);
            // It went down because it would not fit behind the previous word.
            EXPECT_GT(words[i - 1].xMax + spaceWidth + (words[i].xMax - words[i].xMin),
                      contentRight);
        }
    }
    EXPECT_GT(lines, 5);
}

// 500 W's cannot fit on one line, so the word is cut into pieces. Each piece starts its own line,
// the first one too rather than following x. Every piece but the last is too full for one more W,
// whose advance is 11.328. Joined, the pieces give back the word unchanged.
TEST(TextPage, OverlongWordIsBrokenIntoPiecesThatFit) {
    const QString word(500, QLatin1Char('W'));
    const auto words = Page("x " + word).words();
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(words[0].text, "x");
    QString joined;
    for (std::size_t i = 1; i < words.size(); ++i) {
        joined += words[i].text;
        EXPECT_NEAR(words[i].xMin, margin, 0.01); // each piece starts a line
        EXPECT_LE(words[i].xMax, contentRight + 0.01);
        if (i + 1 < words.size()) {
            EXPECT_GT(words[i].xMax + 12 * 0.944, contentRight); // and fills it
        }
    }
    EXPECT_EQ(joined.size(), 500);
    EXPECT_EQ(joined, word);
}

// Lines go down to the first one that reaches past the bottom of the content
// area; that one is still drawn, the rest is dropped, and there is one page.
TEST(TextPage, OverflowStopsAfterTheLineThatCrossesTheBottom) {
    QStringList lines;
    for (int i = 1; i <= 1000; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const Page page(lines.join('\n'));
    EXPECT_TRUE(page.run("pdfinfo", {}).contains(QRegularExpression(R"(Pages:\s+1\n)")));

    const auto words = page.words();
    // Each "line N" reads as two words, so an odd count would mean a line was cut in the middle.
    ASSERT_EQ(words.size() % 2, 0u);
    const std::size_t drawn = words.size() / 2;
    for (std::size_t i = 0; i < drawn; ++i)
        EXPECT_EQ(words[2 * i + 1].text, QString::number(i + 1));
    // With 51 lines drawn, the last ends at 56.69 + 51 × 14.4 = 791.09, past 785.20, while the
    // fiftieth ends at 776.69, still inside.
    const double lastLineBottom = margin + double(drawn) * 14.4;
    const double previousLineBottom = lastLineBottom - 14.4;
    EXPECT_GT(lastLineBottom, contentBottom);
    EXPECT_LE(previousLineBottom, contentBottom);
    EXPECT_EQ(drawn, 51u);
}

} // namespace
} // namespace portico
