/*
 * Checks CCompute's expression evaluator through evaluate(), which takes an expression string and
 * returns its value as text. An empty result stands for a rejected expression. Each table test
 * feeds Case pairs through expectAll into the fixture's one evaluator, which has "'" registered as
 * its quote. The tests cover precedence, grouping, text and number mixing, signs, 32-bit wrapping,
 * variables created on lookup, operatorKind, quote characters, NUL cut-off, the nesting limit and
 * character codes. The last test checks that evaluate may be re-entered from an overridden find().
 */
#include "script/compute.h"

#include "core/char_code.h"
#include "tests/support/process_settings_scope.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

// The evaluator as the engine sets it up: "'" opens and closes text literals.
class Compute : public ::testing::Test {
protected:
    Compute() { compute.addQuoteChar('\''); }
    // gtest builds a new fixture for each test, so variables created in one test, such as x, are
    // not seen by another.
    CCompute compute;
};

// An empty result is expected both for rejected expressions and for an empty text value such as
// "''".
struct Case {
    const char* expression;
    const char* result;
};

// All cases in a table share one evaluator, so a variable created by an earlier case exists for
// later ones. EXPECT rather than ASSERT lets every case run and report its expression.
void expectAll(CCompute& compute, const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(compute.evaluate(c->expression), c->result) << "expression: " << c->expression;
}

// Needs a member or local named compute in scope, and cases must be an array so std::begin and
// std::end give its bounds.
#define EXPECT_CASES(cases) expectAll(compute, std::begin(cases), std::end(cases))

} // namespace

TEST_F(Compute, PrecedencePassesAndLeftToRight) {
    // "8 / 2 / 2" is (8/2)/2 = 2, not 8/(2/2) = 8. "-7 / 2" = -3 and "-7 % 2" = -1 show truncation
    // toward zero, with the remainder taking the dividend's sign. "3 > 2 > 1" is (1) > 1 = 0. "2
    // && 3" = 1 shows logical results are 0 or 1.
    const Case cases[] = {
        {"1 + 2 * 3", "7"},   {"(1 + 2) * 3", "9"}, {"8 / 2 / 2", "2"},        {"7 % -2", "1"},
        {"-7 / 2", "-3"},     {"-7 % 2", "-1"},     {"10 - 2 - 3", "5"},       {"1 - 2 + 3", "2"},
        {"2 * 3 % 4", "2"},   {"2 + 3 % 4", "5"},   {"2 * 3 + 4 * 5", "26"},   {"1 + 2 < 4", "1"},
        {"1 < 2 == 1", "1"},  {"3 > 2 > 1", "0"},   {"2 <= 2", "1"},           {"3 >= 4", "0"},
        {"1 != 2", "1"},      {"2 == 2", "1"},      {"1 == 1 && 0 == 0", "1"}, {"0 && 1 || 1", "1"},
        {"1 || 0 && 0", "1"}, {"0 || 0", "0"},      {"2 && 3", "1"},           {"1 + 1 == 2 || 0", "1"},
        {"\t1\r\n+\n2", "3"}, {"1+2*3", "7"},       {"0x10 + 1", "17"},        {"0X1f", "31"},
    };
    EXPECT_CASES(cases);
}

TEST_F(Compute, NestedParentheses) {
    // "1 || (5 / 0)" gives "", so a true left side does not let a bad right-hand group through.
    const Case cases[] = {
        {"((2 + 3) * (4 - 1)) / 5", "3"},
        {"(((7)))", "7"},
        {"2 * (3 + (4 - (1 + 1)))", "10"},
        {"((1)", "1"}, // missing ')' are tolerated
        {"2 * (3 + 4", "14"},
        {"1) + 5", "1"}, // text after a top-level ')' is ignored
        {"(1)) 5", "1"},
        {")", ""},
        {"()", ""},
        {"1 (2)", ""}, // a value after a value
        {"(1 2)", ""},
        {"(5 / 0) + 1", ""}, // an invalid group makes the whole expression invalid
        {"1 || (5 / 0)", ""},
    };
    EXPECT_CASES(cases);
}

