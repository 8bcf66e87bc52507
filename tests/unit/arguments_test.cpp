/*
 * Checks that Arguments reads each position strictly as its declared JSON type. A wrong type or a
 * missing position throws ArgumentError, and accepted values come back unaltered.
 */
#include "bridge/arguments.h"

#include <gtest/gtest.h>

using namespace portico;
using json = nlohmann::ordered_json;

enum class Kind { String, Integer, Boolean, StringOrNull };

struct ArgumentCase {
    const char* arguments; // JSON text of the argument array
    Kind kind;
    bool accepted;
};

class ArgumentTypes : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTypes, AcceptOnlyTheDeclaredJsonType) {
    const auto& c = GetParam();
    const json array = json::parse(c.arguments);
    const Arguments args("cmd", array);
    // Calls one accessor at index 0 and discards the value, because only whether it throws matters
    // here.
    auto read = [&] {
        switch (c.kind) {
        case Kind::String: args.string(0); break;
        case Kind::Integer: args.integer(0); break;
        case Kind::Boolean: args.boolean(0); break;
        case Kind::StringOrNull: args.stringOrNull(0); break;
        }
    };
    if (c.accepted)
        EXPECT_NO_THROW(read()) << c.arguments;
    else
        EXPECT_THROW(read(), ArgumentError) << c.arguments;
}

// Null is not a string, and an empty array fails every kind. Integers accept the whole signed
// 64-bit range but refuse 9223372036854775808, one above the maximum. They also refuse any number
// written with a fraction or exponent, even 5.0, and the string "5". Booleans take only true and
// false, not 0 or "true".
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentTypes,
    testing::Values(ArgumentCase{R"(["a"])", Kind::String, true},
                    ArgumentCase{R"([""])", Kind::String, true},
                    ArgumentCase{R"([null])", Kind::String, false},
                    ArgumentCase{R"([1])", Kind::String, false},
                    ArgumentCase{R"([])", Kind::String, false},
                    ArgumentCase{R"([5])", Kind::Integer, true},
                    ArgumentCase{R"([-9223372036854775808])", Kind::Integer, true},
                    ArgumentCase{R"([9223372036854775807])", Kind::Integer, true},
                    ArgumentCase{R"([9223372036854775808])", Kind::Integer, false},
                    ArgumentCase{R"([5.0])", Kind::Integer, false},
                    ArgumentCase{R"([5e0])", Kind::Integer, false},
                    ArgumentCase{R"(["5"])", Kind::Integer, false},
                    ArgumentCase{R"([null])", Kind::Integer, false},
                    ArgumentCase{R"([true])", Kind::Boolean, true},
                    ArgumentCase{R"([false])", Kind::Boolean, true},
                    ArgumentCase{R"(["true"])", Kind::Boolean, false},
                    ArgumentCase{R"([null])", Kind::Boolean, false},
                    ArgumentCase{R"([0])", Kind::Boolean, false},
                    ArgumentCase{R"([null])", Kind::StringOrNull, true},
                    ArgumentCase{R"(["x"])", Kind::StringOrNull, true},
                    ArgumentCase{R"([])", Kind::StringOrNull, false},
                    ArgumentCase{R"([false])", Kind::StringOrNull, false}));

TEST(Arguments, ValuesArriveUnchanged) {
    // The escaped é and surrogate pair must arrive as the same characters. An unread fifth element
    // makes neither construction nor the reads fail.
    const json array = json::parse(R"(["h\u00e9 \ud83d\ude00", -42, true, null, "extra"])");
    const Arguments args("cmd", array);
    EXPECT_EQ(args.string(0), QString::fromUtf8("h\xc3\xa9 \xf0\x9f\x98\x80"));
    EXPECT_EQ(args.integer(1), -42);
    EXPECT_TRUE(args.boolean(2));
    EXPECT_FALSE(args.stringOrNull(3).has_value());
}
