/*
 * Edits config.model.userMenu in place, so a change is in the model at once and closing only
 * removes the form. The constructor fills the parallel tables codes and labels, and buildMenu
 * turns the stored codes into one Selectbox row each. A new choice is written back through
 * changedCallback, while the soft keys change the list and call refresh to rebuild rows and icons.
 * The focused row doubles as the list index, and busy keeps a rebuild from being taken for a
 * user's choice.
 */
#include "screens/system/FormUserMenu.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstdio>

namespace {

constexpr int cMESSAGE_TITLE = 267;
constexpr int cMESSAGE_ALL = 269;
constexpr unsigned cMENU_LIMIT = cMAX_USER_MENU;

} // namespace

FormUserMenu::FormUserMenu() : codeCount(0), menu(&config.model.userMenu), busy(0)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setButtonIcon(0, &Images::ButtonDown);
    setButtonIcon(1, &Images::ButtonUp);
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_ALL));
    // Code 0 passes the filter whatever its label, so position 0 in codes is the empty entry;
    // buildMenu and KEY_5 rely on that.
    for (int code = 0; code < cMENU_CODE_COUNT; ++code) {
        // Codes without an entry of their own are not offered; 0 is the empty entry.
        if (code > 0 && MenuLabels[code] == cMENU_EMPTY_MESSAGE)
            continue;
        codes[codeCount] = static_cast<unsigned char>(code);
        labels[codeCount] = locale.get(MenuLabels[code]);
        ++codeCount;
    }
    // buildMenu puts its rows into rootFrame and reads both tables, so the frame and the tables
    // have to be ready before it runs.
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    checkButtons();
}

FormUserMenu::~FormUserMenu() = default;

Form* FormUserMenu::instance(void*)
{
    return new FormUserMenu();
}

int FormUserMenu::focusedRow() const
{
    return rootFrame->getFocusIndex();
}

void FormUserMenu::buildMenu()
{
    busy = 1;
    // Read before the rows are cleared, as the focus goes back to this position at the end.
    const int remembered = focusedRow();
    Frame* frame = rootFrame;
    frame->setFocus(false);
    frame->clearComponents();
    for (unsigned i = 0; i < menu->count(); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%2u", i + 1);
        auto* row = new Row(1);
        row->addComponent(new Label(number, FONT_NORMAL), 30);
        auto* list = new Selectbox(labels, codeCount, FONT_NORMAL, false);
        list->dialogMode = 1;
        int shown = 0;
        for (int k = 0; k < codeCount; ++k) {
            // The list holds signed chars: a code of 200 would be stored as -56 and match only
            // after the cast back. A code that is not offered shows as the empty entry but stays
            // in the list until another is chosen.
            if (codes[k] == static_cast<unsigned char>((*menu)[i])) {
                shown = k;
                break;
            }
        }
        list->setIndex(shown);
        list->setCallback(changedCallback, this);
        row->addComponent(list, 280);
        frame->addComponent(row);
    }
    // Deleting the last of three rows leaves r = 2 with two rows, so the focus falls back to row
    // 1.
    const int r = remembered < 0 ? 0 : remembered;
    if (r < frame->getComponentsCount())
        frame->setFocus(true, r);
    else
        frame->setFocusBack(true, r - 1);
    busy = 0;
}

void FormUserMenu::checkButtons()
{
    const int n = static_cast<int>(menu->count());
    const int r = focusedRow();
    setButtonIcon(0, &Images::ButtonDown, r == n - 1 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(1, &Images::ButtonUp, r <= 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(2, &Images::Add, menu->count() >= cMENU_LIMIT ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, &Images::Delete, r < 0 ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonText(4, locale.get(cMESSAGE_ALL));
}

bool FormUserMenu::timerCallback()
{
    // The icons depend on the focused row, so they are worked out on each tick and not only after
    // an edit.
    checkButtons();
    return true;
}

// The row is taken from the focus, not from sender, so the change has to come from the focused
// row. Calls during a rebuild or with a row outside the list are dropped.
void FormUserMenu::changedCallback(void* form, FormComponent* sender)
{
    auto* self = static_cast<FormUserMenu*>(form);
    const int r = self->focusedRow();
    if (r < 0 || self->busy || r >= static_cast<int>(self->menu->count()))
        return;
    const int k = static_cast<Selectbox*>(sender)->selectedIndex();
    if (k >= 0 && k < self->codeCount)
        (*self->menu)[static_cast<unsigned>(r)] = static_cast<signed char>(self->codes[k]);
}

// Rebuilds the rows with the focus on row `focus`.
void FormUserMenu::refresh(int focus)
{
    rootFrame->setFocus(false);
    // buildMenu reads this index back as the row to restore. A negative focus leaves the index
    // alone.
    if (focus >= 0)
        rootFrame->focusIndex = static_cast<short>(focus);
    buildMenu();
    checkButtons();
}

bool FormUserMenu::buttonClicked(ButtonCode key, int)
{
    const int n = static_cast<int>(menu->count());
    const int r = focusedRow();
    Vector<signed char>& list = *menu;
    switch (key) {
    case KEY_1:
    case KEY_2: {
        // With three entries and r = 2, moving down gives other = 3, so the key is refused and the
        // list stays as it is.
        const int other = key == KEY_1 ? r + 1 : r - 1;
        if (r < 0 || other < 0 || other >= n)
            return false;
        const signed char kept = list[static_cast<unsigned>(r)];
        list[static_cast<unsigned>(r)] = list[static_cast<unsigned>(other)];
        list[static_cast<unsigned>(other)] = kept;
        refresh(other);
        return true;
    }
    case KEY_3:
        if (list.count() < cMENU_LIMIT)
            list.append(0);
        refresh(static_cast<int>(list.count()) - 1);
        return true;
    case KEY_4:
        if (r >= 0 && r < n) {
            // Keeping r puts the focus on the entry that followed the deleted one.
            list.remove(r);
            refresh(r);
        }
        return true;
    case KEY_5:
        // The user's own order is replaced by code order, starting at 1 to leave out the empty
        // entry and stopping at the limit.
        list.clear();
        for (int k = 1; k < codeCount && list.count() < cMENU_LIMIT; ++k)
            list.append(static_cast<signed char>(codes[k]));
        refresh(r);
        return true;
    case KEY_ESC:
        removeForm();
        return true;
    case KEY_UP:
    case KEY_DOWN:
        return true;
    default:
        return false;
    }
}
