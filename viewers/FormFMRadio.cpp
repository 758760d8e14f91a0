/*
 * Keeps a single number, the region, between visits to the screen. The constructor requests it in
 * the background, and leaving the screen writes it back. The pending state of the read links the
 * two: until the answer is in, region holds only its default and must not reach the file.
 */
#include "viewers/FormFMRadio.h"

#include "base/FileHelpers.h"
#include "base/Json.h"
#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/WholeFileSave.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"

#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_DISABLE = 622;
constexpr int cMESSAGE_TITLE = 641;
constexpr unsigned char cHELP_PAGE = 29;
constexpr int cSAVE_FAILED = 18;

} // namespace

FormFMRadio::FormFMRadio() : region(0)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, false, false));
    setButtonIcon(0, &Images::Backward);
    setButtonIcon(1, &Images::Forward);
    setButtonIcon(2, &Images::ButtonLeft);
    setButtonIcon(3, &Images::ButtonRight);
    setButtonText(4, locale.get(cMESSAGE_OK));
    loadRadio();
}

Form* FormFMRadio::instance(void*)
{
    return new FormFMRadio();
}

void FormFMRadio::loadRadio()
{
    region = 0;
    // The first function fills only the Kept object and does not touch the form; the second copies
    // the result into the form. A missing or unreadable file returns early, so the default 0 is
    // what gets copied.
    reading.ask(
        std::make_shared<Kept>(),
        [](Kept& kept) {
            std::string bytes;
            if (readWholeFile(cFILE, &bytes) != 0)
                return;
            Json json;
            if (json.parseBytes(bytes) != JSON_OK)
                return;
            if (Vector<JsonKeyValue*>* object = json.root.getObject())
                if (int* value = Json::findInt("Region", object))
                    kept.region = *value;
        },
        [this](Kept& kept) { region = kept.region; });
}

int FormFMRadio::saveRadio()
{
    std::string bytes;
    Json json;
    // The JSON is collected in bytes, not in the file: region 2 gives an object with the one
    // member Region, 2.
    json.openFile(WriteString, &bytes);
    json.openObject();
    json.addIntMember("Region", region);
    json.closeObject();
    if (json.closeFile() != JSON_OK)
        return cSAVE_FAILED;
    // Written on the file worker: the step does not wait for the folder.
    saveWholeFileInBackground(FileKind::RadioList, cFILE, std::move(bytes), false, nullptr);
    // Means only that the content was made and handed over; the result of the write is not known
    // yet.
    return 0;
}

bool FormFMRadio::buttonClicked(ButtonCode key, int)
{
    // Either key takes the same way out: the question, then the save, then closing the form.
    if (key != KEY_5 && key != KEY_ESC)
        return false;
    // The answer is not used: there is no tuner to switch off.
    askYesNo(locale.get(cMESSAGE_DISABLE), nullptr);
    // A region not read yet (the folder does not answer) is not written over the file's.
    if (!config.isLocked() && !reading.pending())
        saveRadio();
    removeForm();
    return true;
}

bool FormFMRadio::timerCallback()
{
    return true;
}

int FormFMRadio::getTimeout()
{
    return 40;
}

int64_t FormFMRadio::returnValue()
{
    return 0;
}

void FormFMRadio::printForm(DisplayAdapter*)
{
}
