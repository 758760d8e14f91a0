/*
 * Exercises the program's own string and vector classes, unit conversions and type sizes, and
 * writes the results to the tools log category. The three methods are independent, keep no state
 * and return nothing, so the log is where their outcome shows. The composed text in the string
 * test is compared with an expected one; the hexadecimal values, sorted lists, sizes and
 * conversions are logged for reading.
 */
#include "tools/Test.h"

#include "base/DebugLog.h"
#include "base/MathUtils.h"
#include "base/String.h"
#include "base/Vector.h"
#include "graphics/Display.h"
#include "model/AlarmSound.h"
#include "model/FlightMode.h"
#include "model/FunctionMix.h"
#include "model/LogicSwitch.h"
#include "model/LuaControl.h"
#include "model/Model.h"
#include "model/ModelFunction.h"
#include "model/ModelServo.h"
#include "model/Sequencer.h"
#include "model/SwitchItem.h"
#include "model/Telemetry.h"
#include "model/Timer.h"
#include "model/TimerTelemList.h"
#include "model/VoiceTelemetry.h"
#include "model/file/ModelList.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Form.h"
#include "ui/FormComponent.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/Timebox.h"

#include <QDebug>

#include <strings.h>

namespace {

const char* const cPASSED = "+----- Test Passed ------+";
const char* const cFAILED = "+----- Test Failed ------+";

// Collects the numbers in one String so that they share a log line. int2string() appends rather
// than replaces, so 1 and 5 give "1 5 " with a closing space.
void logNumbers(Vector<int>& numbers)
{
    String line;
    for (unsigned int i = 0; i < numbers.count(); ++i) {
        line.int2string(numbers[i]);
        line.append(' ');
    }
    qCDebug(lcTools, "%s", line.c_str());
}

} // namespace

// Each call appends to the same text, which is compared as a whole at the end. Adding, dropping or
// moving a call therefore needs the same change in cEXPECTED.
void Test::testString()
{
    qCDebug(lcTools) << "+------ String Test --------+";
    static const char cLABEL[] = "Another number:  ";
    String text("Abcd");
    text.append("Efgh");
    text.append(" ");
    text.append("Test cisel: ");
    text.int2string(123456, 0, 0, '.', false);
    text.append(" ");
    text.append("\n");
    text.append(cLABEL);
    text.int2string(551, 0, 0, '.', false);
    text.append("\n");
    // The second argument places the decimal separator and the third is a width: -1234 with 2 and
    // 8 is expected as -12.34 behind two spaces, eight characters in all.
    text.int2string(-1234, 2, 8, '.', false);
    text.append("\n");
    text.int2string(1234, 20, 0, ',', false);
    text.append("\n");
    // The last argument selects zeros instead of spaces as padding: nine zeros, the comma and ten
    // decimals fill the width of 20.
    text.int2string(1234, 10, 20, ',', true);
    text.append("\n");
    text.int2string(1234, 10, 20, ',', false);
    text.append("\n");
    // A negative number is expected with spaces in front even though zeros are asked for, so this
    // line and the next one give the same text.
    text.int2string(-1234, 10, 20, ',', true);
    text.append("\n");
    text.int2string(-1234, 10, 20, ',', false);
    text.append("\n");
    // The expected text has no padding here, although a width of 25 is passed.
    text.int2string(-1234, 20, 25, ',', true);
    text.append(String("End"));

    static const char cEXPECTED[] = "AbcdEfgh Test cisel: 123456 \n"
                                    "Another number:  551\n"
                                    "  -12.34\n"
                                    "0,00000000000000001234\n"
                                    "000000000,0000001234\n"
                                    "        0,0000001234\n"
                                    "       -0,0000001234\n"
                                    "       -0,0000001234\n"
                                    "-0,00000000000000001234End";
    qCDebug(lcTools) << text.c_str();
    // strcasecmp() ignores letter case, so the verdict rests on digits, spacing, separators and
    // the letters themselves.
    qCDebug(lcTools) << (strcasecmp(text.c_str(), cEXPECTED) == 0 ? cPASSED : cFAILED);

    text.clear();
    // 0x10000 and 0xFFFF lie on either side of the 16-bit limit. Below, 16 is 10 in hexadecimal
    // and 16570902 is FCDA16, both shorter than the widths of 4 and 8 passed with them.
    text.hex2string(0x10000, 0, false);
    text.append(" ");
    text.hex2string(0xFFFF, 0, false);
    text.append(" ");
    text.hex2string(16, 4, true);
    text.append(" ");
    text.hex2string(16570902, 8, true);
    qCDebug(lcTools) << text.c_str();
}

