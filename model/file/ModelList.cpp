#include "model/file/ModelList.h"

#include "base/FileFolder.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/ThreadSafety.h"
#include "base/WriteFailure.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/LocaleMessages.h"
#include "ui/Form.h"

#include <sys/stat.h>
#include <dirent.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

constexpr int cPLACE_DIGITS = 4;
constexpr int cMAX_PLACE = 9999;
constexpr int cRESULT_MESSAGE_SECONDS = 3;
constexpr int cDISPLACED_MESSAGE_SECONDS = 10;
constexpr int cPARSE_STOPPED = 6;
constexpr int cMESSAGE_UNREADABLE = 334;
constexpr int cMESSAGE_NAME_TOO_LONG = 592;
// A folder with more files than this shows only the first ones it lists, and no more entries
// than cMAX_SCANNED_ENTRIES are looked at.
constexpr size_t cMAX_LISTED_FILES = 9999;
constexpr int cMAX_SCANNED_ENTRIES = 40000;
// The system writes "Global" first, in well under a kilobyte; a file that has not given it
// within this many bytes counts as unreadable, so a page of large files is read quickly.
constexpr int cHEADER_BYTES = 8192;
// Holds a model for a moment while two files of the same rest exchange their contents; a model
// name ending in .jsn, so a stop in between leaves it in the list, not lost.
constexpr const char* cSWAP_FILE = "0000Swap.jsn";

// File helper results passed on to the screen.
constexpr int cFAILED = 2;
constexpr int cNO_PLACE = 4;
constexpr int cREFUSED = 5;

constexpr int cMODEL_TYPE_GENERAL = 3;

// A model file's name split into its four-digit place (-1 without one) and the rest.
struct ModelFileName
{
    std::string name;
    uint16_t date = 0;
    int place = -1;
    // Longer than a row's file name holds: listed, never moved.
    bool tooLong = false;

    const char* rest() const { return name.c_str() + (place >= 0 ? cPLACE_DIGITS : 0); }
};

int placeOf(const char* name)
{
    int place = 0;
    for (int i = 0; i < cPLACE_DIGITS; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        place = place * 10 + (name[i] - '0');
    }
    return place;
}

// A model file's name of any length: ends in ".jsn", no leading '.', no folder part.
bool hasModelFileShape(const char* name)
{
    const size_t length = std::strlen(name);
    return length > 4 && name[0] != '.' && strcasecmp(name + length - 4, ".jsn") == 0 && isConfinedName(name)
        && !std::strchr(name, '/');
}

bool isModelFileName(const char* name)
{
    return hasModelFileShape(name) && std::strlen(name) < sizeof ModelListItem::fileName;
}

// The list's order: files with a place by place, then the others; ties by the rest of the name
// without regard to case, then byte by byte, so the order never depends on the folder.
bool listsBefore(const ModelFileName& a, const ModelFileName& b)
{
    if ((a.place >= 0) != (b.place >= 0))
        return a.place >= 0;
    if (a.place != b.place)
        return a.place < b.place;
    const int folded = strcasecmp(a.rest(), b.rest());
    if (folded != 0)
        return folded < 0;
    return std::strcmp(a.rest(), b.rest()) < 0;
}

// The model files of the folder in list order; withLongNames adds those whose names do not fit
// a row's file name.
std::vector<ModelFileName> listModelFiles(bool withLongNames)
{
    std::vector<ModelFileName> files;
    DIR* dir = nullptr;
    if (openDir(cMODEL_FOLDER, &dir) != 0)
        return files;
    FileFolder entry;
    for (int scanned = 0; scanned < cMAX_SCANNED_ENTRIES; ++scanned) {
        const int read = readDirConfined(cMODEL_FOLDER, &dir, &entry);
        if (read == 3)
            continue;
        if (read != 0)
            break;
        if (entry.isFolder() || !hasModelFileShape(entry.name.c_str()))
            continue;
        const bool tooLong = !isModelFileName(entry.name.c_str());
        if (tooLong && !withLongNames)
            continue;
        ModelFileName file;
        file.tooLong = tooLong;
        file.name = entry.name.c_str();
        file.date = entry.date;
        file.place = placeOf(file.name.c_str());
        files.push_back(std::move(file));
        if (files.size() >= cMAX_LISTED_FILES)
            break;
    }
    closeDir(&dir);
    std::sort(files.begin(), files.end(), listsBefore);
    return files;
}

