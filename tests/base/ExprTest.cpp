/*
 * Tests Expr, which works out integer expressions given as text, splits text into tokens and
 * passes function calls to a callback. The value and call tests go through evaluate, which runs
 * one text on a new Expr with a Recorder as the callback's context and returns value and error
 * flag together. The tables pin down how operators bind, how results wrap at 32 bits and which
 * malformed texts are errors. The token reader and the string conversions are also called
 * directly.
 */
#include "base/Expr.h"
#include "base/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
    std::string name;
    std::vector<int> arguments;
};

// Knows f (sum of its arguments plus 100) and abcdefghijklmnop (a 16-character name, 16);
// records every call it is asked for.
struct Recorder {
    std::vector<Call> calls;

    // Static, since Expr takes a plain function pointer; the Recorder comes back through context.
    // A call is recorded before its name is judged, so unknown names appear in calls as well. For
    // those ok is left alone, and the tests expect an error.
    static int callback(const char* name, int argc, int* argv, bool* ok, void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        self->calls.push_back({name, std::vector<int>(argv, argv + argc)});
        if (std::string(name) == "f") {
            *ok = true;
            int sum = 100;
            for (int i = 0; i < argc; ++i)
                sum += argv[i];
            return sum;
        }
        if (std::string(name) == "abcdefghijklmnop") {
            *ok = true;
            return 16;
        }
        return 0;
    }
};

struct Outcome {
    int value;
    bool error;
};

// The value means something only when error is false. A caller that wants to see the calls passes
// its own Recorder.
Outcome evaluate(const char* text, Recorder* recorder = nullptr)
{
    Recorder local;
    Recorder* r = recorder ? recorder : &local;
    Expr expr(Recorder::callback, r);
    String input(text);
    const int value = expr.parseString(&input);
    return {value, expr.error != 0};
}

} // namespace

