/*
 * Shows the settings of one device as pages of widgets built from a description file, and keeps
 * those widgets and the device in step. Pages form a stack; requestPage has the top page's
 * description read on the file worker, and takePage builds the widgets once it has arrived. The
 * timer drives the exchange: readData moves replies into the parameters, setValues moves them on
 * to the widgets, and poll asks for missing values before it writes changed ones. An edit marks
 * its parameter modified until a reply settles it or the sends run out. Widgets and settings.items
 * run parallel by index, as do writeSends and settings.params.
 */
#include "screens/devices/FormDeviceEdit.h"

#include "base/FileFolder.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "devices/DeviceStruct.h"
#include "graphics/DeviceImages.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/ModelServo.h"
#include "screens/devices/FormDeviceOptions.h"
#include "screens/devices/FormFileTransferDialog.h"
#include "screens/devices/FormInputDevicebox.h"
#include "settings/Locale.h"
#include "settings/WholeFileSave.h"
#include "ui/FormComponent.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormFileWait.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Channelbox.h"
#include "ui/widgets/Chartbox.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/Timebox.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_LOADING = 337;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cMESSAGE_APPLY = 443;
constexpr int cMESSAGE_NOT_RECOGNIZED = 544;
constexpr int cMESSAGE_DISCONNECTED = 545;
constexpr int cMESSAGE_READ_FAILED = 546;
constexpr int cMESSAGE_WRITE_FAILED = 547;
constexpr int cMESSAGE_IMPORT = 551;
constexpr int cMESSAGE_SET_FILENAME = 552;
constexpr int cMESSAGE_OVERWRITE = 553;
constexpr int cMESSAGE_UPDATE_DEVICE = 585;
constexpr int cMESSAGE_MIN_VERSION = 586;
// The poll starts by setting this pause; a refused read or a sent write then shortens it, and a
// reply cuts it to 0.
constexpr int cPOLL_MS = 1000;
constexpr int cRETRY_MS = 100;
constexpr int cLIVE_RETRY_MS = 40;
// Taken off pollCountdown on each timer step that does not poll. A poll is due once the countdown
// is below 1, so a pause of 100 runs down over five steps and the sixth one polls.
constexpr int cSTEP_MS = 20;
constexpr unsigned char cREQUEST_TRIES = 15;
// Limits both the name suggested for an export and what the keyboard is told to accept.
constexpr int cEXPORT_NAME = 8;
const char* const cEXPORT_FOLDER = "./Export";

void showCode(int code, int seconds)
{
    // Static, so that the address handed to setStatusMessage stays valid after this function has
    // returned. A second call replaces the text of the first.
    static String text;
    text.assign(*locale.get(cRESULT_MESSAGE_BASE + code));
    Form::setStatusMessage(&text, seconds);
}

// The value a widget shows: 0 while the parameter is not valid.
int paramValue(const DeviceParam* param)
{
    return param ? param->getValue() : 0;
}

// The mark is what writePass looks for. It stays set after sending, so the value goes out again
// until readData clears the mark or the sends are used up.
void storeModified(DeviceParam* param, int value)
{
    param->storeValue(value);
    param->flags |= DeviceParam::FLAG_MODIFIED;
}

// Milliseconds in one unit of a stored time with that many decimals. With one decimal a stored 15
// means 1.5 s, and 15 * 100 gives the 1500 ms a Timebox takes; BoxChanged divides by the same
// factor, so 1550 ms is stored as 15 again.
int timeScale(unsigned decimals)
{
    switch (decimals) {
    case 0:
        return 1000;
    case 1:
        return 100;
    case 2:
        return 10;
    default:
        return 1;
    }
}

} // namespace

FormDeviceEdit::FormDeviceEdit(Model* m, DeviceStruct* l, unsigned int id) : model(m), link(l), deviceId(id)
{
    setButtonText(0, locale.get(cMESSAGE_BACK));
    setButtonIcon(1, &Images::Options);
    setButtonIcon(2, &Images::Refresh);
    setButtonIcon(3, &Images::CmdLinkRW);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(&settings.name);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    // Without a known device the form closes before a page is pushed. The page stack is then
    // empty, which is why requestPage and buildMenu test for that.
    bool known = false;
    if (model && link && id != 0) {
        Model::startEditing();
        known = link->getDeviceById(id) != nullptr;
        model->finishEditing(false);
    }
    if (!known) {
        removeForm();
        return;
    }

    // Model data is read between startEditing and finishEditing. The loop leaves by break, never
    // by return, so that finishEditing is reached on each path.
    Model::startEditing();
    const int outputs = (model->outputFlags & Model::OUTPUT_24_CHANNELS) ? 24 : 16;
    for (int k = 1; k <= outputs; ++k) {
        auto* name = new (std::nothrow) String();
        if (!name)
            break;
        // A channel without a servo still gets a label, made from the code -1 and the channel's
        // index.
        ModelServo* servo = model->getServo(k - 1);
        ModelServo::setServoLabel(model, servo ? servo->code : -1, k - 1, name);
        // A failed append leaves the string with this loop, which has to delete it. Names and keys
        // stop at the same channel, so the two lists stay equally long.
        if (channelNames.append(name) != 0) {
            delete name;
            break;
        }
        // Keys count from 1 while the list counts from 0: key 5 belongs to channelNames[4].
        channelKeys.append(static_cast<short>(k));
    }
    model->finishEditing(false);

    // The page must be pushed before the read is requested, because requestPage takes the file
    // name from the top of the stack.
    goToPage(1, "");
    requestPage();
    // The read counts as arrived at once when the device has vanished in the meantime. Otherwise
    // timerCallback takes the page on a later step.
    if (pageRead && pageRead->arrived)
        takePage();
}

FormDeviceEdit::~FormDeviceEdit()
{
    // The worker may still be reading. It shares the PageRead and holds no pointer to this form,
    // so dropping the read is enough and nothing has to be waited for.
    dropPageRead();
    // Widgets go before the channel names, since channel lists were given pointers into
    // channelNames and must not outlive the strings.
    rootFrame->clearComponents();
    delete rootFrame;
    rootFrame = nullptr;
    for (String* name : channelNames)
        delete name;
}

// --- page stack ---------------------------------------------------------------------------------

void FormDeviceEdit::goToPage(unsigned char page, const char* file)
{
    if (!file)
        file = "";
    PageRecord record;
    record.page = page;
    auto push = [this, &record, file]() {
        // An empty file name means the description of the current page, so a link within one
        // description needs no name. On an empty stack there is nothing to inherit and the name
        // stays empty.
        const char* source = file[0] != '\0' || pages.count() == 0 ? file : pages[pages.count() - 1].file;
        const size_t n = std::strlen(source);
        // The source may lie inside the stack itself, so it is copied before remove or append can
        // move the records. Longer names are cut to leave room for the terminator.
        std::memcpy(record.file, source, n < sizeof record.file - 1 ? n : sizeof record.file - 1);
        // A full stack loses its oldest page, so going back ends at the oldest one kept.
        if (pages.count() >= cMAX_PAGES)
            pages.remove(0);
        pages.append(record);
    };
    if (pages.count() == 0) {
        push();
    } else {
        PageRecord& top = pages[pages.count() - 1];
        const bool several = pages.count() > 1;
        // Page 255 stands for the previous page, and naming the page just below the top means the
        // same. With pages 1 and 4 on the stack, going to 1 or 255 removes 4, while going to 7
        // gives 1, 4, 7.
        const bool back = several && (page == 255 || page == pages[pages.count() - 2].page);
        if (page != top.page) {
            // The focus is noted before the stack changes, because top refers to a record that
            // push may move and remove destroys. buildMenu puts the focus back when the page is
            // shown again.
            const int focus = rootFrame->getFocusIndex();
            top.focus = static_cast<int16_t>(focus < 0 ? 0 : focus);
            if (back)
                pages.remove(static_cast<int>(pages.count()) - 1);
            else
                push();
        } else if (back) {
            // The same page number can lie twice in a row on the stack; one of the two is then
            // removed. In the remaining case the stack stays as it is and the current page is
            // merely rebuilt.
            pages.remove(static_cast<int>(pages.count()) - 1);
        }
    }
    // A description still being read belongs to the former top page, so its arrival must not build
    // anything.
    dropPageRead();
    // The next timer step sees this and requests the page; nothing is read here.
    rebuild = true;
    checkButtons();
}