// The first cHEADER_BYTES bytes of a file, read without the JSON files' lock: a read held by a
// folder that does not answer keeps no other JSON file waiting.
bool readHeader(const char* path, std::string* bytes)
{
    FILE* file = nullptr;
    if (openFileRead(path, &file) != 0)
        return false;
    bytes->resize(cHEADER_BYTES);
    int count = 0;
    const bool read = readFile(&(*bytes)[0], cHEADER_BYTES, &file, &count) == 0;
    closeFile(&file);
    bytes->resize(static_cast<size_t>(count));
    return read;
}

// Fills a row from the file's "Global" section; a file that does not parse gives a row named
// after the file that says so.
void readEntry(const ModelFileName& file, int index, ModelListItem* item)
{
    *item = ModelListItem();
    if (file.tooLong)
        item->longFileName.assign(file.name.c_str());
    else
        copyString(item->fileName, file.name.c_str(), sizeof item->fileName - 1);
    item->number = static_cast<int16_t>(index + 1);
    item->date = file.date;
    String path;
    int parsed = 2;
    std::string header;
    if (joinPath(cMODEL_FOLDER, file.name.c_str(), &path) == 0 && readHeader(path.c_str(), &header)) {
        JsonMemory input;
        input.data = header.data();
        input.size = header.size();
        Json json;
        parsed = json.Parse(ReadMemory, parseModelsCallback, &input, item);
    }
    if (file.tooLong) {
        if (parsed != cPARSE_STOPPED) {
            item->modelType = cMODEL_TYPE_GENERAL;
            item->name.assign(file.name.c_str());
        }
        item->receiverId = 0;
        item->description.assign(*locale.get(cMESSAGE_NAME_TOO_LONG));
        return;
    }
    if (parsed == cPARSE_STOPPED)
        return;
    item->receiverId = 0;
    item->modelType = cMODEL_TYPE_GENERAL;
    item->name.assign(file.name.c_str());
    item->description.assign(*locale.get(cMESSAGE_UNREADABLE));
}

// The active model's file as the settings and the model name it when a move of files starts,
// taken on the firmware thread; the moves follow it, and the firmware thread takes the new name
// once they are done (followMove).
struct ActiveFiles
{
    std::string settingsFile;
    std::string modelFile;
    // Set once the active model's file moved.
    bool moved = false;

    bool holds(const char* name) const { return name[0] && (settingsFile == name || modelFile == name); }
};

ActiveFiles activeFiles()
{
    ActiveFiles active;
    active.settingsFile = config.getModelFile();
    active.modelFile = config.model.fileName;
    return active;
}

// Firmware thread: points the settings and the active model at the model's file after it moved.
// save writes the settings: at once, or on the file worker.
void followMove(const ActiveFiles& active, bool waitForSave)
{
    if (!active.moved)
        return;
    const char* fileName = active.modelFile.c_str();
    config.setModelFile(fileName);
    Model::startEditing();
    copyString(config.model.fileName, fileName, sizeof config.model.fileName - 1);
    config.model.finishEditing(false);
    if (waitForSave)
        config.save();
    else
        config.saveInBackground();
}

bool isActiveFile(const char* name)
{
    return name[0] && (std::strcmp(name, config.getModelFile()) == 0 || std::strcmp(name, config.model.fileName) == 0);
}

// Any thread: touches the files and active alone.
int moveModelFile(const char* from, const char* to, ActiveFiles* active)
{
    String source;
    String target;
    if (joinPath(cMODEL_FOLDER, from, &source) != 0 || joinPath(cMODEL_FOLDER, to, &target) != 0)
        return cREFUSED;
    const bool isActive = active->holds(from);
    const int moved = moveFileNew(source.c_str(), target.c_str());
    if (moved == 0 && isActive) {
        active->settingsFile = to;
        active->modelFile = to;
        active->moved = true;
    }
    return moved;
}

