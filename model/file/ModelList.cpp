#include "model/file/ModelList.h"

#include "base/FileFolder.h"
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/WriteFailure.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/LocaleMessages.h"
#include "ui/Form.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

constexpr int cPLACE_DIGITS = 4;
constexpr int cRESULT_MESSAGE_SECONDS = 3;
constexpr int cPARSE_STOPPED = 6;

// The file name of a row after a swap: its own four-digit place, the other row's rest.
void placeName(char (&target)[15], const char* ownPlace, const char* otherName)
{
    const size_t place = std::strlen(ownPlace) < cPLACE_DIGITS ? std::strlen(ownPlace) : cPLACE_DIGITS;
    std::memcpy(target, ownPlace, place);
    target[place] = '\0';
    if (std::strlen(otherName) > cPLACE_DIGITS)
        std::strncat(target, otherName + cPLACE_DIGITS, sizeof target - 1 - place);
}

// Points the settings and the active model at the model's file after it moved.
void followModelFile(const char* fileName)
{
    config.setModelFile(fileName);
    Model::startEditing();
    copyString(config.model.fileName, fileName, sizeof config.model.fileName - 1);
    config.model.finishEditing(false);
}

} // namespace

Vector<ModelListItem>* getModels(int start, int* total, ModelListItem*, ModelListItem*, bool)
{
    Vector<ModelListItem>* list = new (std::nothrow) Vector<ModelListItem>();
    if (!list)
        return nullptr;
    // Room for 8 rows at first, never more than a page.
    *list = Vector<ModelListItem>(cMODEL_LIST_PAGE);
    if (total)
        *total = cMODEL_LIST_TOTAL;
    const int end = start + (start == 0 ? 21 : 22);
    for (int i = start; i < end && i < cMODEL_LIST_TOTAL; ++i) {
        if (list->count() >= cMODEL_LIST_PAGE)
            break;
        ModelListItem item;
        item.receiverId = 0;
        item.name.append("Model ");
        item.name.int2string(i);
        item.description.append(item.name);
        item.description.append(": Description");
        item.modelType = i % 4 + 1;
        item.fileName[0] = '\0';
        item.number = static_cast<int16_t>(i + 1);
        item.date = 0;
        if (list->append(item) != 0)
            break;
    }
    return list;
}

int swapModels(ModelListItem& a, ModelListItem& b)
{
    char oldA[15];
    char oldB[15];
    copyString(oldA, a.fileName, sizeof oldA - 1);
    copyString(oldB, b.fileName, sizeof oldB - 1);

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

    placeName(a.fileName, oldA, oldB);
    placeName(b.fileName, oldB, oldA);

    // Rows without a file name name no model, so they never move the settings.
    const char* current = config.getModelFile();
    if (oldA[0] && std::strcmp(oldA, current) == 0)
        followModelFile(b.fileName);
    else if (oldB[0] && std::strcmp(oldB, current) == 0)
        followModelFile(a.fileName);
    return 0;
}

int deleteModel(const char*)
{
    return 0;
}

bool parseModelsCallback(JsonValue* value, JsonError* error, void* context)
{
    if (value->kind != JSON_OBJECT)
        return true;
    Vector<JsonKeyValue*>* object = value->getObject();
    String* type = Json::findString("Type", object);
    if (!type)
        return true;
    if (strcasecmp(type->c_str(), "Global") != 0)
        return false;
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

int saveAll()
{
    int result = cMODEL_SAVE_FAILED;
    Model* copy = new (std::nothrow) Model(config.getChannels());
    if (copy) {
        Model::startEditing();
        *copy = config.model;
        config.model.finishEditing(false);

        clearWriteFailure();
        result = copy->save(true);
        // The failure names the model's own file, not the temporary it was written through.
        String target;
        if (result != 0 && joinPath(cMODEL_FOLDER, copy->fileName, &target) == 0)
            noteWriteFailure(target.c_str(), lastWriteFailure().error);

        // A newly named model stays connected to its file, whatever the save gave.
        Model::startEditing();
        copyString(config.model.fileName, copy->fileName, sizeof config.model.fileName - 1);
        config.model.finishEditing(false);
        config.setModelFile(copy->fileName);
        delete copy;
        if (result == 0)
            result = config.save();
    }
    if (result != 0)
        Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), cRESULT_MESSAGE_SECONDS);
    return result;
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