void FormDeviceEdit::goBackPage()
{
    if (pages.count() > 1) {
        pages.remove(static_cast<int>(pages.count()) - 1);
        // Back on the page the wizard was started from, the wizard counts as ended, which opens
        // the option and OK keys again.
        if (pages[pages.count() - 1].page == wizardPage)
            wizardPage = 0;
        dropPageRead();
        rebuild = true;
    } else if (noWritePending) {
        // Leaving the last page closes the form, but not while writes are unsettled; the key then
        // has no effect.
        removeForm();
    }
    checkButtons();
}

void FormDeviceEdit::startWizard(unsigned wizard)
{
    // Numbers 1 to 63 start a wizard and remember the current page as the one to return to.
    // Callers must therefore call this before goToPage. Higher numbers change nothing.
    if (wizard >= 1 && wizard <= 63) {
        if (pages.count() > 0)
            wizardPage = pages[pages.count() - 1].page;
    } else if (wizard == 0) {
        if (wizardPage != 0) {
            // The end of a wizard unwinds to its starting page. With 1, 2, 5, 6 on the stack and 2
            // as the start, 6 and 5 are removed. If the start has dropped off the stack, the
            // oldest page is left.
            while (pages.count() > 1 && pages[pages.count() - 1].page != wizardPage)
                pages.remove(static_cast<int>(pages.count()) - 1);
        }
        wizardPage = 0;
    }
}

// --- building -----------------------------------------------------------------------------------

FormComponent* FormDeviceEdit::makeWidget(GuiParam& item, DeviceParam* param)
{
    const auto font = static_cast<Font_Enum>(item.font);
    const short w = static_cast<short>(item.getWidth());
    switch (item.itemType) {
    case GuiParam::ITEM_LABEL: {
        const bool right = item.data.label.align != 0;
        // A dynamic label works its text out from the current settings through the parser, so the
        // form must keep settings alive as long as the label.
        if (item.data.label.dynamic) {
            auto* label = new LabelFormatted(item.text, right, 10, font);
            label->setExprParser(DeviceSettings::ExprParseId, &settings);
            return label;
        }
        String text(item.text);
        // The first number in the text names a channel, and the channel's label replaces the whole
        // text: "Ch 12" becomes channelNames[11]. Without a number, or with one outside the list,
        // the text stays as written.
        if (item.meaning == GuiParam::MEANING_CHANNEL) {
            const char* s = item.text.c_str();
            for (int i = 0; i < 16 && s[i] != '\0'; ++i) {
                if (s[i] < '0' || s[i] > '9')
                    continue;
                int n = 0;
                // The search covers 16 characters, and the bound on n stops a long run of digits
                // before it could overflow.
                for (int j = i; j < 16 && s[j] >= '0' && s[j] <= '9' && n < 1000; ++j)
                    n = n * 10 + (s[j] - '0');
                if (n >= 1 && n <= static_cast<int>(channelNames.count()))
                    text.assign(*channelNames[static_cast<unsigned>(n - 1)]);
                break;
            }
        }
        return new Label(text, right, 10, font);
    }
    case GuiParam::ITEM_LINK:
        return new LinkSmall(item.text, w, (item.data.link.alignWizard & 1) != 0, 10, font);
    case GuiParam::ITEM_COMMAND:
        return new LinkSmall(item.text, w, (item.data.command.alignWizard & 1) != 0, 10, font);
    case GuiParam::ITEM_LIST: {
        String** options = nullptr;
        short* keys = nullptr;
        int count = 0;
        if (item.meaning == GuiParam::MEANING_CHANNEL) {
            // The box is given the form's own arrays, not copies, so channelNames and channelKeys
            // have to stay unchanged while such a box exists.
            options = channelNames.begin();
            keys = channelKeys.begin();
            count = static_cast<int>(channelNames.count());
        } else {
            options = settings.getListbox(item.data.list.listId, &count, &keys);
            if (!options)
                count = 0;
        }
        auto* box = new KeyValueSelectbox(options, keys, count, font);
        // Bit 0 selects the dialog mode. Bit 1 of the same options makes BoxChanged ask before it
        // stores.
        box->dialogMode = item.data.list.options & 1;
        return box;
    }
    case GuiParam::ITEM_INT: {
        const int min = item.data.number.min;
        const int max = item.data.number.max;
        auto* unit = new String(item.text);
        // The 16-bit box serves when the range fits a short, and also when the parameter has fewer
        // than 3 bytes or is absent. A range of 0 to 40000 on a 4-byte parameter gets the 32-bit
        // box. Code that handles the widget later has to tell the two classes apart.
        if ((min >= -32768 && max < 32768) || !param || param->size < 3) {
            auto* box = new Intbox(static_cast<short>(min), static_cast<short>(max), 0, 1, 4, unit, font);
            box->decimals = static_cast<int8_t>(item.data.number.decimals);
            box->hideIcon = (item.data.number.options & 1) == 0;
            box->unclampedSet = 1;
            // The unit string was allocated above for this box alone, so the box is told to own
            // it.
            box->ownsUnit = 1;
            return box;
        }
        auto* box = new Intbox32(min, max, 0, 1, 4, unit, font);
        box->decimals = static_cast<int8_t>(item.data.number.decimals);
        box->hideIcon = (item.data.number.options & 1) == 0;
        box->unclampedSet = 1;
        box->ownsUnit = 1;
        return box;
    }
    case GuiParam::ITEM_CHANNEL:
        return new Channelbox(0, font);
    case GuiParam::ITEM_BUTTON:
        if (item.text.isEmpty())
            return new Buttonbox(&Images::RejectSmall);
        return new Buttonbox(item.text, &Images::RejectSmall, font);
    case GuiParam::ITEM_TIME: {
        auto* box = new Timebox(false, 0, font);
        box->allowFormat(item.data.time.hour != 0);
        return box;
    }
    case GuiParam::ITEM_DATE:
        return new Datebox(0, 0, 0, font);
    case GuiParam::ITEM_INPUT:
        return new InputDevicebox(settings.getCommandById(item.data.input.commandId), font);
    case GuiParam::ITEM_BITMAP: {
        const unsigned ext = item.data.bitmap.ext;
        String path(item.text);
        // Bit 2 is tested before bit 1, so an ext of 6 gives .jpg; with neither bit set the
        // picture is a .bmp.
        path.append((ext & 4) ? ".jpg" : (ext & 2) ? ".png" : ".bmp");
        // JPEG and PNG go through the picture loader, BMP through the bitmap reader. A path
        // from the description stays inside the data folder or draws nothing.
        const bool media = (ext & 6) != 0;
        return new Bitmapbox(isConfinedName(path.c_str()) ? path.c_str() : "", media, font);
    }
    case GuiParam::ITEM_CHART: {
        auto* chart = new Chartbox(item.text, item.data.chart.values, static_cast<short>(item.width),
                                   static_cast<short>(item.height), font);
        chart->setRange(item.data.chart.min, item.data.chart.max);
        chart->setDecimals(item.data.chart.decimals);
        return chart;
    }
    case GuiParam::ITEM_TEXT:
        return new Textbox(item.data.textItem.values, font);
    default:
        // An item of another type still yields a widget, because the widget list must keep one
        // entry for each item.
        return new Spacer(static_cast<short>(item.width), static_cast<short>(item.height));
    }
}