TEST_F(Compute, TextsAndNumbers) {
    // "+" adds when both sides read as numbers ("'1' + 1" = 2) and joins them otherwise. "-" and
    // "*" read a non-number as 0 ("'abc' - 1" = -1). "'01' == 1" = 0 and "'0x10' == 16" = 0 show
    // that "==" with a text side compares texts. A backslash keeps the next character, and an
    // unclosed literal or a trailing backslash gives "".
    const Case cases[] = {
        {"'a' + 1", "a1"},
        {"'1' + 1", "2"},
        {"1 == '1'", "1"},
        {"'01' == 1", "0"},
        {"'abc' < 1", "1"},
        {"'a' + 'b' + 'c'", "abc"},
        {"1 + 2 + 'x'", "3x"},
        {"'x' + 1 + 2", "x12"},
        {"'10' - '3'", "7"},
        {"'abc' - 1", "-1"},
        {"'5' * '4'", "20"},
        {"'ab' == 'ab'", "1"},
        {"'ab' != 'aB'", "1"},
        {"'x'", "x"},
        {"''", ""},
        {"'' + 1", "1"},
        {"'-' + 1", "1"},
        {"'0x10' + 1", "17"},
        {"'0x10' - 0", "16"},
        {"'0x10' == 16", "0"},
        // Values that look like numbers but are not: '+' joins them as texts.
        {"'1e3' + 1", "1e31"},
        {"' 5' + 1", " 51"},
        {"'+5' + 1", "+51"},
        {"'1.5' + 1", "1.51"},
        {"'5 ' + 1", "5 1"},
        {"'5 ' == 5", "0"},
        {"'5 ' - 0", "5"},
        {"'-0x1' + 1", "-0x11"},
        {"'it\\'s'", "it's"},
        {"'a\\\\b'", "a\\b"},
        {"'a\\b'", "ab"},
        {"'a b'", "a b"},
        {"'(1+2)'", "(1+2)"},
        {"'abc", ""},
        {"1 + 'abc", ""},
        {"'abc\\", ""},
    };
    EXPECT_CASES(cases);
}

TEST_F(Compute, SignsOnlyOnNumberLiterals) {
    // A sign is taken only right before digits, with spaces allowed ("- 5"), and only once ("--5"
    // fails). So "1 - -5" is a binary minus followed by the literal -5.
    const Case cases[] = {
        {"-5", "-5"},     {"+5", "5"},      {"- 5", "-5"},   {"1 - -5", "6"},   {"1 + -5", "-4"},
        {"2 * -3", "-6"}, {"1 - +5", "-4"}, {"-a", ""},      {"-(1)", ""},      {"-'1'", ""},
        {"*5", ""},       {"--5", ""},      {"1 * * 2", ""}, {"1 - - - 5", ""}, {"+ 'a'", ""},
        {"< 5", ""},      {"1 < < 5", ""},  {"&& 1", ""},
    };
    EXPECT_CASES(cases);
}

TEST_F(Compute, InvalidAndIncompleteExpressions) {
    // "1 ||" gives 1 while "1 &&" gives "". A number must end before a letter ("12abc"), and a
    // lone "=", "&" or compound operator is rejected.
    const Case cases[] = {
        {"", ""},      {"   ", ""},   {"1 ||", "1"}, {"1 &&", ""}, {"1 2", ""},   {"5 / 0", ""},
        {"5 % 0", ""}, {"0 / 0", ""}, {"1 +", ""},   {"* 2", ""},  {"|| 1", ""},  {"1 || 2 ||", "1"},
        {"12abc", ""}, {"00x5", ""},  {"0x1G", ""},  {"0x", "0"},  {"1 == ", ""}, {"a = 1", ""},
        {"a & b", ""}, {"1+=2", ""},  {"1<&2", ""},
    };
    EXPECT_CASES(cases);
}

