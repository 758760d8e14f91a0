/*
 * Lets the user pick one entry of a list, drawn as a line of text beside a list icon. Three of the
 * boxes share choiceKey() and choiceFocus() and differ in how they hold texts and values; the file
 * box goes straight to a dialog. In those three, index is the entry shown and savedIndex the
 * committed one: the two differ while an edit is trying out options, and a commit or a cancel
 * brings them together. Setting an index, a value or a new list from code writes both and makes no
 * callback.
 */
#include "ui/widgets/Selectbox.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormFilebox.h"
#include "ui/dialogs/FormSelectbox.h"
#include "ui/widgets/WidgetPaint.h"

#include <algorithm>

using namespace WidgetPaint;

namespace {

// Opens a pick list over the screen; true when it changed the box.
bool pickFromDialog(Form* dialog)
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return false;
    // The order matters: lastReturnValue is read after addForm() has returned 0, so a dialog that
    // could not be run does not count as a change.
    return manager->addForm(dialog, true) == 0 && manager->lastReturnValue != 0;
}

// The list icon at the right and the value left of it; textX < 0 right-aligns the value.
void printChoice(FormComponent* box, DisplayAdapter* view, bool focused, Font_Enum font, const char* text,
                 bool editing, int textX)
{
    const Image& icon = Images::ListIcon;
    const int iconX = view->getWidth() - icon.width - box->padding;
    useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    view->bitmap(icon, iconX, Font::getFontHeight(font) / 2 - icon.height / 2, reversed(font, focused));

    // Clamped because the width is cast to unsigned short, where -5 would turn into 65531. With a
    // view 128 wide, an icon 10 wide and padding 10, iconX is 108 and w is 103.
    const int w = std::max(0, iconX - box->padding / 2);
    DisplayAdapter area(view);
    area.setDimensions(0, 0, static_cast<unsigned short>(w), view->getHeight());
    const int tw = textWidth(font, text);
    // A text wider than the area starts at 0, so its beginning stays in view and its end is what
    // gets lost.
    const int rightX = std::max(0, w - tw);
    const int x = textX < 0 ? rightX : textX;
    if (editing) {
        // The box stands behind the text wherever the text starts, so all of it stays readable.
        useRole(&area, CR_EDIT);
        area.filledRectangle(std::max(0, x - 2), 0, static_cast<unsigned>(tw + 4),
                             static_cast<unsigned>(std::max<int>(box->getHeight(), 0)));
        useRole(&area, CR_EDIT_TEXT);
        area.string(x, 0, text, font | FONT_REVERSED);
        return;
    }
    area.string(x, 0, text, useTextRole(&area, font, focused));
}

// The edit protocol of the three in-place choice boxes; Box has options, optionCount, index,
// savedIndex, the flags editing, enterHeld and dialogMode, and show(i).
template <class Box> bool choiceKey(Box* box, ButtonCode key)
{
    if (key == KEY_RELEASED) {
        // enterHeld is set by a KEY_ENTER that arrives during an edit, so the release of the press
        // that started the edit commits nothing. savedIndex is written before returnFocus(), so
        // the choice is already committed when the focus moves.
        if (box->enterHeld) {
            box->editing = 0;
            box->savedIndex = box->index;
            box->returnFocus();
        }
        box->enterHeld = 0;
        return false;
    }
    if (key == KEY_ENTER) {
        if (box->dialogMode) {
            // The callback runs before the focus goes back, and a cancelled dialog makes none.
            if (pickFromDialog(new FormSelectbox(box)))
                notify(box);
            box->editing = 0;
            box->enterHeld = 0;
            box->returnFocus();
        } else if (!box->editing) {
            box->editing = 1;
            // An edit starts from the committed entry, even if index was left elsewhere by an edit
            // that lost the focus.
            box->show(box->savedIndex);
        } else if (!box->enterHeld) {
            box->enterHeld = 1;
        } else {
            // ENTER held past its first repeat: option 0, shown but not committed.
            box->enterHeld = 0;
            if (box->optionCount > 0) {
                box->show(0);
                notify(box);
            }
            waitForRelease();
        }
        return consume();
    }
    // Another key between press and release calls off the pending commit.
    box->enterHeld = 0;
    if (!box->editing)
        return false;
    switch (key) {
    case KEY_UP:
        // KEY_UP goes to higher indexes and stops at the end without wrapping: with 3 options,
        // index 2 stays and no callback is made. From -1, nothing selected, it goes to 0.
        if (box->index < box->optionCount - 1) {
            box->show(box->index + 1);
            notify(box);
        }
        return consume();
    case KEY_DOWN:
        if (box->index > 0) {
            box->show(box->index - 1);
            notify(box);
        }
        return consume();
    case KEY_ESC:
        box->editing = 0;
        // The callback has already reported the options tried, so it is made again for the
        // restored one, but not when the shown option is the saved one.
        if (box->index != box->savedIndex) {
            box->show(box->savedIndex);
            notify(box);
        }
        box->returnFocus();
        return consume();
    case KEY_MENU:
        return consume();
    default:
        return false;
    }
}

