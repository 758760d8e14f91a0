/*
 * Shows device and link information in two layers. The constructor writes the texts into labels
 * once, reading the receiver ids from the active model. printForm then draws the band names and
 * the blinking hourglasses at fixed positions, working them out again from the trainer mode, the
 * receiver flags and the packet timeouts at each paint. A change of trainer mode while the screen
 * is open therefore shows in the hourglasses, but not in the id texts.
 */
#include "screens/system/FormInfo.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "model/runtime/TransmitterVariant.h"
#include "model/telemetry/TelemetryLog.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"

const char* const PRODUCT_VERSION = "5.06, Jul  1 2021";

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_INFO = 58;
constexpr int cMESSAGE_PRODUCT = 227;
constexpr int cMESSAGE_VERSION = 228;
constexpr int cMESSAGE_CARD_FREE = 230;
constexpr int cMESSAGE_MB_OF = 231;
// Card space in tenths of a megabyte: the desktop has no card to measure.
constexpr unsigned cCARD_FREE = 5120;
constexpr unsigned cCARD_SIZE = 40960;
constexpr int cSILENT_MS = 2000;
constexpr int cRIGHT = 310;
constexpr int cBAND_Y = 77;
constexpr int cWAIT_X = 145;
constexpr int cWAIT_Y = 74;

const char* const cBAND_24 = "Bivox 2.4 (2400 - 2483MHz)";

// The regions are tested in turn and the first match wins; the 863 - 870MHz text is the fallback
// when none of the three applies.
const char* band900()
{
    if (isFCC())
        return "Bivox 900 (902 - 928MHz)";
    if (isAU())
        return "Bivox 900 (918 - 926MHz)";
    if (isJP())
        return "Bivox 900 (916 - 928MHz)";
    return "Bivox 900 (863 - 870MHz)";
}

// A message the locale does not have adds nothing, so the row is still built from its other parts.
void appendMessage(String& text, int message)
{
    if (String* s = locale.get(message))
        text.append(*s);
}

void appendIdOrNone(String& text, bool shown, uint32_t id)
{
    if (shown)
        appendID(text, id);
    else
        text.append("      -");
}

} // namespace

FormInfo::FormInfo() : model(&config.model), ids{}
{
    setTitle(locale.get(cMESSAGE_INFO));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    String text;
    appendMessage(text, cMESSAGE_PRODUCT);
    text.append(' ');
    appendTxName(text);
    auto* row = new Row(1);
    row->addComponent(new Label(text, FONT_NORMAL));
    rootFrame->addComponent(row);

    text.clear();
    appendMessage(text, cMESSAGE_VERSION);
    text.append(' ');
    text.append(PRODUCT_VERSION);
    text.append(" Lua");
    rootFrame->addComponent(new Label(text, FONT_NORMAL));
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 4));

    text.clear();
    appendMessage(text, cMESSAGE_CARD_FREE);
    text.append(' ');
    // The value counts tenths and is written with one decimal: 5120 reads 512.0, and 40960 below
    // reads 4096.0.
    text.uint2string(cCARD_FREE, 1);
    appendMessage(text, cMESSAGE_MB_OF);
    text.uint2string(cCARD_SIZE, 1);
    text.append("MB");
    rootFrame->addComponent(new Label(text, FONT_NORMAL));
    rootFrame->addComponent(new Spacer(static_cast<short>(width), 10));

    // Flags and ids are copied into locals between startEditing and finishEditing, so the labels
    // can be built after the model has been released.
    Model::startEditing();
    const TrainerMode trainer = config.getTrainerMode();
    const bool secondary = trainer == TRAINER_TEACHER || trainer == TRAINER_DOUBLE_PATH;
    const bool backup = (model->receiverFlags & Model::RECEIVER_900) != 0;
    const char* const prefixes[3] = {"TXP: ", "TXS: ", "TXB: "};
    const bool shown[3] = {true, secondary, backup};
    const uint32_t values[3] = {model->receiverId1, model->receiverId2, model->receiverId900};
    model->finishEditing(false);
    // The three arrays and ids share one order: primary, secondary, 900 backup. A link that is not
    // in use gets a dash even if the model still holds an id for it.
    for (int i = 0; i < 3; ++i) {
        text.clear();
        text.append(prefixes[i]);
        appendIdOrNone(text, shown[i], values[i]);
        ids[i] = new Label(text, FONT_NORMAL);
        rootFrame->addComponent(ids[i]);
    }
}

FormInfo::~FormInfo() = default;

bool FormInfo::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_5 || key == KEY_ESC) {
        removeForm();
        return true;
    }
    return false;
}

bool FormInfo::timerCallback()
{
    return true;
}

int FormInfo::getTimeout()
{
    return 500;
}

int64_t FormInfo::returnValue()
{
    return 0;
}

// Band i stands at cBAND_Y plus i font heights, without asking the frame where the id labels are.
// Adding or removing a row above the ids in the constructor therefore means moving cBAND_Y and
// cWAIT_Y as well.
void FormInfo::printForm(DisplayAdapter* view)
{
    const bool odd = (Config::getTimestamp() & 1u) != 0;
    const int h = Font::getFontHeight(FONT_NORMAL);
    const TrainerMode trainer = config.getTrainerMode();
    const bool backup = (model->receiverFlags & Model::RECEIVER_900) != 0;
    struct Band
    {
        const char* text;
        bool silent;
    };
    // A timeout of 1999 still counts as alive and 2000 as silent. The first link is judged in
    // every mode; the other two only when the trainer mode or the model uses them, so an unused
    // link shows no hourglass.
    const Band bands[3] = {
        {cBAND_24, packetTimeout1 >= cSILENT_MS},
        {cBAND_24, (trainer == TRAINER_TEACHER || trainer == TRAINER_DOUBLE_PATH) && packetTimeout2 >= cSILENT_MS},
        {band900(), backup && packetTimeout900 >= cSILENT_MS},
    };
    for (int i = 0; i < 3; ++i) {
        const int y = cBAND_Y + i * h;
        // Right-aligned: the text starts its own width to the left of cRIGHT, so bands of
        // different length end at the same x.
        view->string(cRIGHT - Font::getFontWidth(FONT_MINI, bands[i].text, -1), y, bands[i].text, FONT_MINI);
        // Drawn only while the timestamp is odd, which makes the hourglass blink.
        if (bands[i].silent && odd)
            view->bitmap(Images::WaitSmall, cWAIT_X, cWAIT_Y + i * h, FONT_NORMAL);
    }
}

Form* FormInfo::instance(void*)
{
    return new FormInfo();
}
