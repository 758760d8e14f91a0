#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"

using namespace ModelFileIo;

// Stand-ins for the servo, timer, logical-switch, sequencer, accelerometer and Lua-control
// records: each writes its record with "Type" and the key that names its slot; reading
// leaves the model's defaults.

void Model::saveServo(Json& json, const ModelServo&, int index)
{
    openRecord(json, "Servo");
    json.addIntMember("Index", index);
    json.closeObject();
}

int Model::loadServo(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveTimer(Json& json, Timer&)
{
    openRecord(json, "Timer");
    json.closeObject();
}

int Model::loadTimer(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveLogSwitch(Json& json, LogicSwitch&, int index)
{
    openRecord(json, "Log-Sw");
    json.addIntMember("Index", index);
    json.closeObject();
}

int Model::loadLogSwitch(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveSequence(Json& json, Sequencer*)
{
    json.openArray();
    for (int i = 0; i < cMAX_SEQUENCES; ++i) {
        openRecord(json, "Seq");
        json.addIntMember("ID", i + 1);
        json.closeObject();
    }
    json.closeArray();
}

int Model::loadSequence(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveAccelerometer(Json& json, AccelerometerSetting&)
{
    openRecord(json, "Accel");
    json.closeObject();
}

int Model::loadAccelerometer(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}

void Model::saveLuaCtrl(Json&, LuaControl*)
{
}

int Model::loadLuaCtrl(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}
