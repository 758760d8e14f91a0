/*
 * Lists dual rate and exponential of each model function for the shown flight mode; the values are
 * changed in a separate editor form. buildMenu makes one row per function and fills five vectors
 * in the same order, so one index serves for the row, the function, its entry in mode->specs and
 * its boxes. setValues refreshes numbers and scope icons at each timer call and after the editor
 * has closed.
 */
#include "screens/tuning/FormDrExpo.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormDrExpoEdit.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_EDIT = 12;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_TITLE = 67;
constexpr int cMESSAGE_FUNCTION = 142;
constexpr int cMESSAGE_DUAL_RATE = 144;
constexpr int cMESSAGE_EXPONENTIAL = 145;
constexpr int cHELP_PAGE = 23;

Intbox* shownBox(short limit)
{
    auto* box = new Intbox(static_cast<short>(-limit), limit, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    box->hideIcon = 1;
    box->disableFocus(true);
    return box;
}

} // namespace

FormDrExpo::FormDrExpo() : model(&config.model), scope(this, &config.model)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonText(3, locale.get(cMESSAGE_EDIT));
    setButtonText(4, locale.get(cMESSAGE_OK));

    auto* heading = new BigRow(3);
    heading->addComponent(new Label(*locale.get(cMESSAGE_FUNCTION), FONT_BOLD), 80);
    heading->addComponent(new Label(*locale.get(cMESSAGE_DUAL_RATE), true, 10, FONT_BOLD), 100);
    heading->addComponent(new Label(*locale.get(cMESSAGE_EXPONENTIAL), true, 10, FONT_BOLD), 105);
    setFirstRow(heading);

    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    frame->setCallback(indexChanged, this);
    setComponent(frame);
    buildMenu();
    checkButtons();
}

Form* FormDrExpo::instance(void*)
{
    // Gives null instead of throwing if there is no memory for the form, so the caller has to
    // expect that.
    return new (std::nothrow) FormDrExpo();
}

void FormDrExpo::buildMenu()
{
    const int remembered = rootFrame->getFocusIndex();
    rootFrame->clearComponents();
    // These point to widgets of the cleared frame and are refilled row by row below; setValues
    // relies on all five having the same length.
    drNegative.clear();
    drPositive.clear();
    expoNegative.clear();
    expoPositive.clear();
    scopeIcons.clear();
    Model::startEditing();
    const int count = static_cast<int>(model->functions.count());
    for (int i = 0; i < count; ++i) {
        ModelFunction* function = model->getFunction(i);
        auto* row = new BigRow(6);
        row->addComponent(new Label(function->label, FONT_NORMAL), 90);
        Intbox* boxes[4] = {shownBox(125), shownBox(125), shownBox(100), shownBox(100)};
        const short widths[4] = {44, 44, 50, 44};
        for (int k = 0; k < 4; ++k)
            row->addComponent(boxes[k], widths[k]);
        // For a one-way throttle the negative exponential box is only hidden. It still joins
        // expoNegative, or the later functions would use the boxes of the wrong row.
        if (isOneWayThrottle(*model, function->code))
            boxes[2]->setVisible(false);
        auto* icon = new Buttonbox(&Images::Global);
        icon->disableFocus(true);
        row->addComponent(icon, 50);
        drNegative.append(boxes[0]);
        drPositive.append(boxes[1]);
        expoNegative.append(boxes[2]);
        expoPositive.append(boxes[3]);
        scopeIcons.append(icon);
        rootFrame->addComponent(row);
    }
    model->finishEditing(false);
    setValues();
    // If the remembered row no longer exists, the last one gets the focus: row 7 with six
    // functions becomes 5. A negative index sets no focus.
    if (remembered >= 0 && count > 0)
        rootFrame->setFocus(true, remembered < count ? remembered : count - 1);
}

void FormDrExpo::setValues()
{
    // The former state is put back at the end, so a caller that is already loading stays so.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    FlightMode* mode = scope.shownMode();
    for (unsigned i = 0; i < scopeIcons.count(); ++i) {
        ModelFunction* function = model->getFunction(static_cast<int>(i));
        // Without a mode or an entry for this function the boxes keep their old numbers; the scope
        // icon is set all the same, as it depends on the function alone.
        if (mode && i < mode->specs.count()) {
            signed char dn, dp, en, ep;
            mode->specs[i].getRawDrExpo(&dn, &dp, &en, &ep);
            drNegative[i]->setValue(dn, true);
            drPositive[i]->setValue(dp, true);
            expoNegative[i]->setValue(en, true);
            expoPositive[i]->setValue(ep, true);
        }
        FlightModeScope::show(scopeIcons[i], function && (function->flags & ModelFunction::FLAG_GLOBAL_DR));
    }
    model->finishEditing(false);
    scope.loading = was;
}

void FormDrExpo::checkButtons()
{
    // Without a focused row there is nothing to edit, so the text gets its alternative look, in
    // step with buttonClicked, which then opens no editor.
    setButtonText(3, locale.get(cMESSAGE_EDIT), rootFrame->getFocusIndex() < 0 ? BUTTON_TEXT_ALT : BUTTON_TEXT);
}

bool FormDrExpo::timerCallback()
{
    // Comes before setValues, which reads the mode that scope gives as shown.
    scope.follow();
    checkButtons();
    setValues();
    return true;
}

bool FormDrExpo::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_4:
    case KEY_ENTER: {
        const int line = rootFrame->getFocusIndex();
        if (line < 0 || line >= static_cast<int>(scopeIcons.count()))
            return true;
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormDrExpoEdit(model, line), true);
        scope.follow();
        setValues();
        checkButtons();
        return true;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

void FormDrExpo::indexChanged(void* context, FormComponent*)
{
    static_cast<FormDrExpo*>(context)->checkButtons();
}