std::string placed(int place, const char* rest)
{
    char digits[cPLACE_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%04d", place);
    return std::string(digits) + rest;
}

// Gives every file a place of its own, in list order, so that exchanging the rests of two rows
// moves exactly those two. Places only grow, and the files are renamed from the last on, so no
// new name is one still in use. 4 when a place would pass 9999 or a name grow too long (nothing
// renamed then), else the first failed move's code. The new names go to *files.
int renumber(std::vector<ModelFileName>* files, ActiveFiles* active)
{
    std::vector<std::string> names;
    int previous = 0;
    for (const ModelFileName& file : *files) {
        const int place = file.place > previous ? file.place : previous + 1;
        names.push_back(place == file.place ? file.name : placed(place, file.rest()));
        if (place > cMAX_PLACE || names.back().size() >= sizeof ModelListItem::fileName)
            return cNO_PLACE;
        previous = place;
    }
    for (size_t i = files->size(); i-- > 0;) {
        ModelFileName& file = (*files)[i];
        if (file.name == names[i])
            continue;
        const int moved = moveModelFile(file.name.c_str(), names[i].c_str(), active);
        if (moved != 0)
            return moved;
        file.name = names[i];
        file.place = placeOf(file.name.c_str());
    }
    return 0;
}

bool hasOwnPlaces(const std::vector<ModelFileName>& files)
{
    int previous = 0;
    for (const ModelFileName& file : files) {
        if (file.place <= previous)
            return false;
        previous = file.place;
    }
    return true;
}

// Exchanges the models of two files that have places of their own: each model takes the other's
// place and keeps its own rest. The files are back as they were when a step fails.
int exchangeFiles(const ModelFileName& a, const ModelFileName& b, std::string* newA, std::string* newB,
                  ActiveFiles* active)
{
    *newA = placed(a.place, b.rest());
    *newB = placed(b.place, a.rest());
    if (*newA == a.name) {
        // Same rest: the names stay and the contents change places.
        int result = moveModelFile(a.name.c_str(), cSWAP_FILE, active);
        if (result != 0)
            return result;
        result = moveModelFile(b.name.c_str(), a.name.c_str(), active);
        if (result != 0) {
            moveModelFile(cSWAP_FILE, a.name.c_str(), active);
            return result;
        }
        result = moveModelFile(cSWAP_FILE, b.name.c_str(), active);
        if (result != 0) {
            moveModelFile(a.name.c_str(), b.name.c_str(), active);
            moveModelFile(cSWAP_FILE, a.name.c_str(), active);
        }
        return result;
    }
    int result = moveModelFile(a.name.c_str(), newB->c_str(), active);
    if (result != 0)
        return result;
    result = moveModelFile(b.name.c_str(), newA->c_str(), active);
    if (result != 0)
        moveModelFile(newB->c_str(), a.name.c_str(), active);
    return result;
}

void exchangeRows(ModelListItem& a, ModelListItem& b)
{
    const uint32_t receiverId = a.receiverId;
    a.receiverId = b.receiverId;
    b.receiverId = receiverId;
    String text(a.name);
    a.name = b.name;
    b.name = text;
    const int32_t modelType = a.modelType;
    a.modelType = b.modelType;
    b.modelType = modelType;
    const uint16_t date = a.date;
    a.date = b.date;
    b.date = date;
    text = a.description;
    a.description = b.description;
    b.description = text;
}

} // namespace

Vector<ModelListItem>* getModels(int start, int* total, ModelListItem* previous, ModelListItem* next, bool)
{
    Vector<ModelListItem>* list = new (std::nothrow) Vector<ModelListItem>();
    if (!list)
        return nullptr;
    *list = Vector<ModelListItem>(cMODEL_LIST_PAGE);
    const std::vector<ModelFileName> files = listModelFiles(true);
    const int count = static_cast<int>(files.size());
    if (total)
        *total = count;
    if (start < 0)
        start = 0;
    for (int i = start; i < start + cMODEL_LIST_PAGE && i < count; ++i) {
        ModelListItem item;
        readEntry(files[static_cast<size_t>(i)], i, &item);
        if (list->append(item) != 0)
            break;
    }
    if (previous) {
        if (start > 0 && start <= count)
            readEntry(files[static_cast<size_t>(start - 1)], start - 1, previous);
        else
            *previous = ModelListItem();
    }
    if (next) {
        if (start + cMODEL_LIST_PAGE < count)
            readEntry(files[static_cast<size_t>(start + cMODEL_LIST_PAGE)], start + cMODEL_LIST_PAGE, next);
        else
            *next = ModelListItem();
    }
    return list;
}

