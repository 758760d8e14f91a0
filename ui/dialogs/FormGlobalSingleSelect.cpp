/*
 * Builds a list of four picture-and-text rows and turns the focused row into a number. The
 * constructor sets the buttons and the frame before buildMenu() runs, because the rows are added
 * to that frame. buttonClicked() settles result before it closes the form, and returnValue() hands
 * that number to the caller.
 */
#include "ui/dialogs/FormGlobalSingleSelect.h"

#include "base/String.h"
#include "graphics/Images.h"
#include "settings/Locale.h"
#include "ui/FormComponent.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_GLOBAL = 207;
constexpr int cMESSAGE_SEPARATE = 208;
constexpr int cMESSAGE_SELECT_OPTION = 464;
constexpr int cMESSAGE_FM_GROUP = 532;
constexpr int cSCOPES = 4;

} // namespace

FormGlobalSingleSelect::FormGlobalSingleSelect(int scope) : result(scope), initialScope(scope)
{
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setTitle(locale.get(cMESSAGE_SELECT_OPTION));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
}

FormGlobalSingleSelect::~FormGlobalSingleSelect() = default;

void FormGlobalSingleSelect::buildMenu()
{
    struct Scope
    {
        const Image* image;
        int message;
        const char* suffix;
        short column;
    };
    // The position in this table is the scope number itself, since buttonClicked() stores the
    // focus index: the group B row is entry 3 and yields 3. Reordering the entries, or adding a
    // row ahead of them, changes what callers receive.
    const Scope scopes[cSCOPES] = {
        {&Images::Global, cMESSAGE_GLOBAL, "", 200},
        {&Images::Single, cMESSAGE_SEPARATE, "", 250},
        {&Images::FM_A, cMESSAGE_FM_GROUP, " A", 250},
        {&Images::FM_B, cMESSAGE_FM_GROUP, " B", 250},
    };
    for (const Scope& s : scopes) {
        auto* row = new Row(2);
        row->setDimensions(static_cast<short>(width), 20, 6);
        auto* picture = new Buttonbox(s.image);
        picture->disableFocus(true);
        row->addComponent(picture, 50);
        String text(*locale.get(s.message));
        text.append(s.suffix);
        row->addComponent(new Label(text, FONT_NORMAL), s.column);
        rootFrame->addComponent(row);
    }
    // An initial scope outside 0 to 3 puts the focus on the first row, but result keeps the odd
    // number until OK is pressed: 7 gives 0 on OK and 7 on escape.
    rootFrame->setFocus(true, initialScope >= 0 && initialScope < cSCOPES ? initialScope : 0);
}

bool FormGlobalSingleSelect::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER:
        result = rootFrame->getFocusIndex();
        removeForm();
        return true;
    case KEY_1:
    case KEY_ESC:
        result = initialScope;
        removeForm();
        return true;
    case KEY_MENU:
        FormComponent::preventDefault();
        return false;
    default:
        return false;
    }
}

bool FormGlobalSingleSelect::timerCallback()
{
    return false;
}

int FormGlobalSingleSelect::getTimeout()
{
    return 0;
}

int64_t FormGlobalSingleSelect::returnValue()
{
    return result;
}

void FormGlobalSingleSelect::printForm(DisplayAdapter*) {}