// Losing the focus ends an edit without committing it.
template <class Box> bool choiceFocus(Box* box, bool focus)
{
    if (!focus) {
        box->editing = 0;
        box->enterHeld = 0;
    }
    // The qualified call is needed: a plain setFocus() would reach the box's own override, which
    // calls this function again without end.
    return box->FormComponent::setFocus(focus);
}

// The count of a list, 0 for a missing array.
template <class T> int16_t listCount(const T* list, int count)
{
    // Counts are stored in 16 bits, so 40000 is cut to 32767; a negative count gives 0.
    return static_cast<int16_t>(list && count > 0 ? std::min(count, 0x7FFF) : 0);
}

// The index kept by setOptions: the old one when it still fits, else `fallback`.
int16_t keptIndex(int16_t index, int16_t count, int16_t fallback)
{
    // An empty list leaves nothing selected whatever the fallback. With 3 options, index 2 is kept
    // and index 4 gives the fallback.
    if (count == 0)
        return -1;
    return index >= 0 && index < count ? index : fallback;
}

int16_t acceptedIndex(int i)
{
    return static_cast<int16_t>(i < 0 ? -1 : i);
}

void initWidget(FormComponent* box, Font_Enum font)
{
    box->setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
}

} // namespace

// index is computed from optionCount and savedIndex from index, so these members must stay
// declared in this order in the class.
Selectbox::Selectbox(String** list, int count, Font_Enum f, bool right)
    : FormComponent(true), options(list), optionCount(listCount(list, count)), index(optionCount > 0 ? 0 : -1),
      savedIndex(index), font(f), editing(0), enterHeld(0), dialogMode(0), alignRight(right ? 1 : 0)
{
    initWidget(this, font);
}

Selectbox::~Selectbox() = default;

void Selectbox::setOptions(String** list, int count)
{
    options = list;
    optionCount = listCount(list, count);
    index = savedIndex = keptIndex(index, optionCount, 0);
}

void Selectbox::setIndex(int i)
{
    // An index past the end is ignored and the old choice stays, while a negative one clears the
    // selection.
    if (i < optionCount)
        index = savedIndex = acceptedIndex(i);
}

const char* Selectbox::shownText() const
{
    if (index < 0 || index >= optionCount || !options[index])
        return noneText();
    return options[index]->c_str();
}

bool Selectbox::setFocus(bool focus)
{
    return choiceFocus(this, focus);
}

bool Selectbox::buttonClicked(ButtonCode key, int)
{
    return choiceKey(this, key);
}

void Selectbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (isVisible())
        printChoice(this, view, focused, font, shownText(), editing, alignRight ? -1 : padding);
}

CharSelectbox::CharSelectbox(const char* const* list, int count, Font_Enum f)
    : FormComponent(true), options(list), optionCount(listCount(list, count)), index(-1), savedIndex(-1), font(f),
      editing(0), enterHeld(0), dialogMode(0)
{
    initWidget(this, font);
    // show() fills text as well as index, so the first option is set here rather than in the
    // initialiser list.
    show(optionCount > 0 ? 0 : -1);
    savedIndex = index;
}

CharSelectbox::~CharSelectbox() = default;

void CharSelectbox::show(int i)
{
    index = static_cast<int16_t>(i);
    text.clear();
    // Shown as its language writes it: translated options (the colour profiles) are not ASCII.
    if (i >= 0 && i < optionCount && options[i])
        text.assign(options[i]);
}

void CharSelectbox::setOptions(const char* const* list, int count)
{
    options = list;
    optionCount = listCount(list, count);
    // show() runs even when the index is kept, because the new list may hold another text at that
    // place.
    show(keptIndex(index, optionCount, 0));
    savedIndex = index;
}

