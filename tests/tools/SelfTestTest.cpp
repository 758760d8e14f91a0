/*
 * Runs the self-test routines of Test and compares what they write to the debug output, captured
 * by a DebugLog, with the expected lines. The routines hand back nothing that is checked here, so
 * the log is the whole result. Each test creates its DebugLog before the call, as the lines are
 * collected while the routine runs.
 */
#include "tools/Test.h"

#include "base/MathUtils.h"
#include "tests/tools/DebugLog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(SelfTestTest, TheStringTestPassesWithTheLandedFormatting)
{
    // The leading colons in the next call matter: inside a TEST body a plain Test would name the
    // inherited testing::Test class.
    DebugLog log;
    ::Test::testString();
    // An entry is one logged message, not one output line: the adjacent literals from "AbcdEfgh"
    // to "End" join into a single entry with line feeds inside.
    const QStringList expected = {
        "+------ String Test --------+",
        "AbcdEfgh Test cisel: 123456 \nAnother number:  551\n  -12.34\n0,00000000000000001234\n"
        "000000000,0000001234\n        0,0000001234\n       -0,0000001234\n       -0,0000001234\n"
        "-0,00000000000000001234End",
        "+----- Test Passed ------+",
        "10000 FFFF 0010 00FCDA16",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(SelfTestTest, TheVectorTestSortsAndSearches)
{
    DebugLog log;
    ::Test::testVector();
    // The numbers are sorted by value and logged as one message with a trailing space. The strings
    // are sorted without regard to case, as "abcd" comes before "Dfgh", and are logged one per
    // message.
    const QStringList expected = {
        "+------ Vector Test --------+",
        "1 5 158 968754 2 10 56 12 ",
        "1 2 5 10 12 56 158 968754 ",
        "not found",
        "158 found",
        "1 found",
        "+----- Test Passed ------+",
        "+----- Sorted vector ------+",
        "123", "abcd", "Dfgh", "Efgh", "Gfgh", "njn", "test",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST(SelfTestTest, TheComponentTestListsSizesConvertersAndSines)
{
    DebugLog log;
    ::Test::testComponents();
    const QStringList labels = {
        "FormComponent", "Frame", "Row", "BigRow", "Link", "Lbel", "Spacer", "Selectbox", "CharSelectbox",
        "Intbox", "Datebox", "Timebox", "Inputbox", "InputViewbox", "Textbox", "Buttonbox", "Curvebox",
        "CurveSmallbox", "", "Form", "Model", "Config", "Locale", "Display", "FunctionSpec", "FlightMode",
        "FunctionMix", "Timer", "SwitchItem", "ModelFunction", "TelemetryControl", "Telemetry",
        "SoundOfControl", "ModelServo", "LogicSwitch", "Curve", "ModelListItem", "Sequencer", "TimerTelemList",
        "VoiceTelemetry", "EventSound", "AlarmSound", "LuaControl", "String", "Vector<int>",
    };
    // Heading, one line per label, converter heading, five results, sine heading and six sines. It
    // is an ASSERT because the loop below indexes the lines by label.
    ASSERT_EQ(log.lines.size(), 1 + labels.size() + 1 + 5 + 1 + 6);
    EXPECT_EQ(log.lines[0], "+------ Test of Form Components --------+");
    for (int i = 0; i < labels.size(); ++i) {
        const QString& line = log.lines[1 + i];
        // The empty label marks the place of the separator line, which carries no size.
        if (labels[i].isEmpty()) {
            EXPECT_EQ(line, "----");
            continue;
        }
        // Object sizes depend on the platform, so any number without a leading zero is accepted.
        const QRegularExpression sized("^Velikost " + QRegularExpression::escape(labels[i]) + ":  [1-9][0-9]*$");
        EXPECT_TRUE(sized.match(line).hasMatch()) << line.toStdString();
    }
    const QStringList tail = log.lines.mid(1 + labels.size());
    // The sines are computed with isind itself, so these lines check the arguments and the output,
    // not the accuracy. The second argument is the number of decimals in the angle: isind(4500, 2)
    // is 45 degrees, isind(302, 1) is 30.2.
    const QStringList expected = {
        "+----- Converter ------------+", "3", "328", "3200", "500", "729",
        "+----- ISIND ------------+",
        QString("10deg %1").arg(isind(100, 1)), QString("90deg %1").arg(isind(900, 1)),
        QString("45deg %1").arg(isind(4500, 2)), QString("30,2deg %1").arg(isind(302, 1)),
        QString("30,3deg %1").arg(isind(303, 1)), QString("30,4deg %1").arg(isind(304, 1)),
    };
    EXPECT_EQ(tail, expected);
}