namespace {

// The file part of an exchange of two rows (any thread): a and b take their new file names.
int swapFiles(ModelListItem& a, ModelListItem& b, ActiveFiles* active)
{
    // Files whose names do not fit a row are never renamed: they keep their places.
    std::vector<ModelFileName> files = listModelFiles(false);
    const auto find = [&files](const char* name) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    };
    const int indexA = find(a.fileName);
    const int indexB = find(b.fileName);
    if (indexA < 0 || indexB < 0 || indexA == indexB)
        return cREFUSED;
    if (!hasOwnPlaces(files)) {
        const int result = renumber(&files, active);
        if (result != 0)
            return result;
    }
    std::string newA;
    std::string newB;
    const int result =
        exchangeFiles(files[static_cast<size_t>(indexA)], files[static_cast<size_t>(indexB)], &newA, &newB, active);
    if (result != 0)
        return result;
    exchangeRows(a, b);
    copyString(a.fileName, newA.c_str(), sizeof a.fileName - 1);
    copyString(b.fileName, newB.c_str(), sizeof b.fileName - 1);
    return 0;
}

} // namespace

int swapModels(ModelListItem& a, ModelListItem& b)
{
    // Rows without a file name stand for no file: only the rows change.
    if (!a.fileName[0] || !b.fileName[0]) {
        exchangeRows(a, b);
        return 0;
    }
    ActiveFiles active = activeFiles();
    const int result = swapFiles(a, b, &active);
    followMove(active, true);
    return result;
}

void swapModelsInBackground(const ModelListItem& a, const ModelListItem& b, SwappedRows done)
{
    struct Swap
    {
        ModelListItem a;
        ModelListItem b;
        ActiveFiles active;
    };
    auto swap = std::make_shared<Swap>();
    swap->a = a;
    swap->b = b;
    if (!a.fileName[0] || !b.fileName[0]) {
        exchangeRows(swap->a, swap->b);
        done(0, swap->a, swap->b);
        return;
    }
    swap->active = activeFiles();
    FileWork::post(
        "", [swap] { return swapFiles(swap->a, swap->b, &swap->active); },
        [swap, done](int result) {
            followMove(swap->active, false);
            done(result, swap->a, swap->b);
        });
}

namespace {

// The file part of a delete (any thread).
int removeModelFile(const String& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return cREFUSED;
    // unlink removes a link itself, never what it points to.
    return unlinkFile(path.c_str()) == 0 ? 0 : cFAILED;
}

// Firmware thread: the path of a model file that may be deleted, or false.
bool deletablePath(const char* fileName, String* path)
{
    return fileName && isModelFileName(fileName) && !isActiveFile(fileName)
        && joinPath(cMODEL_FOLDER, fileName, path) == 0;
}

} // namespace

int deleteModel(const char* fileName)
{
    String path;
    return deletablePath(fileName, &path) ? removeModelFile(path) : cREFUSED;
}

void deleteModelInBackground(const char* fileName, std::function<void(int)> done)
{
    auto path = std::make_shared<String>();
    if (!deletablePath(fileName, path.get())) {
        done(cREFUSED);
        return;
    }
    FileWork::post("", [path] { return removeModelFile(*path); }, std::move(done));
}

bool parseModelsCallback(JsonValue* value, JsonError* error, void* context)
{
    bool keep = false;
    Vector<JsonKeyValue*>* object = ModelFileIo::globalSection(value, &keep);
    if (!object)
        return keep;
    ModelListItem* item = static_cast<ModelListItem*>(context);
    if (int* receiverId = Json::findInt("Receiver-ID", object))
        item->receiverId = static_cast<uint32_t>(*receiverId);
    ModelFileIo::readClampedTo(object, "Model-Type", 1, 4, &item->modelType);
    if (String* name = Json::findString("Name", object))
        item->name.assign(*name);
    if (String* description = Json::findString("Desc", object))
        item->description.assign(*description);
    *error = cPARSE_STOPPED;
    return false;
}

