// The search folding's Unicode tables against the toolkit's own Unicode data, which decides
// what the search box shows as the same character.
#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <QVector>

#include "core/text/search_folding.h"

namespace {

QVector<uint> nfkc(const std::u32string& codes) {
    return QString::fromUcs4(codes.data(), static_cast<int>(codes.size()))
        .normalized(QString::NormalizationForm_KC)
        .toUcs4();
}

// Every character of a wide or narrow form whose NFKC form is that one character folds to it;
// every other character stays itself (half-width hangul and the full-width macron, which NFKC
// takes further, among them).
TEST(SearchFoldingUnicode, WidthMappingsAreTheToolkitsWideAndNarrowForms) {
    int mapped = 0;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        const QChar::Decomposition tag = QChar::decompositionTag(code);
        char32_t expected = code;
        if (tag == QChar::Wide || tag == QChar::Narrow) {
            const QVector<uint> normalized = nfkc(std::u32string(1, code));
            const QVector<uint> mapping = QChar::decomposition(code).toUcs4();
            if (normalized.size() == 1 && normalized == mapping) {
                expected = normalized[0];
                ++mapped;
            }
        }
        ASSERT_EQ(width_folded(code), expected) << "U+" << std::hex << code;
    }
    EXPECT_GT(mapped, 170) << "the toolkit knows few width forms";
}

TEST(SearchFoldingUnicode, SoundMarksJoinKatakanaAsTheToolkitComposesThem) {
    for (char32_t base = 0x30A0; base <= 0x30FF; ++base) {
        for (const char32_t mark : {U'\u3099', U'\u309a'}) {
            const QVector<uint> normalized = nfkc({base, mark});
            const char32_t expected = normalized.size() == 1 ? normalized[0] : 0;
            EXPECT_EQ(composed_katakana(base, mark), expected)
                << "U+" << std::hex << base << " U+" << mark;
        }
    }
}

// What the register prints, folded as the toolkit normalises it: every half-width katakana,
// alone and with each half-width sound mark after it.
TEST(SearchFoldingUnicode, HalfWidthKatakanaFoldAsTheToolkitNormalisesThem) {
    for (char32_t base = 0xFF66; base <= 0xFF9D; ++base) {
        for (const std::u32string& text : {std::u32string{base}, std::u32string{base, U'\uff9e'},
                                           std::u32string{base, U'\uff9f'}}) {
            const QString qt_text = QString::fromUcs4(text.data(), static_cast<int>(text.size()));
            EXPECT_EQ(search_folded(qt_text.toStdString()),
                      qt_text.normalized(QString::NormalizationForm_KC).toStdString())
                << qt_text.toStdString();
        }
    }
}

}  // namespace
