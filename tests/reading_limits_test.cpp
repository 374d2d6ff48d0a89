// Reading text from strangers: the parsed tree stays a small multiple of the
// text, and what is refused is said in one short sentence with its place.
#include <gtest/gtest.h>

#include <string>

#include "model/json_text.h"

using tw::model::parseJson;

TEST(ReadingLimits, NumbersTooLargeAreNamedByPlaceNotEchoed) {
    struct Case {
        std::string text;
        std::string message;
    };
    for (const Case& c : {
             Case{"{\"a\": 1,\n \"b\": 1e400}",
                  "The text is not valid JSON: a number is too large at line 2, column 7."},
             Case{"[-" + std::string(100000, '9') + "]",
                  "The text is not valid JSON: a number is too large at line 1, column 2."},
         }) {
        const auto r = parseJson(c.text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.message);
    }
}

TEST(ReadingLimits, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
    struct Case {
        const char* text;
        const char* value;
    };
    for (const Case& c : {
             Case{R"(["\udc00"])", "\xEF\xBF\xBD"},
             Case{R"(["a\ud800b"])",
                  "a\xEF\xBF\xBD"
                  "b"},
             Case{R"(["\ud800\ud800\udc00"])", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
             Case{R"(["\ud83d\ude00", "\\udc00"])",
                  "\xF0\x9F\x98\x80"},  // a pair, and an escaped backslash
         }) {
        const auto r = parseJson(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r->at(0).get<std::string>(), c.value) << c.text;
    }
    EXPECT_EQ(parseJson(R"(["\ud83d\ude00", "\\udc00"])")->at(1).get<std::string>(), "\\udc00");
    // A surrogate that is not an escape's: still a parse error, at its place.
    EXPECT_FALSE(parseJson(R"(["\udc0"])").ok());
}

TEST(ReadingLimits, ATextOfTooManyValuesIsRefusedBeforeParsing) {
    std::string many = "[";
    for (int i = 0; i < 6'000'001; ++i) many += "{},";
    many += "{}]";
    const auto r = parseJson(many);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The text is not a document: it holds more than 6 million values.");
    // Commas inside strings are not values.
    EXPECT_TRUE(parseJson("[\"" + std::string(7'000'000, ',') + "\"]").ok());
}
