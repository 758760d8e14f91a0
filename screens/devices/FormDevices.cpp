/*
 * Lists the known devices as a tree and opens, adds or re-registers them. buildMenu copies the
 * model's device table between startEditing and finishEditing, and the rows, the focus lookup and
 * the button icons work from that copy. timerCallback compares the live table with the copy and
 * rebuilds the menu when they differ; otherwise it swaps the state pictures. Actions that read
 * files wait for the file worker while the form goes on running, so they keep their own copies of
 * what they need afterwards. rowMap ties frame positions to device ids and has to stay in step
 * with the device rows.
 */
#include "screens/devices/FormDevices.h"

#include "base/FileFolder.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Random.h"
#include "devices/DeviceSettings.h"
#include "graphics/DeviceImages.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "screens/devices/FormDeviceEdit.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "screens/devices/FormInputDevicebox.h"
#include "screens/system/FormPowerSwitchSetting.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/WidgetPaint.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_CANNOT_OPEN = 332;
constexpr int cMESSAGE_RC_SWITCH = 517;
constexpr int cMESSAGE_TITLE = 548;
constexpr int cHELP_DEVICES = 15;
constexpr uint8_t cFEATURE_FILES = 0x04;
constexpr int cNAME_COLUMN = 14;
constexpr int cID_TRIES = 64;
const char* const cNOT_ENOUGH_PORTS = "Not enough EXT ports of parent device";
const char* const cAPP_EXTENSIONS[] = {".lua", ".lc", ".lc2"};

const Image* stateImage(int state)
{
    // State 1 gets the confirm picture; 0 and other values get the reject picture.
    return state == 1 ? &Images::ConfirmSmall : &Images::RejectSmall;
}

// A file that exists and holds something; the file worker asks.
bool isFilled(const char* path)
{
    FileFolder entry;
    return fileInfo(path, &entry) && !entry.isFolder() && entry.size > 0;
}

void showError(int code)
{
    // Result codes are offsets from cRESULT_MESSAGE_BASE: code 3 shows the message numbered base +
    // 3.
    Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + code), 3);
}

} // namespace

PictureBox::PictureBox(const Image* i, short w) : FormComponent(false), image(i)
{
    // The height comes from the first image and is not updated when the image is swapped, so
    // replacements should be equally high. Without an image it is 0.
    setDimensions(w, static_cast<short>(i ? i->height : 0), 0);
}

void PictureBox::printComponent(DisplayAdapter* view, bool)
{
    if (!isVisible() || !image)
        return;
    WidgetPaint::useRole(view, CR_TEXT);
    view->bitmap(*image, (view->getWidth() - image->width) / 2, 0, FONT_NORMAL);
}

FormDevices::FormDevices() : model(&config.model)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_DEVICES);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    rootFrame->setCallback([](void* self, FormComponent*) { static_cast<FormDevices*>(self)->checkButtons(); }, this);
    setButtonIcon(0, &Images::Add);
    setButtonIcon(1, &Images::Browser);
    setButtonIcon(2, &Images::Refresh);
    setButtonIcon(3, &Images::CmdLinkRW);
    setButtonText(4, locale.get(cMESSAGE_OK));

    // An empty table is filled before the first buildMenu, so the tree has its top entries from
    // the start. registerReceivers expects the bracket to be open already.
    Model::startEditing();
    if (model->getDeviceStruct()->devices.count() == 0)
        registerReceivers();
    model->finishEditing(false);

    if (config.isLocked()) {
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormPassword(false), true);
        // The outcome of the password form is found by asking config again: if it is still locked,
        // this form is removed. The constructor runs on to its end either way.
        if (config.isLocked())
            removeForm();
    }
    buildMenu();
    checkButtons();
}

FormDevices::~FormDevices()
{
    Form::enableLuaLoad(0);
}

Form* FormDevices::instance(void*)
{
    return new FormDevices();
}

