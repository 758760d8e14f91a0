#pragma once

#include "model/ModelFunction.h"

#include <cstdint>

class Json;
class String;
class SwitchItem;
struct JsonKeyValue;
template <typename T>
class Vector;

// Version written into "Global" and compared when reading.
constexpr int cMODEL_FILE_VERSION = 678;
// This build's transmitter identity, written as "txID"; a file naming another one is flagged.
constexpr uint32_t cTRANSMITTER_ID = 0x2C5E0A17;
// Model files are written here first and then renamed over the target.
constexpr const char* cMODEL_TEMP_FILE = "./tmp";
constexpr const char* cMODEL_FOLDER = "./Model";

// Result codes of Model::load and Model::save.
enum : int {
    cMODEL_LOAD_FAILED = 21,
    cMODEL_SAVE_FAILED = 20,
};

// Points each curve type stores in "Points-In" and "Points-Out".
int curveFilePointCount(int type);
void saveCurve(Json& json, CurveType type, signed char* in, signed char* out);
void loadCurve(CurveType* type, signed char* in, signed char* out, Vector<JsonKeyValue*>* object);

// Small readers and writers shared by the model file's section code.
namespace ModelFileIo {

void putSwitch(Json& json, const char* key, const SwitchItem& item);
// Opens a list wrapper {"Type": type, "Data": [ ... as the member key; closeWrapper ends it.
void openWrapper(Json& json, const char* key, const char* type);
void closeWrapper(Json& json);
// Opens a record object {"Type": type, ... at the writer's position.
void openRecord(Json& json, const char* type);

// A present integer member; the reading helpers leave the target alone when it is missing.
bool readInt(Vector<JsonKeyValue*>* object, const char* key, int* value);
// Clamped into min ... max.
bool readClamped(Vector<JsonKeyValue*>* object, const char* key, int min, int max, int* value);
template <typename T>
bool readClampedTo(Vector<JsonKeyValue*>* object, const char* key, int min, int max, T* target)
{
    int value;
    if (!readClamped(object, key, min, max, &value))
        return false;
    *target = static_cast<T>(value);
    return true;
}
// Sets the bits of mask when the value is not 0, clears them when it is 0.
void readFlag(Vector<JsonKeyValue*>* object, const char* key, uint8_t* bits, uint8_t mask);
void readFlag32(Vector<JsonKeyValue*>* object, const char* key, uint32_t* bits, uint32_t mask);
// A switch text member read into the item (reset first when present).
bool readSwitch(Vector<JsonKeyValue*>* object, const char* key, SwitchItem& item);
// Copies a string member into a fixed name field when it holds at most size - 1 bytes.
bool readName(Vector<JsonKeyValue*>* object, const char* key, char* target, int size);

// True for a picture or sound path that a model file may name: empty, or relative and
// inside the data folder (the "./Img/..." form of the picture chooser is such a path).
bool isDataPath(const char* path);

} // namespace ModelFileIo
