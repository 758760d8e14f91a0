/*
 * Offers the entries of a selection box in two levels, first the categories that occur in it and
 * then the entries of one category, and writes the pick back into the box. buildMenu() draws
 * either level into the same frame and fills rowMap in step with the rows, so a key press can turn
 * the focused row into a category bit or an entry index. The field shown tells the levels apart, 0
 * for the first and the category bit for the second, and buttonClicked() must test it before it
 * reads a rowMap value. take() ends the dialog and sets the result that returnValue() hands out.
 */
#include "ui/dialogs/FormInputTelemetry.h"

#include "graphics/Images.h"
#include "model/TimerTelemList.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/TelemetrySelectBox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_BACK = 11;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_SELECT_OPTION = 464;
constexpr int cSERVO_TELEMETRY_ID = 14;

struct Category
{
    unsigned short bit;
    int message; // -1: "Lua"
    const Image* image;
    // False leaves the picture out of the entry rows of the second level; the first level shows it
    // regardless.
    bool imageInList;
};

// The order here is the row order of the first level. CATEGORY_NONE has no line, so findCategory()
// gives null for it and buildMenu() adds its row by hand.
const Category kCategories[] = {
    {CATEGORY_SYSTEM, 57, nullptr, true},
    {CATEGORY_TIMERS, 71, &Images::Timer, true},
    {CATEGORY_LUA, -1, nullptr, true},
    {CATEGORY_SERVO_TELEMETRY, 693, &Images::Servos, false},
    {CATEGORY_TELEMETRY, 45, nullptr, false},
};

const char* categoryName(const Category& c)
{
    return c.message < 0 ? "Lua" : locale.get(c.message)->c_str();
}

const Category* findCategory(unsigned short bit)
{
    for (const Category& c : kCategories)
        if (c.bit == bit)
            return &c;
    return nullptr;
}

} // namespace

unsigned short getMaskType(const TimerTelemList& entry)
{
    // An entry with neither id nor parameter counts as empty whatever its type says, so this test
    // comes before the switch.
    if (entry.itemId == 0 && entry.param == 0)
        return CATEGORY_NONE;
    switch (entry.getType()) {
    case DISPLAYED_EMPTY:
        return CATEGORY_NONE;
    case DISPLAYED_TIMER:
        return CATEGORY_TIMERS;
    case DISPLAYED_TELEMETRY:
        return CATEGORY_TELEMETRY;
    case DISPLAYED_BUILT_IN:
        return entry.itemId == cSERVO_TELEMETRY_ID ? CATEGORY_SERVO_TELEMETRY : CATEGORY_SYSTEM;
    case DISPLAYED_LUA:
        return CATEGORY_LUA;
    default:
        // No bit at all: the entry adds nothing to the categories present and matches none of
        // them, so it appears on neither level.
        return 0;
    }
}

FormInputTelemetry::FormInputTelemetry(TelemetrySelectBox* b)
    : box(b), initialIndex(b->index), shown(0), result(0), rememberedRow(0)
{
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(&titleText);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    const int selected = box->index;
    const bool valid = selected >= 0 && selected < static_cast<int>(box->entries->count());
    // Opens on the category of the current entry, so the pick is in view at once. An index outside
    // the list, such as -1, gives 0 and thus the first level.
    buildMenu(valid ? getMaskType((*box->entries)[static_cast<unsigned>(selected)]) : 0);
}

FormInputTelemetry::~FormInputTelemetry() = default;