void CharSelectbox::setIndex(int i)
{
    if (i < optionCount) {
        show(acceptedIndex(i));
        savedIndex = index;
    }
}

const char* CharSelectbox::shownText() const
{
    // A null entry gives an empty text here, since show() clears text and has nothing to assign;
    // the none text is for a negative index.
    return index < 0 ? noneText() : text.c_str();
}

bool CharSelectbox::setFocus(bool focus)
{
    return choiceFocus(this, focus);
}

bool CharSelectbox::buttonClicked(ButtonCode key, int)
{
    return choiceKey(this, key);
}

void CharSelectbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (isVisible())
        printChoice(this, view, focused, font, shownText(), editing, -1);
}

KeyValueSelectbox::KeyValueSelectbox(String** list, short* keyList, int count, Font_Enum f)
    : FormComponent(true), options(list), keys(keyList), optionCount(listCount(list, count)),
      index(optionCount > 0 ? 0 : -1), savedIndex(index), font(f), editing(0), enterHeld(0), dialogMode(0)
{
    initWidget(this, font);
}

KeyValueSelectbox::~KeyValueSelectbox() = default;

void KeyValueSelectbox::setOptions(String** list, short* keyList, int count)
{
    options = list;
    keys = keyList;
    optionCount = listCount(list, count);
    // An index that no longer fits becomes -1 here, not 0, so the box does not silently move to
    // another key.
    index = savedIndex = keptIndex(index, optionCount, -1);
}

int KeyValueSelectbox::setIndex(int i)
{
    if (i >= 0 && i < optionCount) {
        index = savedIndex = static_cast<int16_t>(i);
        return optionCount;
    }
    // Unlike the other boxes, an index out of range clears the selection.
    index = savedIndex = -1;
    return -1;
}

// This can change the box: with nothing selected and a list that is not empty, it selects and
// commits entry 0 before giving its key. Without a key array the index itself is the value.
short KeyValueSelectbox::selectedValue()
{
    if (index < 0 || index >= optionCount) {
        if (optionCount == 0)
            return -1;
        index = savedIndex = 0;
    }
    return keys ? keys[index] : index;
}

void KeyValueSelectbox::setValue(short key)
{
    // The first match wins and no match selects nothing. With keys 5, 10 and 20, setValue(10)
    // gives index 1 and setValue(7) gives -1; a later selectedValue() would then move to entry 0
    // and return 5.
    int found = -1;
    if (keys) {
        for (int i = 0; i < optionCount && found < 0; ++i) {
            if (keys[i] == key)
                found = i;
        }
    } else if (key >= 0 && key < optionCount) {
        found = key;
    }
    index = savedIndex = static_cast<int16_t>(found);
}

const char* KeyValueSelectbox::shownText() const
{
    if (!options || index < 0 || index >= optionCount || !options[index])
        return noneText();
    return options[index]->c_str();
}

bool KeyValueSelectbox::setFocus(bool focus)
{
    return choiceFocus(this, focus);
}

bool KeyValueSelectbox::buttonClicked(ButtonCode key, int)
{
    return choiceKey(this, key);
}

void KeyValueSelectbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (isVisible())
        printChoice(this, view, focused, font, shownText(), editing, -1);
}

FileSelectbox::FileSelectbox(const char** list, int count, Font_Enum f)
    : FormComponent(true), files(list), fileCount(static_cast<uint16_t>(listCount(list, count))), index(-1), font(f)
{
    initWidget(this, font);
    setIndex(fileCount > 0 ? 0 : -1);
}

FileSelectbox::~FileSelectbox() = default;

void FileSelectbox::setIndex(int i)
{
    if (i >= static_cast<int>(fileCount))
        return;
    index = acceptedIndex(i);
    if (index >= 0) {
        text.assign(files[index] ? files[index] : "");
        // The stripping affects the copy for display; selectedValue() still returns the name as it
        // stands in files.
        text.stripUtfChars();
    }
}

const char* FileSelectbox::selectedValue() const
{
    if (index < 0 || index >= static_cast<int>(fileCount) || !files[index])
        return "";
    return files[index];
}

const char* FileSelectbox::shownText() const
{
    return index < 0 ? noneText() : text.c_str();
}

bool FileSelectbox::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    if (pickFromDialog(new FormFilebox(this)))
        notify(this);
    returnFocus();
    return consume();
}

void FileSelectbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (isVisible())
        printChoice(this, view, focused, font, shownText(), false, -1);
}
