/*
 * Draws input sources with their live state and opens the screens that change them. InputGauge
 * paints the same 10-pixel column for all three widgets, and the two that react to KEY_ENTER share
 * openThenNotify, which shows a screen, calls back and then gives up the focus. Inputbox hands its
 * screen a private copy of the switch item, while InputDevicebox passes on the pointer it was
 * given. Painting works from the right edge leftwards: first the gauge or icon, then the text
 * ending beside it.
 */
#include "ui/widgets/Inputbox.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "screens/devices/FormInputDevicebox.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormInputBox2.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

namespace {

constexpr int cFULL = 4000;
constexpr int cSNAP = 200;

// Opens a screen over the current one; when it has closed, whatever its answer, the widget calls
// back and gives the keys to its container.
bool openThenNotify(FormComponent* widget, Form* screen)
{
    FormManager* manager = FormManager::instance(nullptr);
    // A screen the stack cannot take is not owned by anyone.
    if (!manager || manager->addForm(screen, true) != 0)
        delete screen;
    // Reached also when the screen could not be opened, so the focus does not stay stuck in the
    // widget.
    notify(widget);
    widget->returnFocus();
    return consume();
}

// The list icon at the right edge r, centred on the text line.
void listIcon(DisplayAdapter* view, int r, Font_Enum font, Font_Enum style)
{
    const Image& icon = Images::ListIcon;
    view->bitmap(icon, r - icon.width, Font::getFontHeight(font) / 2 - icon.height / 2, style);
}

// A text right-aligned to end at x.
void rightAligned(DisplayAdapter* view, int x, const char* text, Font_Enum font)
{
    // A text wider than the room left of x starts at 0, so its beginning stays visible.
    view->string(std::max(0, x - textWidth(font, text)), 0, text, font);
}

} // namespace

namespace InputGauge {

short snap(short value)
{
    // The bounds themselves are excluded: 3801 and 4199 become 4000, while 3800 and 4200 are
    // returned unchanged.
    if (value > cFULL - cSNAP && value < cFULL + cSNAP)
        return cFULL;
    if (value < -cFULL + cSNAP && value > -cFULL - cSNAP)
        return -cFULL;
    return value;
}

// Leaves the view in the CR_DARK role, so a caller must choose its own role again before drawing
// text.
void print(DisplayAdapter* view, int r, int h, int v, int fullScale, bool centred, bool focused)
{
    useRole(view, focused ? CR_SECONDARY : CR_BACKGROUND);
    view->filledRectangle(r - 9, 1, 8, extent(h - 2));
    useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    view->rectangle(r - 10, 0, 10, extent(h));
    useRole(view, CR_DARK);
    if (centred) {
        const int mid = h / 2;
        view->line(r - 10, mid, r - 1, mid);
        // Without a scale only the middle line is drawn; this also keeps zero out of the divisions
        // below.
        if (fullScale == 0)
            return;
        // Half the inner height stands for fullScale. With h 16, half is 7 and mid is 8, so 2000
        // of 4000 gives q = 3 and a bar from row 5 down to the middle.
        const long long half = (h - 2) / 2;
        if (v > 0) {
            const long long q = v * half / fullScale;
            view->filledRectangle(r - 9, static_cast<int>(mid - q), 8, extent(q));
        } else {
            // The negated scale makes q positive for a negative v; the bar then hangs down from
            // the middle.
            const long long q = v * half / -fullScale;
            view->filledRectangle(r - 9, mid, 8, extent(q));
        }
        return;
    }
    // With h 16 a value of 2000 gives 7 rows starting at row 8, which ends just above the frame's
    // bottom row. Zero and negative values draw no bar.
    const long long q = static_cast<long long>(v) * (h - 2) / cFULL;
    if (q > 0)
        view->filledRectangle(r - 9, static_cast<int>(h - 1 - q), 8, extent(q));
}

} // namespace InputGauge

Inputbox::Inputbox(SwitchItem* given, Font_Enum f) : FormComponent(true), item(false, false), font(f)
{
    // A copy, so the chooser does not touch the caller's item. With a null pointer the item keeps
    // its constructed state.
    if (given)
        item = *given;
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
}

Inputbox::~Inputbox() = default;

void Inputbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const int r = view->getWidth() - padding;
    const ColorRole c = focused ? CR_HIGHLIGHT_TEXT : CR_TEXT;
    const Font_Enum style = reversed(font, focused);
    // The same 16 pixels are set aside for the gauge, the pictures and the list icon, so the label
    // ends at one place in every state.
    const int textRight = r - padding / 2 - 16;
    if (!item.isAssigned()) {
        useRole(view, c);
        listIcon(view, r, font, style);
        rightAligned(view, textRight, noneText(), style);
        return;
    }
    short v = item.getValue();
    if (item.isProportional()) {
        v = InputGauge::snap(v);
        InputGauge::print(view, r, height, v, cFULL, item.isCentered(), focused);
    } else {
        // For a switch that is not proportional, only a value above 0 counts as on.
        const bool on = v > 0;
        const Image& picture = on ? Images::ConfirmSmall : Images::RejectSmall;
        useRole(view, on ? c : CR_EDIT);
        view->bitmap(picture, r - picture.width, Font::getFontHeight(font) / 2 - picture.height / 2, style);
    }
    // Needed again because both the gauge and the off picture leave another role set.
    useRole(view, c);
    const char* label = item.getLabel();
    rightAligned(view, textRight, label ? label : "", style);
}

bool Inputbox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    // The chooser edits the item in place; the screen reads it whatever the answer was.
    return openThenNotify(this, new FormInputBox2(&item));
}

InputViewbox::InputViewbox(short full, short v) : FormComponent(false), value(v), fullScale(full)
{
    setDimensions(12, 16, 0);
}

InputViewbox::~InputViewbox() = default;

void InputViewbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    // In a view 12 pixels wide the right edge is 10, so the gauge fills columns 0 to 9 and leaves
    // two free.
    InputGauge::print(view, view->getWidth() - 2, height, value, fullScale, true, focused);
}

// The zeroed description makes the box show the "none" text until a screen writes a name into it.
InputDevicebox::InputDevicebox(Command* given, Font_Enum f)
    : FormComponent(true), command(given), font(f), description{}, rawValue(0)
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
}

InputDevicebox::~InputDevicebox() = default;

void InputDevicebox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const int r = view->getWidth() - padding;
    const ColorRole c = focused ? CR_HIGHLIGHT_TEXT : CR_TEXT;
    const Font_Enum style = reversed(font, focused);
    // The screen writes the text directly: read it only up to the array's end.
    description[DescriptionSize - 1] = '\0';
    int e = r;
    if (description[0] != '\0') {
        // The snapped value is stored back: a rawValue of 3900 reads 4000 after a paint.
        rawValue = InputGauge::snap(rawValue);
        InputGauge::print(view, r, height, rawValue, cFULL, true, focused);
        e = r - padding / 2 - 16;
        useRole(view, c);
        rightAligned(view, e, description, style);
    } else {
        useRole(view, c);
        // A box that cannot be focused has no list icon, and its text moves out to the right edge.
        if (isFocusable()) {
            listIcon(view, r, font, style);
            e = r - 16 - padding / 2;
        }
        rightAligned(view, e, noneText(), style);
    }
    // The frame follows the text's end e, so the gauge or icon stays outside it.
    if (isFocused())
        view->rectangle(0, 0, extent(e + 2), extent(height));
}

bool InputDevicebox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    // The box does not own the command and does not delete it.
    return openThenNotify(this, new FormInputDevicebox(command));
}