// A minus or ! covers the whole sum after it, not just the next number: -2+3 is -(2+3) = -5,
// 2*-3+1 is 2*-(3+1) = -8 and !0+1 is !(0+1) = 0. Parentheses end its reach, so (!0)+1 is 2.
TEST(Expr, EvaluatesTextsToValuesOrErrors)
{
    // Chains run from left to right: 3 > 2 > 1 becomes 1 > 1 = 0. && and || rank the same, so
    // 1||0&&0 is (1||0)&&0 = 0. A leading zero does not mean octal. One token left over after a
    // complete expression is let pass, as in 3 4, two are an error.
    struct Case {
        const char* text;
        int value; // checked only without an error
        bool error;
    };
    // Results keep their low 32 bits: 65536*65536 is 0, and 4294967297, one more than 2 to the
    // 32nd, is 1. A shift count is taken modulo 32, so 1<<33 is 1<<1 = 2. Division cuts towards
    // zero, -7/2 giving -3, and INT32_MIN divided by -1 stays INT32_MIN.
    const Case cases[] = {
        {"1+2*3", 7, false},
        {"1<<4|1", 17, false},
        {"7&3==3", 1, false},
        {"1||0&&0", 0, false},
        {"-2+3", -5, false},
        {"2*-3+1", -8, false},
        {"!0+1", 0, false},
        {"!(0)+1", 0, false},
        {"(!0)+1", 2, false},
        {"012", 12, false},
        {"0x1F", 31, false},
        {"0X1f", 31, false},
        {"0b101", 5, false},
        {"0B", 0, false},
        {"0xFFFFFFFF", -1, false},
        {"0x", 0, true},
        {"0x1G", 0, true},
        {"12ab", 0, true},
        {"1.5", 0, true},
        {"1e3", 0, true},
        {"10/0", 0, true},
        {"-7/2", -3, false},
        {"7/-2", -3, false},
        {"(1+2)*3", 9, false},
        {"(1+2", 0, true},
        {"1 < 2 < 3", 1, false},
        {"3 > 2 > 1", 0, false},
        {"2 <= 2 != 0", 1, false},
        {"5 >= 6 == 0", 1, false},
        {"0-8>>1", -4, false},
        {"-8>>1", -4, false},
        {"1<<33", 2, false},
        {"  \t\n 4\r\n", 4, false},
        {"3 4", 3, false},
        {"1 2", 1, false},
        {"1 $", 1, false},
        {"3 4 5", 0, true},
        {"1 $ 2", 0, true},
        {"1+", 0, true},
        {"", 0, true},
        {"=1", 0, true},
        {"x", 0, true},
        {"\"1\"", 0, true},
        {"2147483647+1", INT32_MIN, false},
        {"0-2147483647-1", INT32_MIN, false},
        {"-2147483647-1", -2147483646, false},
        {"0x80000000/-1", INT32_MIN, false},
        {"-(0x80000000)", INT32_MIN, false},
        {"65536*65536+7", 7, false},
        {"0x40000000*4", 0, false},
        {"1<<31", INT32_MIN, false},
        {"4294967297", 1, false},
        {"12345678901234567", 0, true},
    };
    for (const Case& c : cases) {
        const Outcome got = evaluate(c.text);
        EXPECT_EQ(got.error, c.error) << '"' << c.text << '"';
        if (!c.error && !got.error) {
            EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(Expr, CallsPassTheirArgumentsToTheCallback)
{
    struct Case {
        const char* text;
        std::vector<int> arguments;
        bool error;
    };
    // A comma before the closing parenthesis adds no argument. In the last case f(0) gives 100,
    // and 100&3 is 0.
    const Case cases[] = {
        {"f()", {}, false},
        {"f(1,)", {1}, false},
        {"f(1, 2)", {1, 2}, false},
        {"f(1,2,3,4,5,6,7,8)", {1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"f(-1*2, f(0)&3)", {-2, 0}, false},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        const Outcome got = evaluate(c.text, &recorder);
        ASSERT_FALSE(got.error) << c.text;
        ASSERT_FALSE(recorder.calls.empty()) << c.text;
        EXPECT_EQ(recorder.calls.front().name, "f") << c.text;
        // Arguments are worked out before the call they belong to, so the outer call is the last
        // one recorded.
        EXPECT_EQ(recorder.calls.back().arguments, c.arguments) << c.text;
        int sum = 100;
        for (int a : c.arguments)
            sum += a;
        EXPECT_EQ(got.value, sum) << c.text;
    }

    // Nine arguments are one too many; the others lack a parenthesis, a comma or an argument, name
    // an unknown function or pass a fraction.
    const char* failing[] = {"f(1,2,3,4,5,6,7,8,9)", "f", "f(1 2)", "f(,)", "f(1", "g(1)", "f(1.5)"};
    for (const char* text : failing) {
        Recorder recorder;
        EXPECT_TRUE(evaluate(text, &recorder).error) << text;
    }
    Recorder unknown;
    EXPECT_TRUE(evaluate("g(4)", &unknown).error);
    // The callback was asked and had the argument; its answer makes the error.
    ASSERT_EQ(unknown.calls.size(), 1u);
    EXPECT_EQ(unknown.calls[0].arguments, std::vector<int>{4});

    // Without a callback a call has to end in an error, not in a jump to null.
    Expr noCallback(nullptr, nullptr);
    String text("f(1)");
    noCallback.parseString(&text);
    EXPECT_TRUE(noCallback.error);
}

TEST(Expr, NamesOfSixteenCharactersArePassedWholeLongerOnesFail)
{
    Recorder recorder;
    const Outcome sixteen = evaluate("abcdefghijklmnop()", &recorder);
    EXPECT_FALSE(sixteen.error);
    EXPECT_EQ(sixteen.value, 16);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].name, "abcdefghijklmnop");

    Recorder longer;
    EXPECT_TRUE(evaluate("abcdefghijklmnopq()", &longer).error);
    // The callback does not get to see a shortened name.
    EXPECT_TRUE(longer.calls.empty());
}

TEST(Expr, TokenListerSeesEveryOperatorAndCountsLines)
{
    Expr expr(nullptr, nullptr);
    String input(", == = <= >= != < > << >> + - * / && || ! & | ( )\n12 1.5e2 name 0x10 0b11\n$ 12ab abcdefghijklmnopq");
    expr.reset(&input);
    // 12ab comes as an error followed by the name ab, and the name of 17 characters as a single
    // error. END stands twice because asking again at the end must give END again.
    const int expected[] = {TOKEN_COMMA,      TOKEN_EQUAL,   TOKEN_ASSIGN,  TOKEN_LESS_EQUAL, TOKEN_GREATER_EQUAL,
                            TOKEN_NOT_EQUAL,  TOKEN_LESS,    TOKEN_GREATER, TOKEN_SHIFT_LEFT, TOKEN_SHIFT_RIGHT,
                            TOKEN_PLUS,       TOKEN_MINUS,   TOKEN_TIMES,   TOKEN_DIVIDE,     TOKEN_AND,
                            TOKEN_OR,         TOKEN_NOT,     TOKEN_BIT_AND, TOKEN_BIT_OR,     TOKEN_OPEN,
                            TOKEN_CLOSE,      TOKEN_INTEGER, TOKEN_FRACTION, TOKEN_NAME,      TOKEN_INTEGER,
                            TOKEN_INTEGER,    TOKEN_ERROR,   TOKEN_ERROR,   TOKEN_NAME,       TOKEN_ERROR,
                            TOKEN_END,        TOKEN_END};
    std::vector<TokenData> tokens;
    for (int code : expected) {
        TokenData token;
        EXPECT_EQ(expr.getToken(token), code) << "token " << tokens.size();
        tokens.push_back(token);
        // Relies on the operator codes lying together between TOKEN_COMMA and TOKEN_CLOSE.
        if (code >= TOKEN_COMMA && code <= TOKEN_CLOSE) {
            EXPECT_EQ(token.kind, TokenData::KIND_OPERATOR);
            EXPECT_EQ(token.value, code);
        }
    }
    EXPECT_EQ(tokens[21].kind, TokenData::KIND_INTEGER);
    EXPECT_EQ(tokens[21].value, 12);
    EXPECT_EQ(tokens[22].kind, TokenData::KIND_FRACTION);
    EXPECT_FLOAT_EQ(tokens[22].number, 150.0f);
    EXPECT_STREQ(tokens[23].text, "name");
    EXPECT_EQ(tokens[23].length, 4);
    EXPECT_EQ(tokens[24].value, 16);
    EXPECT_EQ(tokens[25].value, 3);
    // An invalid character reads like the end; a malformed number keeps its text as a name.
    EXPECT_EQ(tokens[26].kind, TokenData::KIND_OPERATOR);
    EXPECT_EQ(tokens[26].value, 0);
    EXPECT_EQ(tokens[27].kind, TokenData::KIND_NAME);
    EXPECT_STREQ(tokens[27].text, "12");
    EXPECT_STREQ(tokens[28].text, "ab");
    EXPECT_EQ(tokens[29].kind, TokenData::KIND_NAME);
    EXPECT_STREQ(tokens[29].text, "abcdefghijklmnop");
    // Lines count from 1, and the input has two line breaks.
    EXPECT_EQ(expr.line, 3);
}

TEST(Expr, InvalidUtf8EndsTheInputAndResetStartsOver)
{
    Expr expr(nullptr, nullptr);
    // C3 opens a two-byte character, but 28 cannot continue it. The input ends there, after a
    // complete 7.
    String broken("7 \xC3\x28");
    EXPECT_EQ(expr.parseString(&broken), 7);
    EXPECT_FALSE(expr.error);

    String text("1+\n2");
    EXPECT_EQ(expr.parseString(&text), 3);
    EXPECT_EQ(expr.line, 2);
    // The second run must count lines from 1 again, or it would end at 3.
    EXPECT_EQ(expr.parseString(&text), 3);
    EXPECT_EQ(expr.line, 2);
    EXPECT_FALSE(expr.error);
}

TEST(Expr, StringConversionsRejectForeignCharacters)
{
    int value = 99;
    EXPECT_EQ(hexStrToInt("1f", &value), 1);
    EXPECT_EQ(value, 31);
    // Nine digits are one too many for 32 bits; the first is shifted out.
    EXPECT_EQ(hexStrToInt("123456789", &value), 1);
    EXPECT_EQ(value, 0x23456789);
    EXPECT_EQ(hexStrToInt("1g", &value), 0);
    EXPECT_EQ(binaryStrToInt("1011", &value), 1);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(binaryStrToInt("12", &value), 0);
    EXPECT_EQ(binaryStrToInt(nullptr, &value), 0);
}