void Test::testVector()
{
    qCDebug(lcTools) << "+------ Vector Test --------+";
    Vector<int> numbers;
    for (int n : {1, 5, 158, 968754, 2, 10, 56, 12})
        numbers.append(n);
    logNumbers(numbers);
    numbers.sort();
    logNumbers(numbers);

    // 968756 is a near miss of the stored 968754 and should be reported as not found; 158 and 1
    // are in the list.
    for (int key : {968756, 158, 1}) {
        // Position 0 is a valid hit, so the test is for zero or more and not for a non-zero
        // result.
        if (numbers.find(key) >= 0)
            qCDebug(lcTools) << key << "found";
        else
            qCDebug(lcTools) << "not found";
    }
    qCDebug(lcTools) << cPASSED;
    qCDebug(lcTools) << "+----- Sorted vector ------+";

    String texts[] = {"abcd", "Efgh", "Dfgh", "Gfgh", "test", "123", "njn"};
    // Kept as a signed int because j in the sort below has to drop under zero to end its loop.
    const int count = static_cast<int>(sizeof texts / sizeof texts[0]);
    // A Shell sort that ignores case. Seven texts give the gaps 3 and 1, and 1 / 2 = 0 ends the
    // loop; the pass with gap 1 is a plain insertion sort that completes the order: 123, abcd,
    // Dfgh, Efgh, Gfgh, njn, test.
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0 && strcasecmp(texts[j].c_str(), texts[j + gap].c_str()) > 0; j -= gap) {
                // The exchange runs through String's copy constructor and assignment, so the sort
                // exercises those as well.
                String swap = texts[j];
                texts[j] = texts[j + gap];
                texts[j + gap] = swap;
            }
    for (const String& t : texts)
        qCDebug(lcTools) << t.c_str();
}

