#include "viewers/FormExplorer.h"

#include "base/FileHelpers.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/FormImageData.h"

#include <strings.h>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_TITLE = 704;
constexpr int cMESSAGE_SD_CARD = 708;
// "Method unsupported": the file is of a kind that no viewer shows.
constexpr int cMESSAGE_UNSUPPORTED = 320;

const Image* stateImage(int state)
{
    return state == 1 ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// The list must end with a null pointer, which stops the loop.
bool hasExtension(const char* ext, const char* const* list)
{
    for (; *list; ++list)
        if (strcasecmp(ext, *list) == 0)
            return true;
    return false;
}

} // namespace

FormExplorer::FormExplorer() : model(&config.model)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
}

Form* FormExplorer::instance(void*)
{
    return new FormExplorer();
}

void FormExplorer::buildMenu()
{
    Frame* frame = rootFrame;
    const int remembered = frame->getFocusIndex() < 0 ? 0 : frame->getFocusIndex();
    frame->setFocus(false);
    frame->clearComponents();

    // The live table is read only up to finishEditing; the lines are then built from the copy in
    // devices.
    Model::startEditing();
    const Vector<Device>& table = model->getDeviceStruct()->devices;
    // Filled first, so a failed append leaves devices untouched.
    Vector<Device> copy;
    bool copied = true;
    for (const Device& device : table)
        if (copy.append(device) != 0)
            copied = false;
    // Out of memory: the old copy stays.
    if (copied) {
        devices.clear();
        for (const Device& device : copy)
            devices.append(device);
    }
    // The entries point to pictures in the lines just cleared, so they must go before the timer
    // uses them again.
    rows.clear();
    model->finishEditing(false);

    auto* link = new LinkSmall(*locale.get(cMESSAGE_SD_CARD), static_cast<short>(width), FONT_BOLD);
    link->setLinks(false, true);
    link->setCallback(linkClicked, this);
    frame->addComponent(link);

    listDevices(0, 0);

    // The list may have become shorter than the remembered line; the link then takes the focus.
    if (!frame->setFocus(true, remembered))
        frame->setFocus(true, 0);
    frame->disableAnimating();
}

// Adds the children of parentId, each followed at once by its own children one level deeper. The
// depth limit also ends the recursion when devices name each other as parent.
void FormExplorer::listDevices(unsigned parentId, unsigned char depth)
{
    if (depth >= FormDevices::cMAX_DEPTH)
        return;
    for (unsigned i = 0; i < devices.count(); ++i) {
        const Device& device = devices[i];
        // A device skipped here hides its children too, as the recursion comes after this test. Id
        // 0 stands for the top level and would list it again.
        if (device.id == 0 || device.parent != parentId || !(device.features & cFEATURE_FILES) || device.name[0] == '\0')
            continue;
        auto* row = new BigRow(5);
        PictureBox* state = FormDevices::addDeviceCells(row, device, depth);
        row->addComponent(new Label(">>", true, 12, FONT_NORMAL), 40);
        rootFrame->addComponent(row);
        rows.append(RowEntry{device.id, state});
        listDevices(device.id, static_cast<unsigned char>(depth + 1));
    }
}

int FormExplorer::openFile(const String& chosen)
{
    static const char* const cPICTURES[] = {"png", "jpg", "jpeg", nullptr};
    // Telemetry logs are text: they show as text files do.
    static const char* const cPAGES[] = {"htm", "html", "txt", "log", nullptr};
    FormManager* manager = FormManager::instance(nullptr);
    const char* ext = getExt(chosen.c_str());
    // A sound file ends here without a status message.
    if (!manager || strcasecmp(ext, "wav") == 0)
        return 0;
    // The path is opened as chosen: names keep their case, only the extension is compared without.
    if (hasExtension(ext, cPICTURES))
        manager->addForm(new FormImageData(chosen.c_str()), true);
    else if (hasExtension(ext, cPAGES))
        manager->addForm(new FormHtmlViewer(chosen.c_str()), true);
    else {
        // Back in the chooser the status line says why nothing opened.
        setStatusMessage(locale.get(cMESSAGE_UNSUPPORTED), 3);
        return 0;
    }
    return 1;
}

// The context is the form that buildMenu passed to setCallback.
void FormExplorer::linkClicked(void* context, FormComponent*)
{
    auto* self = static_cast<FormExplorer*>(context);
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager || self->rootFrame->getFocusIndex() < 0)
        return;
    // After a file was shown, or refused, the chooser opens again; a return value of 0 or an empty
    // path ends the loop.
    for (;;) {
        auto* chooser = new FormSelectFile(&self->lastPath, nullptr, true, false, true, true);
        chooser->setTitle(locale.get(cMESSAGE_TITLE));
        if (manager->addForm(chooser, true) != 0) {
            // The manager did not take the chooser, so it is still owned here.
            delete chooser;
            break;
        }
        if (manager->lastReturnValue == 0 || self->lastPath.isEmpty())
            break;
        // The chooser was given a pointer to lastPath, so the chosen path is read from there.
        self->openFile(self->lastPath);
    }
    FormComponent::preventDefault();
}

bool FormExplorer::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    if (key != KEY_ENTER)
        return false;
    const int line = rootFrame->getFocusIndex();
    if (line < 1 || line > static_cast<int>(rows.count()))
        return false;
    const uint32_t id = rows[static_cast<unsigned>(line - 1)].id;
    FormManager* manager = FormManager::instance(nullptr);
    if (id != 0 && manager)
        manager->addForm(new FormFileTransferDialog(model, model->getDeviceStruct(), id), true);
    return false;
}

bool FormExplorer::timerCallback()
{
    Model::startEditing();
    DeviceStruct* table = model->getDeviceStruct();
    bool changed = table->devices.count() != devices.count();
    // Entries are compared by position, and a different count skips the loop, so the index stays
    // inside both tables.
    for (unsigned i = 0; !changed && i < devices.count(); ++i)
        changed = table->devices[i].id != devices[i].id || table->devices[i].hw != devices[i].hw;
    if (!changed) {
        // Only the pictures are exchanged, so the lines and the focus stay as they are.
        for (RowEntry& row : rows)
            row.state->image = stateImage(table->getDeviceState(row.id));
    }
    // Ended before the rebuild, because buildMenu starts its own editing section.
    model->finishEditing(false);
    if (changed)
        buildMenu();
    return false;
}