bool FormDeviceEdit::copyDevice(Device* out) const
{
    // The entry is copied while the model is held, so the caller, and later the file worker, can
    // use it without touching the link. False means the device is no longer listed, and the output
    // is left alone.
    Model::startEditing();
    const Device* entry = link->getDeviceById(deviceId);
    if (entry)
        *out = *entry;
    model->finishEditing(false);
    return entry != nullptr;
}

void FormDeviceEdit::requestPage()
{
    dropPageRead();
    if (pages.count() == 0)
        return;
    // Must happen before the page is built: a reload drops the values held so far, so that they
    // are read from the device again.
    if (reload)
        settings.reset();
    // Form and worker share this object. If the form drops it, the worker's own reference keeps it
    // alive until the read has ended.
    auto read = std::make_shared<PageRead>();
    read->firstLoad = firstLoadPending;
    pageRead = read;
    Device device;
    const bool found = copyDevice(&device);
    if (!found) {
        // There is no description to read, so the read is marked as arrived and takePage goes on
        // with an empty page instead of waiting forever.
        read->arrived = true;
        return;
    }
    // The hidden page makes printForm show the loading text and makes checkButtons grey the keys
    // that need a finished page.
    rootFrame->setVisible(false);
    const std::string file(pages[pages.count() - 1].file);
    // Behind every save handed over before it: a description just downloaded is read as written.
    FileWork::postRead(
        [read, device, file] {
            DeviceSettings::readDescription(device, file.c_str(), &read->files);
            return 0;
        },
        [read](int) { read->arrived = read->alive; });
    checkButtons();
}

void FormDeviceEdit::takePage()
{
    // Moving the pointer out clears pageRead, so timerCallback no longer considers a read to be
    // under way.
    const std::shared_ptr<PageRead> read = std::move(pageRead);
    buildMenu(read->firstLoad, read->files);
    if (read->firstLoad) {
        firstLoadPending = false;
    } else {
        // Runs while rebuild is still set. That makes setValues fill the new widgets from values
        // already held, although those are not marked fresh.
        setValues();
        pollCountdown = 0;
        // The number is an index into the items of the page before and would point at an unrelated
        // item now.
        pendingCommand = -1;
    }
    // Cleared last, since buildMenu looks at reload and setValues at rebuild.
    rebuild = reload = false;
}

void FormDeviceEdit::dropPageRead()
{
    // The completion sets arrived to the value of alive, so a read dropped here can never be taken
    // as a page.
    if (pageRead)
        pageRead->alive = false;
    pageRead.reset();
}

void FormDeviceEdit::buildMenu(bool firstLoad, const DeviceFiles& files)
{
    if (pages.count() == 0)
        return;
    // Building and focusing widgets may run their callbacks, which must not be taken for input by
    // the user.
    callbacksOff = true;
    Frame* frame = rootFrame;
    frame->setFocus(false);
    frame->clearComponents();
    // The components were just cleared from the frame, so the pointers kept here must go as well
    // before new ones are added.
    widgets.clear();

    Device device;
    const bool found = copyDevice(&device);

    const PageRecord& top = pages[pages.count() - 1];
    if (found) {
        const int result = settings.loadAllSettings(&device, top.page, top.file, firstLoad, files);
        // One counter for each parameter, all at 0: the sends counted for the former parameter
        // list say nothing about this one.
        writeSends.clear();
        for (unsigned i = 0; i < settings.params.count(); ++i)
            writeSends.append(0);
        if (result != 0) {
            String error("Error: ");
            // Result 5 has a message of its own; other results are added to the base of the
            // message list. The second label names the description and the line where loading
            // stopped.
            error.append(*locale.get(result == 5 ? cMESSAGE_NOT_RECOGNIZED : cRESULT_MESSAGE_BASE + result));
            frame->addComponent(new Label(error, FONT_NORMAL));
            String file;
            // One byte more than the field, because a name that fills the field completely has no
            // terminator.
            char name[sizeof device.name + 1] = {};
            std::memcpy(name, device.name, sizeof device.name);
            file.append(name);
            file.append(".jsn, Line: ");
            file.int2string(settings.errorLine);
            frame->addComponent(new Label(file, FONT_NORMAL));
            settings.name.clear();
            frame->setVisible(true);
        } else {
            if (firstLoad || reload) {
                // Defaults describe what the device already holds: a fresh description writes
                // nothing.
                for (DeviceParam& p : settings.params)
                    p.flags &= static_cast<uint8_t>(~DeviceParam::FLAG_MODIFIED);
            }
            if (firstLoad) {
                // The high part decides first, and the low part counts only when the high parts
                // are equal. A device at 2.1 meets a required 1.9, while one at 1.8 does not.
                outdated = device.verH < settings.reqVerH ||
                           (device.verH == settings.reqVerH && device.verL < settings.reqVerL);
                if (outdated)
                    setStatusMessage(locale.get(cMESSAGE_UPDATE_DEVICE), 3);
            }
            // The page stays hidden until setValues finds the values read, so that no widget shows
            // a number the device never sent.
            frame->setVisible(false);
            Row* row = nullptr;
            int rowLeft = 0;
            for (unsigned i = 0; i < settings.items.count(); ++i) {
                GuiParam& item = settings.items[i];
                DeviceParam* param = settings.getParamById(static_cast<unsigned short>(item.getParamId()));
                FormComponent* widget;
                // A row item takes the following widgets. With a count of 2 the next two go into
                // the row and the third goes to the frame again. The row is listed in widgets too,
                // which keeps widgets[i] matched to items[i].
                if (item.itemType == GuiParam::ITEM_OPEN_ROW) {
                    auto* open = new Row(item.data.openRow.items);
                    frame->addComponent(open);
                    widgets.append(open);
                    row = open;
                    rowLeft = item.data.openRow.items;
                    continue;
                }
                widget = makeWidget(item, param);
                // Height 0 leaves the widget at the size it chose for itself.
                if (item.height != 0)
                    widget->setDimensions(static_cast<short>(item.getWidth()), item.height, 10);
                switch (item.itemType) {
                case GuiParam::ITEM_LINK:
                case GuiParam::ITEM_COMMAND:
                    widget->setCallback(LinkClicked, this);
                    break;
                case GuiParam::ITEM_LIST:
                case GuiParam::ITEM_INT:
                case GuiParam::ITEM_TIME:
                case GuiParam::ITEM_DATE:
                case GuiParam::ITEM_TEXT:
                    widget->setCallback(BoxChanged, this);
                    break;
                case GuiParam::ITEM_BUTTON:
                    widget->setCallback(ButtonClicked, this);
                    break;
                default:
                    break;
                }
                widget->setVisible(settings.isGuiItemVisible(&item));
                // The item can be seen but not changed: it is passed over when the focus moves.
                if (settings.isGuiItemReadOnly(&item))
                    widget->disableFocus(true);
                widgets.append(widget);
                if (row && rowLeft > 0) {
                    // A width of 0 in the description is handed to the row as -1.
                    row->addComponent(widget, item.width == 0 ? static_cast<short>(-1) : item.width);
                    if (--rowLeft == 0)
                        row = nullptr;
                } else {
                    frame->addComponent(widget);
                }
            }
        }
    }
    const int focus = top.focus;
    // The remembered index may not take the focus any more, for instance when its widget is now
    // hidden, so the first position is tried instead.
    if (!frame->setFocus(true, focus))
        frame->setFocus(true, 0);
    frame->disableAnimating();
    callbacksOff = false;
}

// --- values -------------------------------------------------------------------------------------

void FormDeviceEdit::refreshInput(GuiParam& item, FormComponent* widget)
{
    auto* box = static_cast<InputDevicebox*>(widget);
    Command* command = settings.getCommandById(item.data.input.commandId);
    Model::startEditing();
    // Shows the control the model has assigned to this command. If the command exists but the
    // model has no control for it, the box keeps what it showed; only an unknown command empties
    // it.
    DeviceControlCommand* control = command ? model->getDeviceCommandByCommandId(*command) : nullptr;
    if (control) {
        char text[16] = {};
        control->getDescription(text);
        if (std::strlen(text) <= 9)
            std::memcpy(box->description, text, InputDevicebox::DescriptionSize);
        box->rawValue = control->getRawValue();
    } else if (!command) {
        box->description[0] = '\0';
        box->rawValue = 0;
    }
    model->finishEditing(false);
}

