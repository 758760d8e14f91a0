/*
 * Drives the ExpressionTester widget as a user would: evaluate() types a text, clicks the button
 * and reads the token list and the value back. Functions the widget does not know are checked
 * through the debug lines it logs.
 */
#include "tools/ExpressionTester.h"

#include "tests/tools/DebugLog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

struct Result {
    QString tokens;
    QString value;
};

// Widgets are looked up by object name, so renaming one in the form breaks this. A new tester per
// call keeps results from carrying over.
Result evaluate(const QString& text)
{
    ExpressionTester tester;
    tester.findChild<QLineEdit*>("lineEdit")->setText(text);
    tester.findChild<QPushButton*>("evalBtn")->click();
    return {tester.findChild<QTextEdit*>("resultBox")->toPlainText(),
            tester.findChild<QLineEdit*>("lineEdit_2")->text()};
}

} // namespace

TEST(ExpressionTesterTest, EvaluatesTheFunctionsOfItsCallback)
{
    struct Case {
        const char* text;
        const char* value;
    };
    // in() looks for its first argument among the others, so 4 in 1, 2, 4 gives 1, and without
    // others it is an error. p() adds one to a single argument: 2*p(3)-1 is 2*4-1 = 7.
    const Case cases[] = {
        {"max(3,9,4)", "9"}, {"min(3,9,4)", "3"}, {"in(4,1,2,4)", "1"}, {"in(5,1,2,4)", "0"},
        {"in(4)", "Error"},  {"p(1,2)", "Error"}, {"p()", "Error"},     {"p(41)", "42"},
        {"max()", "Error"},  {"min(-7)", "-7"},  {"foo(7)", "0"},       {"", "Error"},
        {"2*p(3)-1", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(evaluate(c.text).value, c.value);
    }
}

TEST(ExpressionTesterTest, AnUnknownFunctionIsZeroAndLogsItsArguments)
{
    DebugLog log;
    EXPECT_EQ(evaluate("foo(7)").value, "0");
    EXPECT_EQ(log.lines, QStringList({"foo = 7, "}));
    // The log keeps growing while it lives, so the first call's line has to go before the second
    // is compared.
    log.lines.clear();
    EXPECT_EQ(evaluate("bar(1,-2)").value, "0");
    EXPECT_EQ(log.lines, QStringList({"bar = 1, -2, "}));
}

TEST(ExpressionTesterTest, ListsTheTokensWithTheirValues)
{
    EXPECT_EQ(evaluate("").tokens, "");
    // The comma is listed as DASH, and a token without a value still gets its tab.
    EXPECT_EQ(evaluate("max(3,9,4)").tokens,
              "ID\tmax\nLBRACKET\t\nCONST_INT\t3\nDASH\t\nCONST_INT\t9\nDASH\t\nCONST_INT\t4\nRBRACKET\t\n");
    EXPECT_EQ(evaluate("1 <= 2 >> 1.5").tokens, "CONST_INT\t1\nLEQUAL\t\nCONST_INT\t2\nRSHIFT\t\nCONST_FLOAT\t1.5\n");
    // An unknown character ends the list.
    const Result bad = evaluate("1 + # 2");
    EXPECT_EQ(bad.tokens, "CONST_INT\t1\nPLUS\t\nLexical Error on line: 1");
    EXPECT_EQ(bad.value, "Error");
}