void FormDevices::registerReceivers()
{
    // The model's own receiver ids stay as they are: its bindings are saved with it.
    model->resetDevices();
    model->setBasicDevices();
    DeviceStruct* table = model->getDeviceStruct();
    // The fourth argument is the parent and the sixth the protocol. Both are 0 here: listDevices
    // takes parent 0 as the top level and shows protocol 0 as "N/A".
    table->addDevice(cSIM_RECEIVER_1, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    if (model->statusFlags & Model::STATUS_DOUBLE_PATH)
        table->addDevice(cSIM_RECEIVER_2, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
    if (model->receiverFlags & Model::RECEIVER_900)
        table->addDevice(cSIM_RECEIVER_900, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
}

void FormDevices::appendName(const Device& device, String& out)
{
    // One byte more than the field, so that a name filling it completely still gets a terminator.
    char name[sizeof device.name + 1];
    std::memcpy(name, device.name, sizeof device.name);
    name[sizeof device.name] = '\0';
    out.append(name);
}

void FormDevices::appendBracketedId(unsigned id, String& out, const char* open, const char* close)
{
    out.append(open);
    // Example: 0xFF00FF00 splits into 65280 and 65280 and gives "[65280:65280]". A half is at most
    // 65535, five digits, so with one-character brackets the text is 13 characters long.
    out.uint2string(id & 0xFFFFu, 0, 5);
    out.append(":");
    out.uint2string(id >> 16, 0, 5);
    out.append(close);
}

void FormDevices::rowText(const Device& device, String& out)
{
    if (device.name[0] != '\0')
        appendName(device, out);
    else
        appendBracketedId(device.id, out, "[", "]");
    // A bracketed id has 13 characters, so padding to 14 leaves a space after it, and the
    // extension index starts in the same column for names up to that length.
    out.paddingTo(cNAME_COLUMN, false);
    if (device.extIndex != 0) {
        out.append("[");
        out.uint2string(device.extIndex);
        out.append("]");
    }
}

void FormDevices::buildMenu()
{
    Frame* frame = rootFrame;
    // Read before the components go, because it is put back after the rebuild. It is a position,
    // not a device: if rows above it come or go, the focus lands on a different device.
    const int remembered = frame->getFocusIndex();
    frame->setFocus(false);
    frame->clearComponents();

    Model::startEditing();
    // Copied so that the bracket can close before the rows are built. rowMap is emptied as well,
    // because its picture pointers belong to the rows that were just cleared.
    const Vector<Device>& table = model->getDeviceStruct()->devices;
    devices.clear();
    for (const Device& device : table)
        devices.append(device);
    rowMap.clear();
    model->finishEditing(false);

    listDevices(0, 0);

    // This link row comes last and gets no rowMap entry; isDeviceIndex relies on that position.
    auto* row = new Row(1);
    String link(*locale.get(cMESSAGE_RC_SWITCH));
    link.append(" >>");
    auto* rcSwitch = new LinkSmall(link, static_cast<short>(width), FONT_NORMAL);
    rcSwitch->setCallback(selectedIndexChanged, this);
    row->addComponent(rcSwitch, static_cast<short>(width));
    frame->addComponent(row);

    const int start = remembered < 0 ? 0 : remembered;
    // The remembered position may not take the focus, for example when the tree has become
    // shorter; then the first row is tried.
    if (!frame->setFocus(true, start) && frame->getComponentsCount() > 1)
        frame->setFocus(true, 0);
    frame->disableAnimating();
}

PictureBox* FormDevices::addDeviceCells(BigRow* row, const Device& device, unsigned char depth)
{
    if (depth > 0)
        row->addComponent(new Spacer(static_cast<short>(depth * 8), 1), static_cast<short>(depth * 8));
    short labelWidth = 230;
    if (device.parent != 0) {
        row->addComponent(new PictureBox(&Images::TreeL, 20), 20);
        // Indent, branch picture and label add up to 230 again: 8 + 20 + 202 at depth 1, 16 + 20 +
        // 194 at depth 2. This keeps the state pictures below each other in one column.
        labelWidth = static_cast<short>(210 - depth * 8);
    }
    String text;
    rowText(device, text);
    row->addComponent(new Label(text, FONT_NORMAL), labelWidth);
    auto* state = new PictureBox(stateImage(device.state), 30);
    row->addComponent(state, 30);
    return state;
}

// Walks the copy depth first: a device's row is followed by the rows of its children, then by its
// next sibling. Depths 0 to 15 are listed. A device that cannot be reached from parent 0 gets no
// row.
void FormDevices::listDevices(unsigned parent, unsigned char depth)
{
    if (depth >= cMAX_DEPTH)
        return;
    for (unsigned i = 0; i < devices.count(); ++i) {
        const Device& device = devices[i];
        // An entry with id 0 has to be skipped: going down into it would search for parent 0 and
        // list the top level again beneath it.
        if (device.id == 0 || device.parent != parent)
            continue;
        auto* row = new BigRow(1);
        PictureBox* state = addDeviceCells(row, device, depth);
        if (device.protocol != 0)
            row->addComponent(new Label(">>", true, 12, FONT_NORMAL), 40);
        else
            row->addComponent(new Label("N/A", true, 12, FONT_BOLD), 50);
        rootFrame->addComponent(row);
        // Appended right after its row and before the children, so that rowMap[n] describes
        // component n of the frame.
        RowEntry entry;
        entry.id = device.id;
        entry.state = state;
        rowMap.append(entry);
        listDevices(device.id, static_cast<unsigned char>(depth + 1));
    }
}

bool FormDevices::isDeviceIndex(int row) const
{
    // The minus one leaves out the link row at the end.
    return row >= 0 && row < rootFrame->getComponentsCount() - 1;
}

const Device* FormDevices::listedDevice(unsigned id) const
{
    for (const Device& device : devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

const Device* FormDevices::focusedDevice() const
{
    const int row = rootFrame->getFocusIndex();
    // The test against rowMap guards the access below at moments when the frame and the map differ
    // in length, as while the rows are being built.
    if (!isDeviceIndex(row) || row >= static_cast<int>(rowMap.count()))
        return nullptr;
    return listedDevice(rowMap[static_cast<unsigned>(row)].id);
}

void FormDevices::checkButtons()
{
    const Device* device = focusedDevice();
    const bool files = device && (device->features & cFEATURE_FILES);
    // This changes the look of the button and does not block its key, so buttonClicked tests the
    // feature again.
    setButtonIcon(1, &Images::Browser, files ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormDevices::timerCallback()
{
    Model::startEditing();
    DeviceStruct* table = model->getDeviceStruct();
    // With equal counts, an id missing from the copy means that a device was replaced. Count, id
    // and hw decide on a rebuild; a change in another field, such as the name, does not cause one.
    bool changed = table->devices.count() != devices.count();
    if (!changed) {
        for (const Device& device : table->devices) {
            const Device* copy = listedDevice(device.id);
            if (!copy || copy->hw != device.hw) {
                changed = true;
                break;
            }
        }
        // A changed state needs no rebuild: the picture in the existing row gets another image,
        // which leaves the focus alone.
        for (RowEntry& entry : rowMap)
            entry.state->image = stateImage(table->getDeviceState(entry.id));
    }
    model->finishEditing(false);
    // buildMenu opens its own bracket, so it is called after this one has closed.
    if (changed)
        buildMenu();
    checkButtons();
    return false;
}

void FormDevices::selectedIndexChanged(void*, FormComponent*)
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormPowerSwitchSetting(), true);
}

unsigned FormDevices::newDeviceId()
{
    // Runs inside the caller's bracket, since it looks ids up in the live table. The remainder
    // lies between 0 and 65534, so the high 16 bits of such an id are 0. After 64 draws without a
    // free id the result is 0, and addByHand then adds nothing.
    DeviceStruct* table = Model::getDeviceStruct();
    for (int tries = 0; tries < cID_TRIES; ++tries) {
        const unsigned draw = (static_cast<unsigned>(rnd()) << 15) | static_cast<unsigned>(rnd());
        const unsigned id = draw % 65535u;
        if (id != 0 && !table->getDeviceById(id))
            return id;
    }
    return 0;
}

void FormDevices::addByHand()
{
    const Device* focused = focusedDevice();
    if (!focused)
        return;
    // Held by value: the timer may rebuild the menu while the file worker is awaited, and that
    // clears the vector focused points into.
    const Device parent = *focused;

    // The database is read on the file worker, the steps going on.
    auto files = std::make_shared<DeviceFiles>();
    // The worker's closure shares the ownership of files, so the buffer still exists for it if
    // this method leaves early with cFILE_WORK_NOT_AWAITED.
    const int read = awaitFileWork([files](std::function<void(int)> done) {
        FileWork::postRead(
            [files] {
                DeviceSettings::readDatabase(files.get());
                return 0;
            },
            std::move(done));
    });
    if (read == cFILE_WORK_NOT_AWAITED)
        return;
    DeviceSettings database;
    Vector<DeviceDesc> entries;
    const int result = database.getDeviceDatabase(entries, *files);
    if (result != 0) {
        showError(result);
        return;
    }

    Vector<String*> lines;
    for (const DeviceDesc& entry : entries) {
        // When a line cannot be made or stored, the list ends there instead of skipping the entry,
        // so the index of a line is still the index of its entry.
        auto* line = new (std::nothrow) String(entry.name);
        if (!line)
            break;
        line->paddingTo(16, false);
        line->append("0x");
        line->hex2string(entry.hw, 4, true);
        line->append(" ");
        line->append(entry.file);
        if (lines.append(line) != 0) {
            delete line;
            break;
        }
    }
    Selectbox list(lines.begin(), static_cast<int>(lines.count()), FONT_NORMAL, false);
    list.dialogMode = 1;
    list.index = list.savedIndex = -1;
    list.buttonClicked(KEY_ENTER, 0);
    const int chosen = list.selectedIndex();
    for (String* line : lines)
        delete line;
    if (chosen < 0 || chosen >= static_cast<int>(entries.count()))
        return;
    const DeviceDesc& entry = entries[static_cast<unsigned>(chosen)];

    // The new index is one above the highest in use, so gaps are not filled: children at 1 and 3
    // give 4, which needs a parent with at least 4 ports. A parent whose cntExt is 0 is refused.
    int largest = 0;
    for (const Device& device : devices) {
        if (device.id != 0 && device.parent == parent.id && device.extIndex > largest)
            largest = device.extIndex;
    }
    const int extIndex = largest + 1;
    if (parent.cntExt < extIndex) {
        setStatusMessage(cNOT_ENOUGH_PORTS, 3);
        return;
    }
    Model::startEditing();
    const unsigned id = newDeviceId();
    if (id != 0) {
        model->getDeviceStruct()->addDevice(id, 0, entry.hw, parent.id, static_cast<unsigned char>(extIndex),
                                            entry.protocol, 0, entry.name.c_str(), 10, 10, 0);
    }
    model->finishEditing(false);
    buildMenu();
}

void FormDevices::openDevice()
{
    const Device* focused = focusedDevice();
    if (!focused)
        return;
    const unsigned id = focused->id;
    // Looked up afresh in the live table, because the listed copy may be older. The entry is
    // copied so that it can be used after the bracket has closed.
    Device device;
    bool found = false;
    Model::startEditing();
    if (Device* entry = model->getDeviceStruct()->getDeviceById(id)) {
        device = *entry;
        found = true;
    }
    model->finishEditing(false);
    if (!found || device.protocol == 0)
        return;
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;

    String name;
    appendName(device, name);
    // The description, then an application of each kind; a name the device sent that would leave
    // the folder is neither (an empty path).
    std::vector<std::string> candidates;
    // Index 0 is the description; 1 to 3 are the applications in the order of cAPP_EXTENSIONS. A
    // path that cannot be joined stays in the list as an empty string, so these indices hold and
    // none is 4.
    String file(name);
    file.append(".jsn");
    String path;
    candidates.emplace_back(joinPath("./Devices", file.c_str(), &path) == 0 ? path.c_str() : "");
    for (const char* extension : cAPP_EXTENSIONS) {
        String app(name);
        app.append(extension);
        String appPath;
        candidates.emplace_back(joinPath("./Apps", app.c_str(), &appPath) == 0 ? appPath.c_str() : "");
    }
    // Looked up on the file worker, the steps going on: the first one that holds something. An
    // application is read whole there too, and loads from memory.
    const int none = static_cast<int>(candidates.size());
    auto app = std::make_shared<std::string>();
    // 5 stands until the worker has read an application; not being 0, it counts as a failed read.
    auto appRead = std::make_shared<int>(5);
    const int chosen = awaitFileWork([&candidates, none, app, appRead](std::function<void(int)> done) {
        // The inner closure copies candidates, while the outer one refers to the local vector: the
        // worker may still need the paths after this method has returned.
        FileWork::postRead(
            [candidates, none, app, appRead] {
                for (size_t i = 0; i < candidates.size(); ++i) {
                    if (candidates[i].empty() || !isFilled(candidates[i].c_str()))
                        continue;
                    // The first filled candidate settles the search. If reading it fails, the
                    // later ones are not tried and the user gets the message.
                    if (i > 0)
                        *appRead = readWholeFile(candidates[i].c_str(), app.get());
                    return static_cast<int>(i);
                }
                return none;
            },
            std::move(done));
    });
    if (chosen == cFILE_WORK_NOT_AWAITED)
        return;
    if (chosen == 0) {
        manager->addForm(new FormDeviceEdit(model, model->getDeviceStruct(), id), true);
        return;
    }
    if (chosen < none && *appRead == 0 && openApplication(candidates[static_cast<size_t>(chosen)].c_str(), id, *app))
        return;
    setStatusMessage(locale.get(cMESSAGE_CANNOT_OPEN), 3);
}

bool FormDevices::openApplication(const char* appPath, unsigned id, const std::string& bytes)
{
    FormManager* manager = FormManager::instance(nullptr);
    unsigned appId = 0;
    if (!manager || Lua::loadSingleFile(appPath, &appId, 3, &bytes) != 0)
        return false;
    Lua::AppData* record = Lua::getAppById(appId);
    if (!record)
        return false;
    Model::startEditing();
    bool listed = false;
    // An application is entered in the model's list once, however often it is opened. The entry
    // stays even if no form 1 is found below and the result is false.
    for (const LuaAppCfg& cfg : model->luaApps)
        listed = listed || cfg.appId == appId;
    if (!listed) {
        LuaAppCfg cfg;
        cfg.appId = appId;
        model->luaApps.append(cfg);
    }
    model->finishEditing(true);
    int position = -1;
    const Lua::AppForm* form = Lua::getForm(appId, 1, &position);
    if (!form)
        return false;
    const String title(form->title);
    manager->addForm(new FormLuaApp(appId, 1, title, id), true);
    return true;
}

bool FormDevices::buttonClicked(ButtonCode key, int)
{
    if (key > 64)
        return false;
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
        addByHand();
        return true;
    case KEY_2: {
        const Device* device = focusedDevice();
        if (device && (device->features & cFEATURE_FILES) && manager)
            manager->addForm(new FormFileTransferDialog(model, model->getDeviceStruct(), device->id), true);
        return true;
    }
    case KEY_3:
        // The same registration as in the constructor, but without the test for an empty table.
        // The rebuild follows outside the bracket.
        Model::startEditing();
        registerReceivers();
        model->finishEditing(false);
        buildMenu();
        return true;
    case KEY_4:
        if (manager)
            manager->addForm(new FormInputDevicebox(nullptr), true);
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_ENTER:
        openDevice();
        return true;
    default:
        return false;
    }
}