void FormDeviceEdit::updateVisibility()
{
    for (unsigned i = 0; i < widgets.count() && i < settings.items.count(); ++i)
        widgets[i]->setVisible(settings.isGuiItemVisible(&settings.items[i]));
}

void FormDeviceEdit::setValues()
{
    // Setting a value must not look like an edit, or each value read would be marked modified and
    // written back.
    callbacksOff = true;
    for (unsigned i = 0; i < widgets.count() && i < settings.items.count(); ++i) {
        GuiParam& item = settings.items[i];
        FormComponent* widget = widgets[i];
        DeviceParam* param = settings.getParamById(static_cast<unsigned short>(item.getParamId()));
        if (item.itemType == GuiParam::ITEM_BUTTON) {
            bool on = false;
            if (param && param->isValid()) {
                const uint32_t v = static_cast<uint32_t>(param->getValue());
                // Numbers below 128 pick one bit, taken modulo 32: with bit 3 a value of 8 is on
                // and a value of 7 is off. From 128 on, the whole value counts and anything but 0
                // is on.
                on = item.data.button.bitNo >= 128 ? v != 0 : ((v >> (item.data.button.bitNo % 32)) & 1u) != 0;
            }
            static_cast<Buttonbox*>(widget)->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
            if (param)
                param->flags &= static_cast<uint8_t>(~DeviceParam::FLAG_FRESH);
            continue;
        }
        if (item.itemType == GuiParam::ITEM_CHART && param) {
            auto* chart = static_cast<Chartbox*>(widget);
            // A chart draws several parameters that follow each other in the address space. The
            // next one starts where this one ends: after address 10 with 2 bytes comes 12. A gap
            // ends the chain.
            DeviceParam* p = param;
            for (unsigned j = 0; p && j < item.data.chart.values; ++j) {
                if (p->isValid())
                    chart->updateValueData(static_cast<unsigned char>(j), static_cast<short>(p->getValue()));
                p->flags &= static_cast<uint8_t>(~DeviceParam::FLAG_FRESH);
                p = settings.getDeviceParamByAddr(static_cast<unsigned short>(p->addr + p->size));
            }
            continue;
        }
        // Other widgets are set only from a value just read, so a routine refresh does not
        // overwrite what the user is changing. A rebuild sets them all.
        if (!param || (!(param->flags & DeviceParam::FLAG_FRESH) && !rebuild))
            continue;
        param->flags &= static_cast<uint8_t>(~DeviceParam::FLAG_FRESH);
        const int value = paramValue(param);
        switch (item.itemType) {
        case GuiParam::ITEM_LIST:
            static_cast<KeyValueSelectbox*>(widget)->setValue(static_cast<short>(value));
            break;
        case GuiParam::ITEM_INT:
            // Both box classes come from the same item type, so the object itself has to tell
            // which one makeWidget chose.
            if (auto* box32 = dynamic_cast<Intbox32*>(widget))
                box32->setValue(value, true);
            else
                static_cast<Intbox*>(widget)->setValue(static_cast<short>(value), true);
            break;
        case GuiParam::ITEM_CHANNEL: {
            auto* box = static_cast<Channelbox*>(widget);
            // The low byte is read as a signed number, so 0xFF becomes -1.
            box->setValue(static_cast<signed char>(value & 0xFF));
            box->text.clear();
            if (!item.text.isEmpty()) {
                const int result = settings.parseExpr(item.text);
                // The item's text is an expression here. Property 0 shows its result as OK from 1
                // upwards and X below, property 1 as a percentage, and others as a plain number.
                if (item.data.channel.prop == 0) {
                    box->text.assign(result >= 1 ? "OK" : "X");
                } else {
                    box->text.int2string(result);
                    if (item.data.channel.prop == 1)
                        box->text.append("%");
                }
            }
            break;
        }
        case GuiParam::ITEM_TIME: {
            // 64 bits against overflow, then clamped to what the box holds.
            int64_t ms = static_cast<int64_t>(value) * timeScale(item.data.time.decimals);
            if (ms < 0)
                ms = 0;
            if (ms > 0x7FFFFFFF)
                ms = 0x7FFFFFFF;
            static_cast<Timebox*>(widget)->setValue(static_cast<int>(ms));
            break;
        }
        case GuiParam::ITEM_DATE: {
            unsigned short year = 0;
            unsigned char month = 0, day = 0;
            getDate(static_cast<unsigned short>(value), &year, &month, &day);
            static_cast<Datebox*>(widget)->setValue(year, month, day);
            break;
        }
        case GuiParam::ITEM_TEXT: {
            // Each character lies in a parameter of its own, at consecutive addresses, and a 0
            // ends the text early. If one of them has not been read yet, the box keeps its old
            // text rather than showing half of the new one.
            char text[256];
            unsigned n = 0;
            bool complete = true;
            DeviceParam* p = param;
            while (p && n < item.data.textItem.values) {
                if (!p->isValid()) {
                    complete = false;
                    break;
                }
                const char c = static_cast<char>(p->value & 0xFF);
                if (c == '\0')
                    break;
                text[n++] = c;
                p = settings.getDeviceParamByAddr(static_cast<unsigned short>(p->addr + p->size));
            }
            text[n] = '\0';
            if (complete)
                static_cast<Textbox*>(widget)->text.assign(text);
            break;
        }
        default:
            break;
        }
    }
    // Input boxes show the model's control instead of a parameter, so they are refreshed on each
    // call without looking for a fresh value.
    for (unsigned i = 0; i < widgets.count() && i < settings.items.count(); ++i) {
        if (settings.items[i].itemType == GuiParam::ITEM_INPUT)
            refreshInput(settings.items[i], widgets[i]);
    }
    updateVisibility();

    // The page appears once each readable parameter is valid.
    bool allRead = true;
    int modified = 0;
    for (const DeviceParam& p : settings.params) {
        if (p.isReadable() && !p.isValid())
            allRead = false;
        if (p.isWritable() && (p.flags & DeviceParam::FLAG_MODIFIED))
            ++modified;
    }
    if (settings.items.count() > 0 || widgets.count() > 0) {
        // One unsettled write leaves the page visible, two or more hide it until replies have
        // settled them. A text of four characters marks four parameters at once and so hides the
        // page for a moment.
        const bool shown = allRead && modified <= 1;
        const bool focused = rootFrame->isFocused();
        rootFrame->setVisible(shown);
        // Hiding gives the frame's focus up for good; the page is hidden only while its values
        // are read, and the rotary keys must move the focus again once it shows.
        if (!shown && focused)
            rootFrame->setFocus(true, rootFrame->getFocusIndex());
    }
    // Opens the keys that writePass had closed when it met a modified parameter.
    if (modified == 0)
        noWritePending = true;
    callbacksOff = false;
    checkButtons();
}

int FormDeviceEdit::itemIndexOf(FormComponent* widget) const
{
    for (unsigned i = 0; i < widgets.count(); ++i) {
        if (widgets[i] == widget)
            return static_cast<int>(i);
    }
    return -1;
}

GuiParam* FormDeviceEdit::callbackItem(FormComponent* widget)
{
    // The common gate of the three callbacks. It gives null while the form itself is changing
    // widgets, and also for a sender that belongs to no item, so callers just return.
    if (callbacksOff)
        return nullptr;
    const int index = itemIndexOf(widget);
    if (index < 0 || index >= static_cast<int>(settings.items.count()))
        return nullptr;
    return &settings.items[static_cast<unsigned>(index)];
}

// --- callbacks ----------------------------------------------------------------------------------