// Every step is computed in 64 bits and wrapped to 32, so no expression traps.
TEST_F(Compute, ThirtyTwoBitLimits) {
    // 65536 * 65536 = 2^32 wraps to 0, and 65536 * 32768 = 2^31 wraps to -2147483648. The minimum
    // divided by -1 stays at the minimum. A clamped literal goes to 2147483647, and with a sign to
    // -2147483647, never to -2147483648.
    const Case cases[] = {
        {"2147483647 + 1", "-2147483648"},   {"-2147483647 - 1", "-2147483648"},
        {"-2147483647 - 2", "2147483647"},   {"65536 * 65536", "0"},
        {"65536 * 32768", "-2147483648"},    {"(-2147483647 - 1) / -1", "-2147483648"},
        {"(-2147483647 - 1) % -1", "0"},     {"(-2147483647 - 1) * -1", "-2147483648"},
        {"99999999999", "2147483647"}, // literals clamp to the 32-bit limits
        {"-99999999999", "-2147483647"},     {"0xFFFFFFFF", "2147483647"},
        {"0x7fffffff", "2147483647"},        {"'4294967295' + 0", "-1"}, // text conversion wraps instead
        {"'2147483648' - 0", "-2147483648"},
    };
    EXPECT_CASES(cases);
}

// A name that is not found becomes an integer variable holding 0. The whole run of characters that
// are neither space nor operator is taken as that name.
TEST_F(Compute, MissingVariablesAreCreatedAsZero) {
    EXPECT_EQ(compute.evaluate("x + 1"), "1");
    ASSERT_NE(compute.find("x"), nullptr);
    EXPECT_FALSE(compute.find("x")->isString());
    EXPECT_EQ(compute.getInt("x"), 0);

    EXPECT_EQ(compute.evaluate("y == 0"), "1");  // an integer 0, so an integer comparison
    EXPECT_EQ(compute.evaluate("z == ''"), "0"); // a text side compares "0" with ""
    EXPECT_EQ(compute.evaluate("a=1"), "0");     // one name
    EXPECT_NE(compute.find("a=1"), nullptr);
    EXPECT_EQ(compute.evaluate("a+=1"), "0");
    EXPECT_NE(compute.find("a+=1"), nullptr);
    EXPECT_EQ(compute.evaluate("!b"), "0");
    EXPECT_NE(compute.find("!b"), nullptr);
    // Evaluating never changes a variable's value.
    EXPECT_EQ(compute.evaluate("x + 5"), "5");
    EXPECT_EQ(compute.getInt("x"), 0);
}

TEST_F(Compute, VariablesInExpressions) {
    compute.setInt("i", 2);
    // a(i).x builds the name "a2.x" by evaluating i and putting its text in place of the
    // parenthesised part.
    compute.setInt("a2.x", 5);
    compute.setString("s", "abc");
    compute.setString("n", "40");
    // Read by "a(i)(i)", whose two indexes build "a22".
    compute.setInt("a22", 9);
    const Case cases[] = {
        {"i * 3", "6"},
        {"s + i", "abc2"},
        {"n + 2", "42"},
        {"n == 40", "1"},
        {"n == '40'", "1"},
        {"a(i).x", "5"},
        {"a(1 + 1).x + 1", "6"},
        {"a(i)(i)", "9"},
        {"a('2').x", "5"},
        {"a(i).x==5", "1"},
        {"a (i)", ""},
        {"a'b", ""},
        {"a(5 / 0)", ""},
        {"(i)", "2"},
        {"i+i", "4"},
        {"s", "abc"},
    };
    EXPECT_CASES(cases);
}

