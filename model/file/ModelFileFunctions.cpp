#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"

using namespace ModelFileIo;

// Stand-ins for the function, flight-mode and mix records until their full keys are read and
// written. They carry only what the frame needs to keep the lists aligned: the function codes,
// the flight modes with id and label, and one specification and mix value per flight mode.

namespace {

constexpr int cMAX_FUNCTION_CODE = 42;

} // namespace

void Model::saveFunction(Json& json, ModelFunction& function)
{
    openRecord(json, "Function");
    json.addIntMember("ID", function.code);
    json.closeObject();
}

int Model::loadFunction(Model* model, Vector<JsonKeyValue*>* object)
{
    int code;
    if (!readInt(object, "ID", &code) || code < 1 || code > cMAX_FUNCTION_CODE)
        return 1;
    if (model->getFunctionById(static_cast<short>(code), nullptr))
        return 1;
    if (model->functions.count() < cMAX_FUNCTIONS)
        model->functions.append(ModelFunction(static_cast<short>(code)));
    return 0;
}

void Model::saveFunctionSpec(Json& json, FunctionSpec& spec, int flightModeIndex)
{
    openRecord(json, "Function-Spec");
    json.addIntMember("Flight-Mode", flightModeIndex);
    json.addIntMember("Function-Id", spec.code);
    json.closeObject();
}

int Model::loadFunctionSpec(Model* model, Vector<JsonKeyValue*>* object)
{
    int mode;
    int code;
    if (!readInt(object, "Flight-Mode", &mode) || !readInt(object, "Function-Id", &code) || mode < 0)
        return 1;
    if (mode >= model->flightModeCount)
        return 0;
    if (code < 1 || code > cMAX_FUNCTION_CODE)
        return 1;
    Vector<FunctionSpec>& specs = model->flightModes[mode].specs;
    for (unsigned int i = 0; i < specs.count(); ++i) {
        if (specs[i].code == code)
            return 1;
    }
    if (specs.count() < cMAX_FUNCTIONS)
        specs.append(FunctionSpec(static_cast<short>(code)));
    return 0;
}

void Model::saveMode(Json& json, FlightMode& mode)
{
    openRecord(json, "Fl-Mode");
    json.addIntMember("ID", mode.id);
    json.addStringMember("Label", mode.label.c_str());
    json.closeObject();
}

int Model::loadFlightMode(Model* model, Vector<JsonKeyValue*>* object)
{
    int id = 0;
    readInt(object, "ID", &id);
    if (id < 0)
        id = 0;
    int highest = 0;
    bool used = false;
    for (int i = 0; i < model->flightModeCount; ++i) {
        if (model->flightModes[i].id == id)
            used = true;
        if (model->flightModes[i].id > highest)
            highest = model->flightModes[i].id;
    }
    if (id == 0 || used)
        id = highest + 1;
    if (model->flightModeCount >= cMAX_FLIGHT_MODES)
        return 0;
    FlightMode& mode = model->flightModes[model->flightModeCount];
    mode = FlightMode();
    mode.id = static_cast<unsigned short>(id);
    if (String* label = Json::findString("Label", object))
        mode.label.assign(*label);
    ++model->flightModeCount;
    return 0;
}

void Model::saveMix(Json& json, FunctionMix&, int flightModeIndex)
{
    openRecord(json, "Mix");
    json.addIntMember("Flight-Mode", flightModeIndex);
    json.closeObject();
}

int Model::loadMix(Model* model, Vector<JsonKeyValue*>* object)
{
    int mode;
    if (!readInt(object, "Flight-Mode", &mode) || mode < 0)
        return 1;
    if (mode >= model->flightModeCount)
        return 0;
    Vector<FunctionMix>& values = model->flightModes[mode].mixValues;
    if (values.count() < cMAX_MIXES)
        values.append(FunctionMix());
    return 0;
}

void Model::saveSnapRoll(int flightModeIndex, Json& json, SnapRoll&)
{
    openRecord(json, "SnapRoll");
    json.addIntMember("Flight-Mode", flightModeIndex);
    json.closeObject();
}

int Model::loadSnapRoll(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}