void FormDeviceEdit::BoxChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDeviceEdit*>(context);
    GuiParam* found = self->callbackItem(sender);
    if (!found)
        return;
    // The question below runs as a form of its own, and putting a value back into the box may call
    // this function again. Both have to find the callbacks off.
    self->callbacksOff = true;
    GuiParam& item = *found;
    // Starts the item's refresh interval anew after the edit.
    item.refreshCounter = 0;
    DeviceParam* param = self->settings.getParamById(static_cast<unsigned short>(item.getParamId()));
    bool stored = false;
    if (param) {
        switch (item.itemType) {
        case GuiParam::ITEM_LIST: {
            auto* box = static_cast<KeyValueSelectbox*>(sender);
            if (!box->options || box->optionCount == 0)
                break;
            const short key = box->selectedValue();
            // If the user declines, the box returns to the parameter's value and nothing is marked
            // for writing.
            if (item.data.list.options & 2) {
                String shown(box->shownText());
                if (askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), &shown) != 1) {
                    box->setValue(static_cast<short>(paramValue(param)));
                    break;
                }
            }
            storeModified(param, key);
            stored = true;
            break;
        }
        case GuiParam::ITEM_INT:
            if (auto* box32 = dynamic_cast<Intbox32*>(sender))
                storeModified(param, box32->selectedValue());
            else
                storeModified(param, static_cast<Intbox*>(sender)->selectedValue());
            stored = true;
            break;
        case GuiParam::ITEM_TIME:
            storeModified(param, static_cast<Timebox*>(sender)->getValue() / timeScale(item.data.time.decimals));
            stored = true;
            break;
        case GuiParam::ITEM_DATE: {
            unsigned short year = 0;
            unsigned char month = 0, day = 0;
            static_cast<Datebox*>(sender)->getValue(&year, &month, &day);
            storeModified(param, createFATDate(year, month, day));
            stored = true;
            break;
        }
        case GuiParam::ITEM_TEXT: {
            const String* text = static_cast<Textbox*>(sender)->getValue();
            const int length = text->length();
            DeviceParam* p = param;
            // Positions past the end of the text are filled with 0, so no rest of a longer text
            // remains on the device. "AB" in a field of four is stored as 65, 66, 0, 0.
            for (int i = 0; p && i < item.data.textItem.values; ++i) {
                storeModified(p, i < length ? static_cast<unsigned char>(text->c_str()[i]) : 0);
                p = self->settings.getDeviceParamByAddr(static_cast<unsigned short>(p->addr + p->size));
            }
            stored = true;
            break;
        }
        default:
            break;
        }
    }
    if (stored) {
        // The next timer step polls without waiting for the pause. The visibility is worked out
        // again because it may depend on the value just stored.
        self->pollCountdown = 0;
        self->updateVisibility();
    }
    self->callbacksOff = false;
}

void FormDeviceEdit::ButtonClicked(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDeviceEdit*>(context);
    GuiParam* found = self->callbackItem(sender);
    if (!found)
        return;
    self->callbacksOff = true;
    auto* button = static_cast<Buttonbox*>(sender);
    button->selected = false;
    GuiParam& item = *found;
    DeviceParam* param = self->settings.getParamById(static_cast<unsigned short>(item.getParamId()));
    if (item.itemType != GuiParam::ITEM_BUTTON || !param) {
        // Nothing is written, so no refresh would bring the callbacks back.
        self->callbacksOff = false;
        return;
    }
    const uint32_t old = static_cast<uint32_t>(paramValue(param));
    uint32_t value;
    bool on;
    // A single bit is flipped and the others are kept: 5 with bit 1 becomes 7 and shows as on, 5
    // with bit 0 becomes 4 and shows as off. A whole-value button changes between 0 and 1, and any
    // other value turns to 0.
    if (item.data.button.bitNo < 128) {
        const uint32_t bit = 1u << (item.data.button.bitNo % 32);
        value = old ^ bit;
        on = (value & bit) != 0;
    } else {
        value = old == 0 ? 1u : 0u;
        on = value == 1;
    }
    storeModified(param, static_cast<int>(value));
    item.refreshCounter = 0;
    button->image = on ? &Images::ConfirmSmall : &Images::RejectSmall;
    self->pollCountdown = 0;
    // Callbacks stay off until the refresh that follows the write.
}

void FormDeviceEdit::LinkClicked(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDeviceEdit*>(context);
    GuiParam* found = self->callbackItem(sender);
    if (!found)
        return;
    GuiParam& item = *found;
    if (item.itemType == GuiParam::ITEM_LINK) {
        // Comes before goToPage so that the wizard remembers, or returns to, a page of the present
        // stack before the target is pushed.
        self->startWizard(item.data.link.alignWizard >> 1);
        // With reload set, requestPage resets the settings, so the values are read from the device
        // again.
        if (item.meaning == GuiParam::MEANING_RESET)
            self->rebuild = self->reload = true;
        // The field may be filled to its last byte, so it is copied into a buffer that always ends
        // with 0.
        char file[sizeof item.data.link.file + 1] = {};
        std::memcpy(file, item.data.link.file, sizeof item.data.link.file);
        self->goToPage(item.data.link.page, file);
        return;
    }
    if (item.itemType != GuiParam::ITEM_COMMAND)
        return;
    Command* command = self->settings.getCommandById(item.data.command.commandId);
    if (!command)
        return;
    if (command->isConfirm() && askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), &command->text) != 1)
        return;
    unsigned char payload[7];
    // The value has 32 bits and the payload room for four data bytes, so larger sizes are cut to
    // 4.
    const int size = command->size > 4 ? 4 : command->size;
    // Address, size and value follow with the low byte first. Address 0x0102, size 2 and value 300
    // give the bytes 02 01 02 2C 01.
    payload[0] = static_cast<unsigned char>(command->addr & 0xFF);
    payload[1] = static_cast<unsigned char>(command->addr >> 8);
    payload[2] = static_cast<unsigned char>(size);
    const uint32_t value = static_cast<uint32_t>(item.data.command.value);
    for (int i = 0; i < size; ++i)
        payload[3 + i] = static_cast<unsigned char>(value >> (8 * i));
    Model::startEditing();
    const bool queued = self->link->addWriteBufferCommand(payload, static_cast<unsigned char>(3 + size),
                                                          self->deviceId, cREQUEST_TRIES, 2, false);
    self->model->finishEditing(false);
    setStatusMessage(&command->text, 2);
    // Only a command that went out can be acknowledged.
    if (queued)
        self->pendingCommand = static_cast<int>(found - self->settings.items.begin());
}

// --- exchange -----------------------------------------------------------------------------------

void FormDeviceEdit::encodeValue(const DeviceParam& param, unsigned char* out)
{
    // Writes as many bytes as the size says, low byte first. A size outside 1 to 4 cannot come
    // from the 32-bit value, so its bytes are 0; the caller needs room for the full size in any
    // case.
    const bool known = param.size >= 1 && param.size <= 4;
    for (int i = 0; i < param.size; ++i)
        out[i] = known ? static_cast<unsigned char>(param.value >> (8 * i)) : 0;
}

uint32_t FormDeviceEdit::decodeValue(const unsigned char* data, int size)
{
    if (size < 1 || size > 4)
        return 0;
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(data[i]) << (8 * i);
    // Three-byte values are signed and have to be widened: 9C FF FF reads as 0xFFFF9C and becomes
    // 0xFFFFFF9C, which is -100. One-byte and two-byte values are returned without a sign.
    if (size == 3 && (value & 0x800000u))
        value |= 0xFF000000u;
    return value;
}

