#pragma once

#include "base/String.h"
#include "base/Vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>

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
    // A model file whose name is longer than fileName holds: its whole name (fileName stays
    // empty). Such a row is shown, never loaded, moved or deleted.
    String longFileName;
};

constexpr int cMODEL_LIST_PAGE = 20;

// The model files in "./Model" (names ending in ".jsn"), in the list's order: by the four-digit
// place the names begin with, then by the rest of the name. One page from index start, each row
// read from its file's "Global" section; a file that does not parse is a row named after the
// file whose description says so. A file whose name is longer than 14 characters is a row too,
// with its name in longFileName and a description that says so: it is listed, not lost. The number of files goes to *total,
// the rows just before and after the page to *previous and *next (cleared when there is none).
// The caller deletes the list.
Vector<ModelListItem>* getModels(int start, int* total, ModelListItem* previous, ModelListItem* next, bool flag);
// Exchanges two rows and their files: the models move, the four-digit places and the row
// numbers stay. Places the list shares are made distinct first (files renamed in list order),
// and the settings follow the active model's file. 0, 4 when the list has no room for places,
// 5 when a row's file is gone or a new name is taken, 2 when a rename failed (the files are
// then as they were).
int swapModels(ModelListItem& a, ModelListItem& b);
// As swapModels, with the files moved on the file worker: done gets the result and the two rows
// as they then stand, on the firmware thread (at once for rows without files); the settings
// follow the active model's file there and are saved on the worker.
using SwappedRows = std::function<void(int result, const ModelListItem& a, const ModelListItem& b)>;
void swapModelsInBackground(const ModelListItem& a, const ModelListItem& b, SwappedRows done);
// Deletes a model file in "./Model": 0, 5 for the active model's file or a name that is not a
// model file there, 2 when it cannot be removed.
int deleteModel(const char* fileName);
// As deleteModel, with the file removed on the file worker; done gets the result on the firmware
// thread (at once when the name is refused).
void deleteModelInBackground(const char* fileName, std::function<void(int)> done);
// Reader filter that takes only the "Global" section into a ModelListItem, then stops with 6.
bool parseModelsCallback(JsonValue* value, JsonError* error, void* item);
// Completes what a program killed while it made a new model left in "./Model" by the way of
// earlier versions: an empty model file beside its whole temporary (".<name>.<pid>-<n>.tmp" of
// an ended process) gets that temporary's content. The number completed.
int completeInterruptedModels();
// Saves the active model, then the settings; 0 or the code of the step that failed, whose file
// and reason are then this thread's lastWriteFailure().
int saveAll();
// As saveAll, with the files written on the file worker: the step does not wait. done (may be
// null) gets the result on the firmware thread once the model and the settings landed, after a
// failure was said on the status line.
void saveAllInBackground(std::function<void(int)> done);
// The active model's part of saveAllInBackground alone: done (may be null) gets the result on the
// firmware thread, the failure as that thread's lastWriteFailure(); nothing is said.
void saveModelInBackground(std::function<void(int)> done);
// Says on the status line and on standard error that the model file left was changed by
// another program and that this program's model went to savedAs.
void reportDisplacedFile(const char* left, const char* savedAs);
// strncpy of n bytes, then a zero at dest[n]; dest holds n + 1 bytes.
void copyString(char* dest, const char* source, size_t n);
// Replaces line ends and ';' by '|' so the text fits one field of a ';'-separated line.
void safeString(String& text);
