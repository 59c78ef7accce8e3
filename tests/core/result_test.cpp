#include "core/result.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

namespace riduridiz {
namespace {

// A step that yields a value or says why not.
Result<int, std::string> parse_digit(std::string_view text) {
    if (text.size() != 1) return Failure(std::string("not one character"));
    if (text[0] < '0' || text[0] > '9') return Failure("not a digit: " + std::string(text));
    return text[0] - '0';
}

// A step that yields nothing but may fail.
Result<void, std::string> require_even(int n) {
    if (n % 2 != 0) return Failure(std::to_string(n) + " is odd");
    return {};
}

// Steps chained by hand, the error passed on unchanged.
Result<void, std::string> even_digit(std::string_view text) {
    const auto digit = parse_digit(text);
    if (!digit) return Failure(digit.error());
    return require_even(*digit);
}

struct Case {
    std::string_view text;
    bool digit;          // parse_digit has a value
    int value;           // ... which is this
    std::string error;   // else this error
    std::string even_error;  // even_digit's error; empty: success
};

TEST(Result, ValueOrErrorByCase) {
    const Case cases[] = {
        {"0", true, 0, "", ""},
        {"7", true, 7, "", "7 is odd"},
        {"8", true, 8, "", ""},
        {"", false, 0, "not one character", "not one character"},
        {"12", false, 0, "not one character", "not one character"},
        {"x", false, 0, "not a digit: x", "not a digit: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_digit(c.text);
        EXPECT_EQ(r.has_value(), c.digit);
        EXPECT_EQ(static_cast<bool>(r), c.digit);
        if (c.digit) {
            EXPECT_EQ(r.value(), c.value);
            EXPECT_EQ(*r, c.value);
            EXPECT_EQ(r.error_or("none"), "none");
            EXPECT_EQ(r, (Result<int, std::string>(c.value)));
        } else {
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(r.value_or(-1), -1);
            EXPECT_EQ(r, Failure(c.error));
            EXPECT_THROW((void)r.value(), std::bad_variant_access);
        }

        const auto even = even_digit(c.text);
        EXPECT_EQ(even.has_value(), c.even_error.empty());
        if (c.even_error.empty()) {
            EXPECT_NO_THROW(even.value());
            EXPECT_EQ(even, (Result<void, std::string>()));
        } else {
            EXPECT_EQ(even.error(), c.even_error);
            EXPECT_EQ(even, Failure(c.even_error));
            EXPECT_THROW(even.value(), std::bad_variant_access);
        }
    }
}

// When value and error have the same type, the side is what was built.
TEST(Result, SameTypeOnBothSidesKeepsItsSide) {
    const Result<std::string, std::string> value = std::string("text");
    const Result<std::string, std::string> error = Failure(std::string("text"));
    ASSERT_TRUE(value.has_value());
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(*value, "text");
    EXPECT_EQ(error.error(), "text");
    EXPECT_NE(value, error);
}

// Move-only values and errors go in and come out without copies.
TEST(Result, MoveOnlyValuesAndErrors) {
    struct Widget {
        int size = 3;
    };
    Result<std::unique_ptr<Widget>, std::unique_ptr<int>> made = std::make_unique<Widget>();
    ASSERT_TRUE(made);
    EXPECT_EQ((*made)->size, 3);
    std::unique_ptr<Widget> taken = std::move(made).value();
    EXPECT_EQ(taken->size, 3);

    Result<std::unique_ptr<Widget>, std::unique_ptr<int>> failed = Failure(std::make_unique<int>(5));
    ASSERT_FALSE(failed);
    std::unique_ptr<int> why = std::move(failed).error();
    EXPECT_EQ(*why, 5);

    Result<void, std::unique_ptr<int>> nothing = Failure(std::make_unique<int>(6));
    EXPECT_EQ(*std::move(nothing).error(), 6);
}

TEST(Result, ArrowReachesTheValue) {
    struct Pair {
        int first = 1;
        int second = 2;
    };
    Result<Pair, std::string> r = Pair{};
    r->second = 5;
    EXPECT_EQ(r->first, 1);
    EXPECT_EQ(r.value().second, 5);
}

// A Failure of a type the error converts from, as std::unexpected allows.
TEST(Result, FailureConvertsToTheErrorType) {
    struct Fault {
        std::string text;
        Fault(const char* t) : text(t) {}
    };
    const Result<int, Fault> r = Failure("bad");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "bad");
    const Result<void, Fault> v = Failure("worse");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text, "worse");
}

}  // namespace
}  // namespace riduridiz