void FormDeviceEdit::readData(unsigned char* data, unsigned char length, bool isWriteReply)
{
    bool took = false;
    bool resetFollowUp = false;
    int pos = 0;
    // A reply is a series of groups: two address bytes, a length, then the data. A group that
    // claims more bytes than the reply still has ends the reading.
    while (pos + 3 <= length) {
        const unsigned addr = data[pos] | (data[pos + 1] << 8);
        const int n = data[pos + 2];
        pos += 3;
        if (pos + n > length)
            break;
        DeviceParam* param = settings.getDeviceParamByAddr(static_cast<unsigned short>(addr));
        if (!param) {
            // An address without a parameter is how the answer to a command is recognised, since
            // commands have addresses of their own. The rest of the reply is then left.
            resetFollowUp = commandFollowUp();
            break;
        }
        int offset = 0;
        bool overrun = false;
        while (param && offset < n) {
            const int size = param->size;
            // A group may hold several neighbouring parameters, but each must be complete. A
            // parameter cut short ends the whole reply, while those before it have been taken.
            if (offset + size > n) {
                overrun = true;
                break;
            }
            const uint32_t value = decodeValue(data + pos + offset, size);
            const unsigned index = static_cast<unsigned>(param - settings.params.begin());
            if (!isWriteReply) {
                // Marks the value for display only if it was missing or had been asked for.
                if (!param->isValid() || (param->flags & DeviceParam::FLAG_READ_REQUEST))
                    param->flags |= DeviceParam::FLAG_FRESH;
                param->value = value;
                param->flags |= DeviceParam::FLAG_VALID;
                // What the device reports replaces a local change, so the pending write ends with
                // it.
                param->flags &= static_cast<uint8_t>(~(DeviceParam::FLAG_READ_REQUEST | DeviceParam::FLAG_MODIFIED));
                if (index < writeSends.count())
                    writeSends[index] = 0;
            } else if (size < 1 || size > 4 || value == param->value) {
                // The reply repeats the value held here, so the write is confirmed. A differing
                // value, such as after another edit in between, leaves the mark set and writePass
                // sends again, up to cMAX_WRITE_SENDS times.
                param->flags &= static_cast<uint8_t>(~DeviceParam::FLAG_MODIFIED);
                if (index < writeSends.count())
                    writeSends[index] = 0;
            } else if (index < writeSends.count() && writeSends[index] >= cMAX_WRITE_SENDS) {
                // The device keeps its own value: take it and stop writing.
                param->value = value;
                param->flags |= DeviceParam::FLAG_FRESH;
                param->flags &= static_cast<uint8_t>(~DeviceParam::FLAG_MODIFIED);
                writeSends[index] = 0;
                setStatusMessage(locale.get(cMESSAGE_WRITE_FAILED), 3);
            }
            took = true;
            offset += size;
            if (offset >= n)
                break;
            param = settings.getDeviceParamByAddr(static_cast<unsigned short>(param->addr + size));
        }
        if (overrun)
            break;
        pos += n;
    }
    // The groups of an acknowledgement are optional: one without any still ends the command.
    if (isWriteReply && length < 3 && pendingCommand >= 0)
        resetFollowUp = commandFollowUp();
    if (!took && !resetFollowUp)
        shortPayloads = true;
}

bool FormDeviceEdit::commandFollowUp()
{
    bool reset = false;
    // The items may have been rebuilt since the command was sent, so the index is checked before
    // use.
    if (pendingCommand >= 0 && pendingCommand < static_cast<int>(settings.items.count())) {
        GuiParam& item = settings.items[static_cast<unsigned>(pendingCommand)];
        if (item.meaning == GuiParam::MEANING_RESET) {
            rebuild = reload = true;
            reset = true;
        }
        // As in LinkClicked, the wizard is handled before the stack changes. Page 0 means that the
        // command stays on its page.
        startWizard(item.data.command.alignWizard >> 1);
        if (item.data.command.page != 0)
            goToPage(item.data.command.page, "");
    }
    pendingCommand = -1;
    // True only for a reset; other follow-ups return false even if they changed the page.
    return reset;
}

bool FormDeviceEdit::readPass(bool first)
{
    unsigned char request[cPAYLOAD];
    int requestLength = 0;
    int replyLength = 0;
    int runEnd = -1;
    bool found = false;
    const int limit = payloadLimit();
    for (unsigned i = 0; i < settings.params.count(); ++i) {
        DeviceParam& p = settings.params[i];
        // The first pass takes readable parameters that have no value yet, the second those whose
        // value is asked for again.
        const bool takesPart = first ? (p.isReadable() && !p.isValid()) : (p.flags & DeviceParam::FLAG_READ_REQUEST) != 0;
        if (!takesPart) {
            runEnd = -1;
            continue;
        }
        for (;;) {
            // After cMAX_READ_TRIES requests without a value the parameter loses its read and
            // write flags, so one silent address cannot hold up the page for good.
            if (first && ++p.readTries > cMAX_READ_TRIES) {
                p.flags &= static_cast<uint8_t>(~(DeviceParam::FLAG_READ | DeviceParam::FLAG_WRITE));
                p.flags |= DeviceParam::FLAG_C;
                runEnd = -1;
                break;
            }
            // A parameter that starts where the last one ended joins its entry. Address 100 with 2
            // bytes and address 102 with 4 become one entry of length 6, and the reply grows by
            // data only. The length must still fit one byte.
            if (runEnd == p.addr && requestLength >= 3 && replyLength + p.size <= limit &&
                request[requestLength - 1] + p.size <= 255) {
                request[requestLength - 1] = static_cast<unsigned char>(request[requestLength - 1] + p.size);
                replyLength += p.size;
                runEnd += p.size;
                found = true;
                break;
            }
            // A new entry costs 3 bytes in the request and 3 plus the data in the reply, and both
            // must stay within the limit.
            if (replyLength + 3 + p.size <= limit && requestLength + 3 <= limit) {
                request[requestLength] = static_cast<unsigned char>(p.addr & 0xFF);
                request[requestLength + 1] = static_cast<unsigned char>(p.addr >> 8);
                request[requestLength + 2] = p.size;
                requestLength += 3;
                replyLength += 3 + p.size;
                runEnd = p.addr + p.size;
                found = true;
                break;
            }
            if (requestLength == 0) {
                // Larger than any reply: it cannot be read.
                runEnd = -1;
                break;
            }
            // The request is full, so it goes out now. The first pass then starts an empty one and
            // offers the same parameter again; the second pass stops, as its remaining parameters
            // keep their mark for the next poll.
            const bool accepted = link->addReadBufferCommand(request, static_cast<unsigned char>(requestLength),
                                                             deviceId, cREQUEST_TRIES);
            if (!accepted || !first) {
                if (!accepted)
                    pollCountdown = cRETRY_MS;
                return true;
            }
            requestLength = replyLength = 0;
            runEnd = -1;
        }
    }
    // Sends what has been collected after the last parameter. A refusal shortens the pause, and
    // the parameters stay due because their flags change only with a reply.
    if (requestLength > 0 &&
        !link->addReadBufferCommand(request, static_cast<unsigned char>(requestLength), deviceId, cREQUEST_TRIES))
        pollCountdown = cRETRY_MS;
    return found;
}