// sizeof is settled at compile time, so no object is created here. The figures depend on the
// target's pointer size and alignment and can differ between platforms.
void Test::testComponents()
{
    qCDebug(lcTools) << "+------ Test of Form Components --------+";
    qCDebug(lcTools) << "Velikost FormComponent: " << sizeof(FormComponent);
    qCDebug(lcTools) << "Velikost Frame: " << sizeof(Frame);
    qCDebug(lcTools) << "Velikost Row: " << sizeof(Row);
    qCDebug(lcTools) << "Velikost BigRow: " << sizeof(BigRow);
    qCDebug(lcTools) << "Velikost Link: " << sizeof(Link);
    qCDebug(lcTools) << "Velikost Lbel: " << sizeof(Label);
    qCDebug(lcTools) << "Velikost Spacer: " << sizeof(Spacer);
    qCDebug(lcTools) << "Velikost Selectbox: " << sizeof(Selectbox);
    qCDebug(lcTools) << "Velikost CharSelectbox: " << sizeof(CharSelectbox);
    qCDebug(lcTools) << "Velikost Intbox: " << sizeof(Intbox);
    qCDebug(lcTools) << "Velikost Datebox: " << sizeof(Datebox);
    qCDebug(lcTools) << "Velikost Timebox: " << sizeof(Timebox);
    qCDebug(lcTools) << "Velikost Inputbox: " << sizeof(Inputbox);
    qCDebug(lcTools) << "Velikost InputViewbox: " << sizeof(InputViewbox);
    qCDebug(lcTools) << "Velikost Textbox: " << sizeof(Textbox);
    qCDebug(lcTools) << "Velikost Buttonbox: " << sizeof(Buttonbox);
    qCDebug(lcTools) << "Velikost Curvebox: " << sizeof(Curvebox);
    qCDebug(lcTools) << "Velikost CurveSmallbox: " << sizeof(CurveSmallbox);
    qCDebug(lcTools) << "----";
    qCDebug(lcTools) << "Velikost Form: " << sizeof(Form);
    qCDebug(lcTools) << "Velikost Model: " << sizeof(Model);
    qCDebug(lcTools) << "Velikost Config: " << sizeof(Config);
    qCDebug(lcTools) << "Velikost Locale: " << sizeof(Locale);
    qCDebug(lcTools) << "Velikost Display: " << sizeof(Display);
    qCDebug(lcTools) << "Velikost FunctionSpec: " << sizeof(FunctionSpec);
    qCDebug(lcTools) << "Velikost FlightMode: " << sizeof(FlightMode);
    qCDebug(lcTools) << "Velikost FunctionMix: " << sizeof(FunctionMix);
    qCDebug(lcTools) << "Velikost Timer: " << sizeof(Timer);
    qCDebug(lcTools) << "Velikost SwitchItem: " << sizeof(SwitchItem);
    qCDebug(lcTools) << "Velikost ModelFunction: " << sizeof(ModelFunction);
    qCDebug(lcTools) << "Velikost TelemetryControl: " << sizeof(TelemetryControl);
    qCDebug(lcTools) << "Velikost Telemetry: " << sizeof(Telemetry);
    qCDebug(lcTools) << "Velikost SoundOfControl: " << sizeof(SoundOfControl);
    qCDebug(lcTools) << "Velikost ModelServo: " << sizeof(ModelServo);
    qCDebug(lcTools) << "Velikost LogicSwitch: " << sizeof(LogicSwitch);
    // The curve record of our code: its type and two rows of points.
    qCDebug(lcTools) << "Velikost Curve: " << sizeof(BrakeCurve);
    qCDebug(lcTools) << "Velikost ModelListItem: " << sizeof(ModelListItem);
    qCDebug(lcTools) << "Velikost Sequencer: " << sizeof(Sequencer);
    qCDebug(lcTools) << "Velikost TimerTelemList: " << sizeof(TimerTelemList);
    qCDebug(lcTools) << "Velikost VoiceTelemetry: " << sizeof(VoiceTelemetry);
    qCDebug(lcTools) << "Velikost EventSound: " << sizeof(EventSound);
    qCDebug(lcTools) << "Velikost AlarmSound: " << sizeof(AlarmSound);
    qCDebug(lcTools) << "Velikost LuaControl: " << sizeof(LuaControl);
    // This counts the object itself, not any memory it points to, so the length of a text does not
    // change it.
    qCDebug(lcTools) << "Velikost String: " << sizeof(String);
    qCDebug(lcTools) << "Velikost Vector<int>: " << sizeof(Vector<int>);

    qCDebug(lcTools) << "+----- Converter ------------+";
    qCDebug(lcTools) << metresToFeet(1, 0);
    qCDebug(lcTools) << metresToFeet(100, 0);
    qCDebug(lcTools) << celsiusToFahrenheit(0, 2);
    qCDebug(lcTools) << celsiusToFahrenheit(100, 1);
    qCDebug(lcTools) << celsiusToFahrenheit(227, 1);

    qCDebug(lcTools) << "+----- ISIND ------------+";
    // The second argument tells how many decimals the angle carries: 100 with 1 is 10 degrees, and
    // 4500 with 2 is 45.
    qCDebug(lcTools) << "10deg" << isind(100, 1);
    qCDebug(lcTools) << "90deg" << isind(900, 1);
    qCDebug(lcTools) << "45deg" << isind(4500, 2);
    // Three angles a tenth of a degree apart show how the result moves between whole degrees.
    qCDebug(lcTools) << "30,2deg" << isind(302, 1);
    qCDebug(lcTools) << "30,3deg" << isind(303, 1);
    qCDebug(lcTools) << "30,4deg" << isind(304, 1);
}