namespace {

// The process of a temporary named ".<name>.<pid>-<n>.tmp" for the model file name, else 0.
long temporaryOf(const char* entry, const char* name)
{
    const size_t nameLength = std::strlen(name);
    if (entry[0] != '.' || std::strncmp(entry + 1, name, nameLength) != 0 || entry[1 + nameLength] != '.')
        return 0;
    const char* p = entry + 2 + nameLength;
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || pid <= 0)
        return 0;
    p = end + 1;
    std::strtol(p, &end, 10);
    return end != p && std::strcmp(end, ".tmp") == 0 ? pid : 0;
}

bool processRuns(long pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A whole model: a JSON object that parses to its end.
bool isWholeModel(const char* path)
{
    Json json;
    return json.Parse(ReadChunk, nullptr, path, nullptr) == 0 && json.root.getObject()
        && Json::findObject(cGLOBAL_SECTION, json.root.getObject());
}

} // namespace

int completeInterruptedModels()
{
    std::vector<std::string> entries;
    DIR* dir = ::opendir(cMODEL_FOLDER);
    if (!dir)
        return 0;
    for (int scanned = 0; scanned < cMAX_SCANNED_ENTRIES; ++scanned) {
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        entries.push_back(e->d_name);
    }
    ::closedir(dir);
    int completed = 0;
    for (const std::string& name : entries) {
        String model;
        struct stat st;
        if (!isModelFileName(name.c_str()) || joinPath(cMODEL_FOLDER, name.c_str(), &model) != 0
            || ::lstat(model.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
            continue;
        for (const std::string& other : entries) {
            const long pid = temporaryOf(other.c_str(), name.c_str());
            String temp;
            struct stat tempStat;
            if (pid <= 0 || processRuns(pid) || joinPath(cMODEL_FOLDER, other.c_str(), &temp) != 0
                || ::lstat(temp.c_str(), &tempStat) != 0 || !S_ISREG(tempStat.st_mode) || tempStat.st_size == 0
                || !isWholeModel(temp.c_str()))
                continue;
            if (::rename(temp.c_str(), model.c_str()) == 0) {
                ++completed;
                break;
            }
        }
    }
    return completed;
}

void reportDisplacedFile(const char* left, const char* savedAs)
{
    // Short enough for the status line; standard error gives the reason.
    char text[40];
    std::snprintf(text, sizeof text, "Saved as %s", savedAs);
    Form::setStatusMessage(text, cDISPLACED_MESSAGE_SECONDS);
    std::fprintf(stderr, "The model file Model/%s was changed by another program since this one loaded it; it is "
                 "left as it is, and this program's model is saved as Model/%s.\n", left, savedAs);
    std::fflush(stderr);
}

namespace {

// The active model's save: a copy of it and what it writes, made on the firmware thread; the
// write touches the copy alone.
struct ModelSave
{
    // The active model's file name when the copy was made: a model loaded in its place since
    // takes nothing of this save.
    char plannedName[sizeof Model::fileName] = {};
    std::unique_ptr<Model> copy;
    Model::SavePlan plan;
    int planned = 0;
    WriteFailure failure;
    // Planned while another save of the active model was on its way: its file state then was
    // not yet this model's.
    bool behindAnother = false;
};

// The model save written last, on whichever thread: a save queued behind it judges the file
// against what that save left, not against what was loaded, so saves queued one behind the other
// land on the model's own file in order, the newest last.
struct LastWritten
{
    std::string plannedName;
    bool landed = false;
    Model::SavedState state;
};
Mutex lastWrittenMutex;
LastWritten lastWritten GUARDED_BY(lastWrittenMutex);
// Firmware thread: the active model's saves handed to the file worker and not yet back.
int modelSavesOnTheirWay = 0;

std::shared_ptr<ModelSave> planModelSave()
{
    auto save = std::make_shared<ModelSave>();
    save->copy.reset(new (std::nothrow) Model(config.getChannels()));
    if (!save->copy)
        return nullptr;
    Model::startEditing();
    *save->copy = config.model;
    std::memcpy(save->plannedName, config.model.fileName, sizeof save->plannedName);
    config.model.finishEditing(false);
    save->planned = save->copy->planSave(true, &save->plan);
    return save;
}

// Any thread: writes the copy; a failure names the model's own file, not the temporary it was
// written through, and is kept for the firmware thread.
int writeModelSave(ModelSave& save)
{
    if (!save.plan.write)
        return save.planned;
    {
        MutexLock lock(lastWrittenMutex);
        if (save.behindAnother && lastWritten.landed && lastWritten.plannedName == save.plannedName) {
            save.copy->followSave(lastWritten.state, &save.plan);
            copyString(save.plannedName, save.copy->fileName, sizeof save.plannedName - 1);
        }
    }
    clearWriteFailure();
    const int result = save.copy->writePlanned(save.plan);
    {
        MutexLock lock(lastWrittenMutex);
        lastWritten.plannedName = save.plannedName;
        lastWritten.landed = result == 0;
        lastWritten.state = save.copy->savedState();
    }
    String target;
    if (result != 0 && joinPath(cMODEL_FOLDER, save.copy->fileName, &target) == 0) {
        const WriteFailure failure = lastWriteFailure();
        if (failure.reason.empty())
            noteWriteFailure(target.c_str(), failure.error);
        else
            noteWriteFailure(target.c_str(), failure.reason.c_str());
    }
    if (result != 0)
        save.failure = lastWriteFailure();
    return result;
}

// Firmware thread: a newly named model stays connected to its file, whatever the save gave.
void adoptModelSave(ModelSave& save, int result)
{
    Model& copy = *save.copy;
    if (std::strncmp(config.model.fileName, save.plannedName, sizeof save.plannedName) != 0)
        return;
    Model::startEditing();
    copyString(config.model.fileName, copy.fileName, sizeof config.model.fileName - 1);
    config.model.adoptSavedState(copy);
    config.model.finishEditing(false);
    if (result == 0 && copy.displacedFile[0])
        reportDisplacedFile(copy.displacedFile, copy.fileName);
    config.setModelFile(copy.fileName);
}

void showSaveAllFailure(int result)
{
    // The file that failed on a line of its own, as the pilot finds it in the data folder.
    String text(*locale.get(cRESULT_MESSAGE_BASE + result));
    const char* failed = lastWriteFailure().path.c_str();
    while (failed[0] == '.' && failed[1] == '/')
        failed += 2;
    if (*failed) {
        text.append('\n');
        text.append(failed);
    }
    Form::setStatusMessage(&text, cRESULT_MESSAGE_SECONDS);
}

} // namespace

int saveAll()
{
    // What was handed to the file worker lands first.
    FileWork::finishAll();
    int result = cMODEL_SAVE_FAILED;
    const std::shared_ptr<ModelSave> save = planModelSave();
    if (save) {
        clearWriteFailure();
        result = writeModelSave(*save);
        adoptModelSave(*save, result);
        if (result == 0)
            result = config.save(true);
        else
            config.noteNotSaved();
    }
    if (result != 0)
        showSaveAllFailure(result);
    return result;
}

void saveModelInBackground(std::function<void(int)> done)
{
    const std::shared_ptr<ModelSave> save = planModelSave();
    if (!save) {
        clearWriteFailure();
        if (done)
            done(cMODEL_SAVE_FAILED);
        return;
    }
    save->behindAnother = modelSavesOnTheirWay > 0;
    ++modelSavesOnTheirWay;
    FileWork::post(
        "", [save] { return writeModelSave(*save); },
        [save, done](int result) {
            --modelSavesOnTheirWay;
            adoptModelSave(*save, result);
            if (result != 0)
                noteWriteFailure(save->failure);
            if (done)
                done(result);
        });
}

void saveAllInBackground(std::function<void(int)> done)
{
    saveModelInBackground([done](int result) {
        if (result != 0) {
            showSaveAllFailure(result);
            if (done)
                done(result);
            return;
        }
        config.saveInBackground(true, [done](int settings) {
            if (settings != 0)
                showSaveAllFailure(settings);
            if (done)
                done(settings);
        });
    });
}

void copyString(char* dest, const char* source, size_t n)
{
    std::strncpy(dest, source, n);
    dest[n] = '\0';
}

void safeString(String& text)
{
    String safe;
    for (int i = 0; i < text.length(); ++i) {
        const char c = text.at(i);
        safe.append(c == '\n' || c == '\r' || c == ';' ? '|' : c);
    }
    text.assign(safe);
}