bool FormDeviceEdit::writePass()
{
    unsigned char payload[cPAYLOAD];
    uint16_t sentIndex[cPAYLOAD];
    int sentCount = 0;
    int length = 0;
    int groupHead = -1;
    int runEnd = -1;
    const int limit = payloadLimit();
    bool full = false;
    bool gaveUp = false;
    for (unsigned i = 0; i < settings.params.count() && !full; ++i) {
        DeviceParam& p = settings.params[i];
        // A parameter never read is not written, even if marked. Each one passed over also ends
        // the run, so a group holds modified neighbours only.
        if (!(p.isValid() && p.isWritable() && (p.flags & DeviceParam::FLAG_MODIFIED))) {
            runEnd = -1;
            continue;
        }
        // Closes the keys for leaving, options and reload until setValues finds no modified
        // parameter left.
        noWritePending = false;
        if (i < writeSends.count() && writeSends[i] >= cMAX_WRITE_SENDS) {
            // Never confirmed: stop modifying it and read the device's value back.
            p.flags &= static_cast<uint8_t>(~DeviceParam::FLAG_MODIFIED);
            p.flags |= DeviceParam::FLAG_READ_REQUEST;
            writeSends[i] = 0;
            setStatusMessage(locale.get(cMESSAGE_WRITE_FAILED), 3);
            gaveUp = true;
            runEnd = -1;
            continue;
        }
        // Neighbours share one group, whose length byte grows with them. Address 20 with the byte
        // 5 and address 21 with the two-byte value 300 give 14 00 03 05 2C 01.
        if (runEnd == p.addr && groupHead >= 0 && length + p.size <= limit && payload[groupHead + 2] + p.size <= 255) {
            payload[groupHead + 2] = static_cast<unsigned char>(payload[groupHead + 2] + p.size);
        } else if (length + 3 + p.size <= limit) {
            groupHead = length;
            payload[length] = static_cast<unsigned char>(p.addr & 0xFF);
            payload[length + 1] = static_cast<unsigned char>(p.addr >> 8);
            payload[length + 2] = p.size;
            length += 3;
        } else {
            // One payload is sent at a time. The parameters left over stay marked and follow in a
            // later poll.
            full = true;
            break;
        }
        encodeValue(p, payload + length);
        length += p.size;
        runEnd = p.addr + p.size;
        sentIndex[sentCount++] = static_cast<uint16_t>(i);
    }
    if (length == 0) {
        // The device's value of a given-up parameter is read at once.
        if (gaveUp)
            pollCountdown = 0;
        return full;
    }
    const bool live = liveSending && liveBox;
    // A send counts only if the link accepted it, so a busy link does not use up the tries. The
    // marks are not cleared here; that needs the device's reply.
    if (link->addWriteBufferCommand(payload, static_cast<unsigned char>(length), deviceId, cREQUEST_TRIES,
                                    live ? 6 : 2, false)) {
        for (int k = 0; k < sentCount; ++k) {
            if (sentIndex[k] < writeSends.count())
                ++writeSends[sentIndex[k]];
        }
    }
    pollCountdown = live ? cLIVE_RETRY_MS : cRETRY_MS;
    return true;
}

void FormDeviceEdit::poll()
{
    // Set first, because the passes below shorten it when they have to come back sooner.
    pollCountdown = cPOLL_MS;
    // Missing values come first, then repeated reads, then writes. A write thus waits until
    // nothing is left to read, and no change is sent from a half-read page.
    if (readPass(true))
        return;
    if (readPass(false))
        return;
    writePass();
}

void FormDeviceEdit::livePass()
{
    // Found anew on each pass, so the fourth key follows the focus: it turns into the apply key
    // while a suitable box is focused.
    liveBox = false;
    for (unsigned i = 0; i < widgets.count() && i < settings.items.count(); ++i) {
        GuiParam& item = settings.items[i];
        FormComponent* widget = widgets[i];
        if (item.itemType == GuiParam::ITEM_INPUT)
            refreshInput(item, widget);
        widget->setVisible(settings.isGuiItemVisible(&item));
        if (!widget->isFocused() || item.meaning != GuiParam::MEANING_FS_VAL ||
            (item.itemType != GuiParam::ITEM_LIST && item.itemType != GuiParam::ITEM_INT))
            continue;
        DeviceParam* param = settings.getParamById(static_cast<unsigned short>(item.getParamId()));
        if (!param)
            continue;
        liveBox = true;
        if (!liveSending)
            continue;
        // Sized for the largest value a length byte can describe, because encodeValue fills in the
        // full size before the payload limit is tested.
        unsigned char payload[3 + 255];
        payload[0] = static_cast<unsigned char>(param->addr & 0xFF);
        payload[1] = static_cast<unsigned char>(param->addr >> 8);
        payload[2] = param->size;
        encodeValue(*param, payload + 3);
        if (3 + param->size > cPAYLOAD)
            continue;
        Model::startEditing();
        // Goes out on each pass while live sending is on, without a mark and without counting the
        // send. It passes 0 where the other requests pass cREQUEST_TRIES, since the next pass
        // sends the value again anyway.
        link->addWriteBufferCommand(payload, static_cast<unsigned char>(3 + param->size), deviceId, 0, 4, false);
        model->finishEditing(false);
    }
    // Leaving the box ends live sending, so it does not resume unasked when another such box gets
    // the focus.
    if (!liveBox)
        liveSending = false;
}

void FormDeviceEdit::closeWithError(int error)
{
    // Indexed by the error value, so the order has to match that of the ERROR_ constants.
    static const int messages[] = {0, cMESSAGE_DISCONNECTED, cMESSAGE_READ_FAILED, cMESSAGE_WRITE_FAILED};
    setStatusMessage(locale.get(messages[error]), error == ERROR_DISCONNECTED ? 1 : 3);
    Model::startEditing();
    link->reset(false);
    model->finishEditing(false);
    removeForm();
}

bool FormDeviceEdit::timerCallback()
{
    if (!link)
        return false;
    // A rebuild asked for by a key, a link or a reply is started here, and only if no read is
    // under way.
    if (rebuild && !pageRead)
        requestPage();
    if (pageRead && pageRead->arrived)
        takePage();
    // The page's files are on their way: nothing is asked of the device meanwhile.
    if (pageRead)
        return false;
    int error = ERROR_NONE;
    bool took = false;
    unsigned char data[32];
    unsigned char length = 0;
    unsigned char status = 0;
    Model::startEditing();
    if (link->getDeviceState(deviceId) != 1)
        error = ERROR_DISCONNECTED;
    // Both kinds of reply are fetched even if the device state already gave an error. A later
    // failure replaces an earlier one, so a write error wins.
    if (link->getResponse(CMD_RDD, deviceId, data, &length, &status)) {
        if (status != 0) {
            error = ERROR_READ;
        } else {
            readData(data, length, false);
            // With the countdown at 0 the poll below runs in this same step, so a long list of
            // values is read reply after reply without pauses.
            pollCountdown = 0;
            took = true;
        }
    }
    if (link->getResponse(CMD_WRI, deviceId, data, &length, &status)) {
        if (status != 0) {
            error = ERROR_WRITE;
        } else {
            readData(data, length, true);
            pollCountdown = 0;
            took = true;
        }
    }
    if (error == ERROR_NONE) {
        // refreshGuiParams stands first so that its counters advance on each step, even when the
        // countdown alone would call for a poll.
        if (settings.refreshGuiParams(cSTEP_MS) || pollCountdown < 1)
            poll();
        else
            pollCountdown -= cSTEP_MS;
    }
    // Ends the section before the calls below, as closeWithError, setValues and livePass open
    // sections of their own.
    model->finishEditing(false);
    if (error != ERROR_NONE) {
        closeWithError(error);
        return true;
    }
    if (took)
        setValues();
    // Runs on every fifth step, which spaces out the live writes and the checks of visibility.
    if (phase == 0)
        livePass();
    phase = static_cast<uint8_t>((phase + 1) % 5);
    checkButtons();
    return took;
}

// --- keys and painting --------------------------------------------------------------------------

bool FormDeviceEdit::pageShown() const
{
    return rootFrame && rootFrame->isVisible();
}

void FormDeviceEdit::checkButtons()
{
    // The grey keys mirror the conditions tested in buttonClicked; a change to one of them needs
    // the same change in the other.
    const bool idle = noWritePending && pageShown();
    setButtonIcon(1, &Images::Options, idle && wizardPage == 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::Refresh, idle ? BUTTON_ICON : BUTTON_ICON_ALT);
    if (liveBox)
        setButtonText(3, locale.get(cMESSAGE_APPLY), liveSending ? BUTTON_TEXT_ACTIVE : BUTTON_TEXT);
    else
        setButtonIcon(3, &Images::CmdLinkRW);
    setButtonText(4, locale.get(cMESSAGE_OK), wizardPage == 0 ? BUTTON_TEXT : BUTTON_TEXT_ALT);
}

