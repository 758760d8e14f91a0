/*
 * Shows the options of a choice widget as a list of rows and writes the picked one back into that
 * widget. Each constructor stores the widget as an untyped pointer with a kind tag, and build()
 * turns its options into rows. A confirming key passes the focused row to choose(), which updates
 * the widget before the form is removed; escape leaves the widget untouched. Row numbers equal
 * option indexes, so the rows must stay in option order.
 */
#include "ui/dialogs/FormSelectbox.h"

#include "base/String.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_SELECT_OPTION = 464;

enum : uint8_t { KIND_CHAR = 0, KIND_PLAIN = 1, KIND_KEY_VALUE = 2 };

const char* textOf(String* s)
{
    return s ? s->c_str() : "";
}

} // namespace

FormSelectbox::FormSelectbox(Selectbox* b) : initialIndex(b->index), result(0), boxKind(KIND_PLAIN), box(b)
{
    // optionText() reads boxKind and box, so the list is built only after both are set. The tag
    // must match the pointer's real type, because the casts back rely on it alone.
    build(b->optionCount);
}

FormSelectbox::FormSelectbox(KeyValueSelectbox* b)
    : initialIndex(b->index), result(0), boxKind(KIND_KEY_VALUE), box(b)
{
    build(b->optionCount);
}

FormSelectbox::FormSelectbox(CharSelectbox* b) : initialIndex(b->index), result(0), boxKind(KIND_CHAR), box(b)
{
    build(b->optionCount);
}

FormSelectbox::~FormSelectbox() = default;

// The index is not checked here; callers keep it from 0 to below the widget's optionCount. A
// missing option gives an empty row, which keeps the later indexes aligned.
const char* FormSelectbox::optionText(int i) const
{
    switch (boxKind) {
    case KIND_CHAR: {
        auto* b = static_cast<CharSelectbox*>(box);
        return b->options && b->options[i] ? b->options[i] : "";
    }
    case KIND_PLAIN: {
        auto* b = static_cast<Selectbox*>(box);
        return b->options ? textOf(b->options[i]) : "";
    }
    default: {
        auto* b = static_cast<KeyValueSelectbox*>(box);
        return b->options ? textOf(b->options[i]) : "";
    }
    }
}

void FormSelectbox::build(int count)
{
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_SELECT_OPTION));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    for (int i = 0; i < count; ++i) {
        auto* row = new Row(1);
        auto* label = new Label(optionText(i), i == initialIndex ? FONT_BOLD : FONT_NORMAL);
        label->setDimensions(static_cast<short>(width), 18, 30);
        row->addComponent(label);
        frame->addComponent(row);
    }
    // An index outside the list focuses row 0: with 4 options and index 6 no row is bold, and
    // confirming row 0 counts as a change.
    frame->setFocus(true, initialIndex > 0 && initialIndex < count ? initialIndex : 0);
}

void FormSelectbox::choose(int i)
{
    if (i < 0 || i == initialIndex)
        return;
    switch (boxKind) {
    case KIND_CHAR: {
        auto* b = static_cast<CharSelectbox*>(box);
        if (i >= b->optionCount)
            return;
        b->index = static_cast<int16_t>(i);
        b->savedIndex = static_cast<int16_t>(i);
        // This kind also keeps the chosen text itself, so it must change together with the index.
        b->text.assign(optionText(i));
        break;
    }
    case KIND_PLAIN: {
        auto* b = static_cast<Selectbox*>(box);
        if (i >= b->optionCount)
            return;
        b->index = static_cast<int16_t>(i);
        b->savedIndex = static_cast<int16_t>(i);
        break;
    }
    default: {
        auto* b = static_cast<KeyValueSelectbox*>(box);
        if (i >= b->optionCount)
            return;
        b->index = static_cast<int16_t>(i);
        b->savedIndex = static_cast<int16_t>(i);
        break;
    }
    }
    // Reached only after the widget was written; the early returns leave 0, meaning no change.
    result = 1;
}

bool FormSelectbox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER:
        if (rootFrame)
            choose(rootFrame->getFocusIndex());
        removeForm();
        return true;
    case KEY_1:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

bool FormSelectbox::timerCallback()
{
    return false;
}

int FormSelectbox::getTimeout()
{
    return 0;
}

int64_t FormSelectbox::returnValue()
{
    return result;
}

void FormSelectbox::printForm(DisplayAdapter*) {}
