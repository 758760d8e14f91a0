#pragma once

#include "model/ModelFunction.h"

#include <cstdint>

class Json;
class String;
class SwitchItem;
struct JsonKeyValue;
struct JsonValue;
template <typename T>
class Vector;

// Version written into "Global" and compared when reading.
constexpr int cMODEL_FILE_VERSION = 678;
// This build's transmitter identity, written as "txID"; a file naming another one is flagged.
constexpr uint32_t cTRANSMITTER_ID = 0x2C5E0A17;
// Where model files were once written before their rename; a start removes one a kill left.
constexpr const char* cMODEL_TEMP_FILE = "./tmp";
constexpr const char* cMODEL_FOLDER = "./Model";
// The section that holds the model's own settings, and its member naming the language in use
// when the file was written.
constexpr const char* cGLOBAL_SECTION = "Global";
constexpr const char* cNAMES_LANGUAGE_KEY = "Names-Lang";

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
// An array of switch texts at the writer's position; putSwitches writes it as a member.
void putSwitchArray(Json& json, const SwitchItem* items, int count);
void putSwitches(Json& json, const char* key, const SwitchItem* items, int count);
// 1 when any bit of mask is set in bits, else 0.
void putFlag(Json& json, const char* key, unsigned int bits, unsigned int mask);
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
// Reads a clamped value into the bits of mask, shifted left by shift; the other bits stay.
void readBits(Vector<JsonKeyValue*>* object, const char* key, int min, int max, uint8_t* bits, uint8_t mask,
              int shift);
// A switch text member read into the item (reset first when present).
bool readSwitch(Vector<JsonKeyValue*>* object, const char* key, SwitchItem& item);
// An array member of switch texts read into items, entry by entry up to the first that is not
// a string and at most count; gives the number read.
int readSwitches(Vector<JsonKeyValue*>* object, const char* key, SwitchItem* items, int count);

// Integers of an array (a member, or an element of an array) read into values, each clamped into
// min ... max, from the first element up to the first that is not an integer and at most count;
// give the number read. Entries past count are ignored, never written.
int readClampedInts(Vector<JsonValue*>* array, int min, int max, int* values, int count);
int readClampedInts(Vector<JsonKeyValue*>* object, const char* key, int min, int max, int* values, int count);
// The same into a record's array field; the field's size is the limit.
template <typename T, int N>
int readClampedArray(Vector<JsonKeyValue*>* object, const char* key, int min, int max, T (&target)[N])
{
    int values[N];
    const int count = readClampedInts(object, key, min, max, values, N);
    for (int i = 0; i < count; ++i)
        target[i] = static_cast<T>(values[i]);
    return count;
}
// Copies a string member into a fixed name field when it holds at most size - 1 bytes.
bool readName(Vector<JsonKeyValue*>* object, const char* key, char* target, int size);
// For a parse callback that reads only "Global" sections: the members of one, else null with
// keep set to what the callback returns (an object with no type may be part of a section).
Vector<JsonKeyValue*>* globalSection(JsonValue* value, bool* keep);

// A sound file name from the file into a 15-byte field: taken only when it holds at most 14
// bytes and stays inside its folder (isDataPath).
bool takeSoundName(String* text, char (&target)[15]);

// True for a picture or sound path that a model file may name: empty, or relative and
// inside the data folder (the "./Img/..." form of the picture chooser is such a path).
bool isDataPath(const char* path);

} // namespace ModelFileIo