void FormInputTelemetry::buildMenu(unsigned short category)
{
    // A box standing on an empty entry comes in as 16 and becomes 0 here, which no category has,
    // so the first level is built.
    category = static_cast<unsigned short>(category & ~CATEGORY_NONE);
    const Category* c = findCategory(category);
    Frame* frame = rootFrame;
    const int entryCount = static_cast<int>(box->entries->count());
    const int textCount = static_cast<int>(box->texts->count());
    auto textOf = [this, textCount](int i) {
        // The texts may be fewer than the entries or hold null; such rows get an empty label.
        String* t = i < textCount ? (*box->texts)[static_cast<unsigned>(i)] : nullptr;
        return t ? t->c_str() : "";
    };
    if (!c) {
        titleText.assign(*locale.get(cMESSAGE_SELECT_OPTION));
        frame->clearComponents();
        rowMap.clear();
        unsigned short present = 0;
        for (int i = 0; i < entryCount; ++i)
            present = static_cast<unsigned short>(present | getMaskType((*box->entries)[static_cast<unsigned>(i)]));
        if (present & CATEGORY_NONE) {
            auto* row = new Row(2);
            auto* cross = new Buttonbox(&Images::RejectBig);
            cross->disableFocus(true);
            row->addComponent(cross, 40);
            auto* label = new Label(textOf(0), box->index == 0 ? FONT_BOLD : FONT_NORMAL);
            label->setDimensions(260, 22, 30);
            row->addComponent(label, 260);
            frame->addComponent(row);
            rowMap.append(CATEGORY_NONE);
        }
        for (const Category& k : kCategories) {
            if (!(present & k.bit))
                continue;
            auto* row = new Row(2);
            auto* picture = new Buttonbox(k.image);
            picture->disableFocus(true);
            row->addComponent(picture, 40);
            String name(categoryName(k));
            name.append(" >>");
            auto* link = new LinkSmall(name, 260, FONT_NORMAL);
            link->setDimensions(260, 24, 5);
            row->addComponent(link, 260);
            frame->addComponent(row);
            rowMap.append(k.bit);
        }
        frame->setFocus(true, rememberedRow);
        shown = 0;
    } else {
        // Kept just when leaving the first level, so coming back puts the focus on the category
        // left.
        if (shown == 0)
            rememberedRow = frame->getFocusIndex() >= 0 ? frame->getFocusIndex() : 0;
        titleText.assign(*locale.get(cMESSAGE_SELECT_OPTION));
        titleText.append(": ");
        titleText.append(categoryName(*c));
        frame->clearComponents();
        rowMap.clear();
        String back("<<  ");
        back.append(*locale.get(cMESSAGE_BACK));
        auto* link = new LinkSmall(back, static_cast<short>(width - 10), FONT_NORMAL);
        link->setDimensions(static_cast<short>(width - 10), 22, 30);
        frame->addComponent(link);
        rowMap.append(0);
        int focus = 0;
        for (int i = 0; i < entryCount; ++i) {
            if (getMaskType((*box->entries)[static_cast<unsigned>(i)]) != category)
                continue;
            auto* row = new Row(2);
            auto* picture = new Buttonbox(c->imageInList ? c->image : nullptr);
            picture->disableFocus(true);
            row->addComponent(picture, 30);
            auto* label = new Label(textOf(i), i == box->index ? FONT_BOLD : FONT_NORMAL);
            label->setDimensions(270, 22, 10);
            row->addComponent(label, 270);
            frame->addComponent(row);
            // The count before the append is the row this entry has just taken: after the back
            // link and two entries it is 3.
            if (i == box->index)
                focus = static_cast<int>(rowMap.count());
            rowMap.append(static_cast<uint16_t>(i));
        }
        frame->setFocus(true, focus);
        shown = category;
    }
    frame->disableAnimating();
}

void FormInputTelemetry::take(int index)
{
    // Picking the entry already set closes with result 0 and leaves the box untouched.
    if (index != box->index) {
        box->index = static_cast<int16_t>(index);
        box->savedIndex = static_cast<int16_t>(index);
        result = 1;
    }
    removeForm();
}

bool FormInputTelemetry::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER: {
        const int row = rootFrame->getFocusIndex();
        if (row < 0 || row >= static_cast<int>(rowMap.count()))
            return true;
        const uint16_t mapped = rowMap[static_cast<unsigned>(row)];
        if (shown != 0) {
            // The back link is told by its row and not by its value, as entry 0 is stored as 0
            // too.
            if (row == 0)
                buildMenu(0);
            else
                take(mapped);
        } else if (mapped == CATEGORY_NONE) {
            // The empty row stands for entry 0, whose text it also shows.
            take(0);
        } else {
            buildMenu(mapped);
        }
        return true;
    }
    case KEY_1:
    case KEY_ESC:
        if (shown != 0)
            buildMenu(0);
        else
            removeForm();
        return true;
    default:
        return false;
    }
}

bool FormInputTelemetry::timerCallback()
{
    return false;
}

int FormInputTelemetry::getTimeout()
{
    return 0;
}

int64_t FormInputTelemetry::returnValue()
{
    return result;
}

void FormInputTelemetry::printForm(DisplayAdapter*) {}