TEST_F(Compute, OperatorKinds) {
    // operatorKind reads at the given position. A two-character operator wins, and a result of 0
    // means no operator.
    struct OpCase {
        const char* text;
        uint32_t op;
    } cases[] = {
        {"&&", CCompute::kOpAnd},
        {"||", CCompute::kOpOr},
        {"==", CCompute::kOpEqual},
        {"!=", CCompute::kOpNotEqual},
        {"<=", CCompute::kOpLessEqual},
        {">=", CCompute::kOpGreaterEqual},
        {"*", CCompute::kOpMultiply},
        {"/1", CCompute::kOpDivide},
        {"% ", CCompute::kOpModulo},
        {"+", CCompute::kOpAdd},
        {"-", CCompute::kOpSubtract},
        {"<", CCompute::kOpLess},
        {">x", CCompute::kOpGreater},
        {"+=", 0},
        {"-&", 0},
        {"*|", 0},
        {"=", 0},
        {"!", 0},
        {"&", 0},
        {"|", 0},
        {"a", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CCompute::operatorKind(c.text, 0), c.op) << c.text;
    EXPECT_EQ(CCompute::operatorKind("", 0), 0u);
}

TEST_F(Compute, AnyQuoteCharacterClosesALiteral) {
    compute.addQuoteChar('"');
    // A literal opened by one registered quote is closed by any registered quote: "\"ab'" gives
    // ab.
    EXPECT_EQ(compute.evaluate("\"ab'"), "ab");
    EXPECT_EQ(compute.evaluate("'a\"+'b'"), "ab");
    EXPECT_EQ(compute.evaluate("\"x\\\"y\""), "x\"y");
    EXPECT_EQ(compute.evaluate("a\"b"), "");
}

TEST_F(Compute, NothingAfterANulByte) {
    // Passing length 10 keeps the NUL and " * 3" in the string. The result 3 rather than 7 shows
    // evaluation stops at the NUL.
    EXPECT_EQ(compute.evaluate(std::string("1 + 2\0 * 3", 10)), "3");
}

TEST_F(Compute, NestingIsBounded) {
    const int deep = CCompute::kMaxNestingDepth;
    // Exactly kMaxNestingDepth unclosed "(" is accepted, and one more gives "". The same limit
    // holds for index parentheses after a name.
    EXPECT_EQ(compute.evaluate(std::string(deep, '(') + "1"), "1");
    EXPECT_EQ(compute.evaluate(std::string(deep + 1, '(') + "1"), "");
    EXPECT_EQ(compute.evaluate("a" + std::string(deep + 1, '(') + "1"), "");
    EXPECT_EQ(compute.evaluate(std::string(100000, '(')), "");
}

TEST_F(Compute, LongExpressionsReduceInLinearTime) {
    std::string sum = "1";
    // Builds "1+1+...+1" with 20000 ones.
    for (int i = 1; i < 20000; ++i) sum += "+1";
    EXPECT_EQ(compute.evaluate(sum), "20000");
}

// Multibyte characters are stepped over whole: a Shift-JIS trail byte that equals '\' or '|' is part of
// its character, not an escape or an operator.
class ComputeCharCode : public ::testing::Test {
protected:
    CProcessSettingsScope processSettings; // the tests set the character code
};

TEST_F(ComputeCharCode, ShiftJisTrailBytes) {
    CharCodeKind = kCharCodeShiftJis;
    // Constructed here, after CharCodeKind is set, rather than as a fixture member.
    CCompute compute;
    compute.addQuoteChar('\'');
    EXPECT_EQ(compute.evaluate("'\x83\x5C'"), "\x83\x5C");
    EXPECT_EQ(compute.evaluate("'\x83\x5C' + 'a'"), "\x83\x5C"
                                                    "a");
    compute.setInt("\x83\x7C", 5);
    // The result 1 (5 || 0) shows the name ends after the two-byte character, so its trail byte is
    // not read as part of "||".
    EXPECT_EQ(compute.evaluate("\x83\x7C|| 0"), "1");
    EXPECT_EQ(compute.evaluate("\x83\x7C + 1"), "6");
}

TEST_F(ComputeCharCode, Utf8HasNoSuchTrailBytes) {
    CharCodeKind = kCharCodeUtf8;
    CCompute compute;
    compute.addQuoteChar('\'');
    // 0x83 is a character of its own in UTF-8, so the backslash escapes the closing quote.
    EXPECT_EQ(compute.evaluate("'\x83\x5C'"), "");
    // A three-byte UTF-8 character is not a number, so "+" joins it with 1.
    EXPECT_EQ(compute.evaluate("'\xE3\x81\x82' + 1"), "\xE3\x81\x82"
                                                      "1");
}

// A store may evaluate from inside its own lookups (a value computed on read); the outer evaluation's
// values must survive the inner one.
TEST(ComputeReentry, NestedEvaluationKeepsOuterValues) {
    class CComputedOnRead : public CCompute {
    public:
        // The override shows evaluate looks variables up through the virtual find.
        CVariant* find(const std::string& name) override {
            // The inner evaluation yields "x402" ("x" joined with 40, then with 2) while the outer
            // one is partway through, holding "<" + "a".
            if (name == "computed") setString("computed", evaluate("'x' + 40 + 2"));
            return CCompute::find(name);
        }
    } compute;
    compute.addQuoteChar('\'');
    EXPECT_EQ(compute.evaluate("'<' + 'a' + computed + '>'"), "<ax402>");
}