bool FormDeviceEdit::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
    case KEY_ESC:
        goBackPage();
        return true;
    case KEY_2: {
        if (!noWritePending || !pageShown() || wizardPage != 0 || !manager)
            return true;
        auto* options = new FormDeviceOptions(model, deviceId);
        // A non-zero result means the manager did not take the form, so it is still owned here and
        // has to be deleted.
        if (manager->addForm(options, true) != 0) {
            delete options;
            return true;
        }
        // Read at once, because the forms opened below leave their own value in the same place.
        const int64_t choice = manager->lastReturnValue;
        if (choice == FormDeviceOptions::CHOICE_EXPORT) {
            exportSettings();
        } else if (choice == FormDeviceOptions::CHOICE_IMPORT) {
            importSettings();
        } else if (choice == FormDeviceOptions::CHOICE_FILES) {
            auto* files = new FormFileTransferDialog(model, link, deviceId);
            if (manager->addForm(files, true) != 0)
                delete files;
        }
        return true;
    }
    case KEY_3:
        // While a rebuild is already due or writes are open, the key is taken but does nothing, so
        // no unsent change is thrown away by the reset.
        if (noWritePending && !rebuild && pageShown())
            rebuild = reload = true;
        return true;
    case KEY_4:
        if (liveBox) {
            liveSending = !liveSending;
            checkButtons();
        } else if (manager) {
            auto* overview = new FormInputDevicebox(nullptr);
            if (manager->addForm(overview, true) != 0)
                delete overview;
        }
        return true;
    case KEY_5:
    case KEY_MENU:
        // With writes open or inside a wizard the form stays, and the default action of the key is
        // held back as well.
        if (noWritePending && wizardPage == 0)
            removeForm();
        else
            FormComponent::preventDefault();
        return true;
    case KEY_POWER:
        removeForm();
        // The form closes, but the key is reported as not handled.
        return false;
    default:
        return false;
    }
}

void FormDeviceEdit::minimumVersionText(String& out) const
{
    out.assign(*locale.get(cMESSAGE_MIN_VERSION));
    out.append(" ");
    out.hex2string(settings.reqVerH, 0, false);
    out.append(".");
    out.hex2string(settings.reqVerL, 2, true);
}

void FormDeviceEdit::printForm(DisplayAdapter* view)
{
    // The counter lets the first message stand for 30 paints and then shows the needed version
    // once, on the 31st. After that it stays at 31 and the test fails. The text is a member
    // because its address is handed on.
    if (outdated && paintCounter <= 30 && ++paintCounter == 31) {
        minimumVersionText(versionText);
        setStatusMessage(&versionText, 3);
    }
    if (pageShown())
        return;
    setColor(view, CR_TEXT);
    view->bitmap(Images::WaitSmall, (view->getWidth() - Images::WaitSmall.width) / 2, 80, FONT_NORMAL);
    const char* loading = locale.get(cMESSAGE_LOADING)->c_str();
    view->string((view->getWidth() - Font::getFontWidth(FONT_NORMAL, loading, -1)) / 2, 10, loading, FONT_NORMAL);
    if (outdated) {
        String text;
        minimumVersionText(text);
        view->string((view->getWidth() - Font::getFontWidth(FONT_BOLD, text.c_str(), -1)) / 2, 50, text, FONT_BOLD);
    }
}

// --- export and import --------------------------------------------------------------------------

void FormDeviceEdit::exportSettings()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    String whole;
    String name;
    Model::startEditing();
    if (Device* device = link->getDeviceById(deviceId)) {
        char text[sizeof device->name + 1] = {};
        std::memcpy(text, device->name, sizeof device->name);
        whole.assign(text);
    }
    model->finishEditing(false);
    // Suggests up to eight characters of the device's name and leaves out bytes outside ASCII:
    // "Höhe Sensor" gives "Hhe Sens".
    for (const char* s = whole.c_str(); *s != '\0' && name.length() < cEXPORT_NAME; ++s) {
        if (static_cast<unsigned char>(*s) < 0x80) {
            const char c[2] = {*s, '\0'};
            name.append(c);
        }
    }
    setStatusMessage(locale.get(cMESSAGE_SET_FILENAME), 3);
    for (;;) {
        auto* keyboard = new FormTextbox(&name, cEXPORT_NAME, false);
        if (manager->addForm(keyboard, true) != 0) {
            delete keyboard;
            return;
        }
        if (manager->lastReturnValue == 0) {
            setStatusMessage("", 0);
            return;
        }
        String file(name);
        file.append(".jsn");
        String path;
        // A name that would leave the folder is refused like an empty one.
        if (name.isEmpty() || joinPath(cEXPORT_FOLDER, file.c_str(), &path) != 0) {
            setStatusMessage(locale.get(cMESSAGE_WRITE_FAILED), 3);
            return;
        }
        // The folder is made and the name looked up on the file worker, the steps going on.
        const std::string asked(path.c_str());
        FileWork::post("", [] { return createDir(cEXPORT_FOLDER); });
        // Asked after the folder job has been posted. When the wait ends without an answer, the
        // export stops without writing.
        const int taken = FormFileTransferDialog::awaitNameTaken(asked.c_str());
        if (taken == cFILE_WORK_NOT_AWAITED)
            return;
        // Declining to overwrite returns to the keyboard with the name still in place, so it can
        // be changed.
        if (taken == 1 && askYesNo(locale.get(cMESSAGE_OVERWRITE), &path) != 1) {
            setStatusMessage("", 0);
            continue;
        }
        std::string bytes;
        // The content is built here from the current settings. Only finished bytes go to the
        // worker, and its completion uses the copied path instead of this form, which may be
        // closed by then.
        const int result = settings.exportBytes(whole.c_str(), &bytes);
        if (result != 0) {
            showCode(result, 2);
            return;
        }
        // Written on the file worker; the file's name, or the failure, is said once it came back.
        saveWholeFileInBackground(FileKind::DeviceExport, asked.c_str(), std::move(bytes), false,
                                  [asked](int saved) {
                                      if (saved != 0) {
                                          showCode(saved, 2);
                                          return;
                                      }
                                      static String shown;
                                      shown.assign(asked.c_str());
                                      Form::setStatusMessage(&shown, 2);
                                  });
        return;
    }
}

void FormDeviceEdit::importSettings()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // Holds the folder when the chooser opens and is used as the chosen file's path afterwards.
    String path(cEXPORT_FOLDER);
    auto* chooser = new (std::nothrow) FormSelectFile(&path, "jsn", true, true, true, false);
    if (!chooser)
        return;
    if (manager->addForm(chooser, true) != 0) {
        delete chooser;
        return;
    }
    if (manager->lastReturnValue != 1)
        return;
    auto* question = new FormYesNo(locale.get(cMESSAGE_APPLY_CHANGES), locale.get(cMESSAGE_IMPORT), &path, 0, false, 0);
    if (manager->addForm(question, true) != 0) {
        delete question;
        return;
    }
    if (manager->lastReturnValue != 1)
        return;
    // The file is read on the file worker, the steps going on; the values are taken from memory.
    auto files = std::make_shared<DeviceFiles>();
    const std::string chosen(path.c_str());
    // The worker has its own copy of the path and a shared hold on the result. If the wait is
    // given up, it can still finish without touching variables of this function.
    const int read = awaitFileWork([files, &chosen](std::function<void(int)> done) {
        FileWork::postRead(
            [files, chosen] {
                files->read(chosen.c_str());
                return 0;
            },
            std::move(done));
    });
    if (read == cFILE_WORK_NOT_AWAITED)
        return;
    // Importing happens here rather than on the worker, because it changes the settings that the
    // timer steps and the widgets use.
    const int result = settings.importDevice(path.c_str(), *files);
    if (result != 0) {
        showCode(result, 2);
        return;
    }
    pollCountdown = 0;
    // Rebuilds without reload: a reload would reset the settings and clear the modified marks, and
    // the imported values would be lost before they were written.
    rebuild = true;
}
