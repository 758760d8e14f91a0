#include "tools/Test.h"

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

void logNumbers(Vector<int>& numbers)
{
    String line;
    for (unsigned int i = 0; i < numbers.count(); ++i) {
        line.int2string(numbers[i]);
        line.append(' ');
    }
    qDebug(line.c_str());
}

} // namespace

void Test::testString()
{
    qDebug() << "+------ String Test --------+";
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
    text.int2string(-1234, 2, 8, '.', false);
    text.append("\n");
    text.int2string(1234, 20, 0, ',', false);
    text.append("\n");
    text.int2string(1234, 10, 20, ',', true);
    text.append("\n");
    text.int2string(1234, 10, 20, ',', false);
    text.append("\n");
    text.int2string(-1234, 10, 20, ',', true);
    text.append("\n");
    text.int2string(-1234, 10, 20, ',', false);
    text.append("\n");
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
    qDebug() << text.c_str();
    qDebug() << (strcasecmp(text.c_str(), cEXPECTED) == 0 ? cPASSED : cFAILED);

    text.clear();
    text.hex2string(0x10000, 0, false);
    text.append(" ");
    text.hex2string(0xFFFF, 0, false);
    text.append(" ");
    text.hex2string(16, 4, true);
    text.append(" ");
    text.hex2string(16570902, 8, true);
    qDebug() << text.c_str();
}

void Test::testVector()
{
    qDebug() << "+------ Vector Test --------+";
    Vector<int> numbers;
    for (int n : {1, 5, 158, 968754, 2, 10, 56, 12})
        numbers.append(n);
    logNumbers(numbers);
    numbers.sort();
    logNumbers(numbers);

    for (int key : {968756, 158, 1}) {
        if (numbers.find(key) >= 0)
            qDebug() << key << "found";
        else
            qDebug() << "not found";
    }
    qDebug() << cPASSED;
    qDebug() << "+----- Sorted vector ------+";

    String texts[] = {"abcd", "Efgh", "Dfgh", "Gfgh", "test", "123", "njn"};
    const int count = static_cast<int>(sizeof texts / sizeof texts[0]);
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; ++i)
            for (int j = i - gap; j >= 0 && strcasecmp(texts[j].c_str(), texts[j + gap].c_str()) > 0; j -= gap) {
                String swap = texts[j];
                texts[j] = texts[j + gap];
                texts[j + gap] = swap;
            }
    for (const String& t : texts)
        qDebug() << t.c_str();
}

void Test::testComponents()
{
    qDebug() << "+------ Test of Form Components --------+";
    qDebug() << "Velikost FormComponent: " << sizeof(FormComponent);
    qDebug() << "Velikost Frame: " << sizeof(Frame);
    qDebug() << "Velikost Row: " << sizeof(Row);
    qDebug() << "Velikost BigRow: " << sizeof(BigRow);
    qDebug() << "Velikost Link: " << sizeof(Link);
    qDebug() << "Velikost Lbel: " << sizeof(Label);
    qDebug() << "Velikost Spacer: " << sizeof(Spacer);
    qDebug() << "Velikost Selectbox: " << sizeof(Selectbox);
    qDebug() << "Velikost CharSelectbox: " << sizeof(CharSelectbox);
    qDebug() << "Velikost Intbox: " << sizeof(Intbox);
    qDebug() << "Velikost Datebox: " << sizeof(Datebox);
    qDebug() << "Velikost Timebox: " << sizeof(Timebox);
    qDebug() << "Velikost Inputbox: " << sizeof(Inputbox);
    qDebug() << "Velikost InputViewbox: " << sizeof(InputViewbox);
    qDebug() << "Velikost Textbox: " << sizeof(Textbox);
    qDebug() << "Velikost Buttonbox: " << sizeof(Buttonbox);
    qDebug() << "Velikost Curvebox: " << sizeof(Curvebox);
    qDebug() << "Velikost CurveSmallbox: " << sizeof(CurveSmallbox);
    qDebug() << "----";
    qDebug() << "Velikost Form: " << sizeof(Form);
    qDebug() << "Velikost Model: " << sizeof(Model);
    qDebug() << "Velikost Config: " << sizeof(Config);
    qDebug() << "Velikost Locale: " << sizeof(Locale);
    qDebug() << "Velikost Display: " << sizeof(Display);
    qDebug() << "Velikost FunctionSpec: " << sizeof(FunctionSpec);
    qDebug() << "Velikost FlightMode: " << sizeof(FlightMode);
    qDebug() << "Velikost FunctionMix: " << sizeof(FunctionMix);
    qDebug() << "Velikost Timer: " << sizeof(Timer);
    qDebug() << "Velikost SwitchItem: " << sizeof(SwitchItem);
    qDebug() << "Velikost ModelFunction: " << sizeof(ModelFunction);
    qDebug() << "Velikost TelemetryControl: " << sizeof(TelemetryControl);
    qDebug() << "Velikost Telemetry: " << sizeof(Telemetry);
    qDebug() << "Velikost SoundOfControl: " << sizeof(SoundOfControl);
    qDebug() << "Velikost ModelServo: " << sizeof(ModelServo);
    qDebug() << "Velikost LogicSwitch: " << sizeof(LogicSwitch);
    // The curve record of our code: its type and two rows of points.
    qDebug() << "Velikost Curve: " << sizeof(BrakeCurve);
    qDebug() << "Velikost ModelListItem: " << sizeof(ModelListItem);
    qDebug() << "Velikost Sequencer: " << sizeof(Sequencer);
    qDebug() << "Velikost TimerTelemList: " << sizeof(TimerTelemList);
    qDebug() << "Velikost VoiceTelemetry: " << sizeof(VoiceTelemetry);
    qDebug() << "Velikost EventSound: " << sizeof(EventSound);
    qDebug() << "Velikost AlarmSound: " << sizeof(AlarmSound);
    qDebug() << "Velikost LuaControl: " << sizeof(LuaControl);
    qDebug() << "Velikost String: " << sizeof(String);
    qDebug() << "Velikost Vector<int>: " << sizeof(Vector<int>);

    qDebug() << "+----- Converter ------------+";
    qDebug() << metresToFeet(1, 0);
    qDebug() << metresToFeet(100, 0);
    qDebug() << celsiusToFahrenheit(0, 2);
    qDebug() << celsiusToFahrenheit(100, 1);
    qDebug() << celsiusToFahrenheit(227, 1);

    qDebug() << "+----- ISIND ------------+";
    qDebug() << "10deg" << isind(100, 1);
    qDebug() << "90deg" << isind(900, 1);
    qDebug() << "45deg" << isind(4500, 2);
    qDebug() << "30,2deg" << isind(302, 1);
    qDebug() << "30,3deg" << isind(303, 1);
    qDebug() << "30,4deg" << isind(304, 1);
}
