#pragma once

#include "base/String.h"
#include "base/Vector.h"

#include <cstddef>
#include <cstdint>

struct JsonValue;
typedef int32_t JsonError;

// One row of the model-selection list.
struct ModelListItem
{
    uint32_t receiverId = 0;
    String name;
    int32_t modelType = 1;
    char fileName[15] = {};
    int16_t number = 0;
    uint16_t date = 0;
    String description;
};

constexpr int cMODEL_LIST_PAGE = 20;
constexpr int cMODEL_LIST_TOTAL = 123;

// One page of the list from index start; the total goes to *total. The caller deletes the list.
Vector<ModelListItem>* getModels(int start, int* total, ModelListItem* first, ModelListItem* last, bool flag);
// Exchanges two rows: the models move, the four-digit places and the row numbers stay.
int swapModels(ModelListItem& a, ModelListItem& b);
int deleteModel(const char* fileName);
// Reader filter that takes only the "Global" section into a ModelListItem, then stops with 6.
bool parseModelsCallback(JsonValue* value, JsonError* error, void* item);
// Saves the active model, then the settings; 0 or the code of the step that failed, whose file
// and reason are then this thread's lastWriteFailure().
int saveAll();
// strncpy of n bytes, then a zero at dest[n]; dest holds n + 1 bytes.
void copyString(char* dest, const char* source, size_t n);
// Replaces line ends and ';' by '|' so the text fits one field of a ';'-separated line.
void safeString(String& text);
