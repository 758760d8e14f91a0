/*
 * Edits one function's dual rates and expo for one switch position at a time and draws the
 * resulting response beside the rows. A timer follows the stick, the flight mode and the position
 * in use; when the mode or position changes, setValues loads the boxes from the model. Edits go
 * the other way: the widget callbacks write through scope.write, whose first argument comes from
 * the function's global flag. Both directions share scope.loading, which keeps values loaded into
 * the boxes from being written back as edits. Between startEditing and finishEditing the rates are
 * read or written; finishEditing gets true on paths that write and false on those that only read.
 */
#include "screens/tuning/FormDrExpoEdit.h"

#include "graphics/ColorProfiles.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "graphics/Poly.h"
#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/WidgetPaint.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PROPORTIONAL = 21;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_CLEAR = 41;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_RATE = 143;
constexpr int cMESSAGE_EXPONENTIAL = 145;
constexpr int cMESSAGE_TITLE = 146;
constexpr int cMESSAGE_POSITION = 343;
constexpr int cMESSAGE_APPLY = 443;
constexpr int cMESSAGE_SYMMETRIC_DR = 613;
constexpr int cHELP_PAGE = 23;
// Rates are stored as signed char, so 125 fits under that type's limit of 127. A maximum above 127
// would not survive the casts in changedCallback.
constexpr int cRATE_MAX = 125;
constexpr int cEXPO_MAX = 100;
// The stick has to pass this distance from zero before the focus changes sides, so small movements
// around the centre leave it alone.
constexpr int cSTICK_MOVE = 10;
// A width of 101 gives columns 0 to 100 with the centre on 50, and a height of 140 puts the zero
// line on row 70. printForm draws with these numbers written out, so a new size has to be changed
// there as well.
constexpr int cGRAPH_X = 215;
constexpr int cGRAPH_Y = 10;
constexpr int cGRAPH_W = 101;
constexpr int cGRAPH_H = 140;
constexpr Font_Enum cGRAPH_FONT = FONT_MINI;
constexpr int cLABEL_INSET = 3;
constexpr int cLABEL_LINE = 10;

const Image* toggleImage(bool on)
{
    return on ? &Images::ConfirmSmall : &Images::RejectSmall;
}

Intbox* valueBox(short min, short max, short value)
{
    auto* box = new Intbox(min, max, value, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    box->hideIcon = 1;
    return box;
}

// Turns a factor into whole percent, 0.8 into 80. Rounding matters because a float product can
// land just below the whole number: 28.999998 becomes 29, where a plain cast would give 28.
int percent(float value)
{
    return static_cast<int>(std::lround(value * 100.0f));
}

} // namespace

FormDrExpoEdit::FormDrExpoEdit(Model* m, int index)
    : model(m), functionIndex(index), scope(this, m), position(0), input(0), output(0), twoSided(true),
      symmetricRow(false), scopeIcon(nullptr), positionLabel(nullptr), rateRow(nullptr), expoRow(nullptr),
      drNegative(nullptr), drPositive(nullptr), expoNegative(nullptr), expoPositive(nullptr), switchPicker(nullptr),
      propButton(nullptr), symmetricIcon(nullptr), symmetricButton(nullptr), poly(new Poly())
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    FlightModeScope::showSymmetricKey(this, 0);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(2, locale.get(cMESSAGE_CLEAR));
    setButtonText(3, locale.get(cMESSAGE_APPLY));
    setButtonText(4, locale.get(cMESSAGE_OK));

    // The frame stops 105 pixels short of the form's width, which leaves a strip for the graph
    // with its 101 columns.
    auto* frame = new Frame(static_cast<short>(width - 105), static_cast<short>(height), 5, true, true);
    frame->setCallback(indexChanged, this);
    setComponent(frame);
    // The flag stays up for the whole set-up, so no value put into a box counts as an edit.
    // timerCallback finds the position in use but loads the boxes only if the mode or position has
    // changed; setValues therefore follows in any case, for a switch that already stands at
    // position 0.
    scope.loading = true;
    buildMenu();
    checkButtons();
    timerCallback();
    setValues();
    scope.loading = false;
}

FormDrExpoEdit::~FormDrExpoEdit()
{
    // The form owns the curve object, which is created once in the constructor and reset for each
    // drawing.
    delete poly;
}

void FormDrExpoEdit::buildMenu()
{
    Model::startEditing();
    ModelFunction* function = model->getFunction(functionIndex);
    const short code = function ? function->code : 0;
    String title("\xC2\xBB");
    if (function)
        title.append(function->label);
    title.append("\xC2\xAB");
    twoSided = !isOneWayThrottle(*model, code);
    // For other functions the symmetric row is not built and symmetricIcon and symmetricButton
    // stay null, so code that uses them has to test for that first.
    symmetricRow = code == FUNC_AILERON || code == FUNC_RUDDER;
    FunctionSpec* spec = shownSpec();
    SwitchItem drSwitch = spec ? spec->dualRateSwitch : SwitchItem();
    model->finishEditing(false);

    auto* head = new BigRow(2);
    head->addComponent(new Label(title, FONT_BOLD), 168);
    scopeIcon = new Buttonbox(&Images::Global);
    scopeIcon->setCallback(globalLocalIndexChanged, this);
    head->addComponent(scopeIcon, 30);
    rootFrame->addComponent(head);
    rootFrame->addComponent(new Spacer(static_cast<short>(rootFrame->width), 4));

    auto* positionRow = new BigRow(3);
    positionLabel = new Label(*locale.get(cMESSAGE_POSITION), FONT_BOLD);
    positionRow->addComponent(positionLabel, 110);
    // These two pictures cannot take the focus and have no callback: they are column headings.
    // Their width of 44 matches the value boxes below, so one stands over the negative and one
    // over the positive column.
    auto* down = new Buttonbox(&Images::Dec);
    auto* up = new Buttonbox(&Images::Inc);
    down->disableFocus(true);
    up->disableFocus(true);
    positionRow->addComponent(down, 44);
    positionRow->addComponent(up, 44);
    positionRow->disableFocus(true);
    rootFrame->addComponent(positionRow);

    rateRow = new Row(3);
    rateRow->addComponent(new Label(*locale.get(cMESSAGE_RATE), FONT_NORMAL), 110);
    drNegative = valueBox(0, cRATE_MAX, 100);
    drPositive = valueBox(0, cRATE_MAX, 100);
    rateRow->addComponent(drNegative, 44);
    rateRow->addComponent(drPositive, 44);
    rootFrame->addComponent(rateRow);

    expoRow = new Row(3);
    expoRow->addComponent(new Label(*locale.get(cMESSAGE_EXPONENTIAL), FONT_NORMAL), 110);
    expoNegative = valueBox(-cEXPO_MAX, cEXPO_MAX, 0);
    expoPositive = valueBox(-cEXPO_MAX, cEXPO_MAX, 0);
    expoRow->addComponent(expoNegative, 44);
    expoRow->addComponent(expoPositive, 44);
    // A one-way throttle offers no negative expo. The box is hidden rather than left out, so
    // changedCallback can still read it and write the stored value back unchanged.
    if (!twoSided) {
        expoNegative->setVisible(false);
        expoNegative->disableFocus(true);
    }
    rootFrame->addComponent(expoRow);

    auto* switchRow = new BigRow(4);
    switchRow->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 60);
    switchPicker = new Inputbox(&drSwitch, FONT_NORMAL);
    switchRow->addComponent(switchPicker, 60);
    switchRow->addComponent(new Label(*locale.get(cMESSAGE_PROPORTIONAL), true, 0, FONT_NORMAL), 60);
    propButton = new Buttonbox(&Images::RejectSmall);
    switchRow->addComponent(propButton, -1);
    rootFrame->addComponent(switchRow);

    if (symmetricRow) {
        auto* symmetric = new BigRow(3);
        symmetric->addComponent(new Label(*locale.get(cMESSAGE_SYMMETRIC_DR), FONT_NORMAL), 120);
        symmetricIcon = new Buttonbox(&Images::SingleDir);
        symmetricIcon->disableFocus(true);
        symmetric->addComponent(symmetricIcon, 50);
        symmetricButton = new Buttonbox(&Images::ConfirmSmall);
        symmetric->addComponent(symmetricButton, 40);
        rootFrame->addComponent(symmetric);
    }

    // The callbacks are attached once all the widgets exist, because changedCallback reads all
    // four boxes and the switch picker whichever of them calls it.
    for (Intbox* box : {drNegative, drPositive, expoNegative, expoPositive})
        box->setCallback(changedCallback, this);
    switchPicker->setCallback(changedCallback, this);
    propButton->setCallback(buttonChanged, this);
    if (symmetricButton)
        symmetricButton->setCallback(buttonChanged, this);
}

// Finds the function's settings in the shown mode, extending the mode's list first if needed.
// Returns null without a mode, for a negative index, or if the list cannot be made long enough, so
// callers must test the result. They call this after startEditing and are done with the pointer
// before finishEditing.
FunctionSpec* FormDrExpoEdit::shownSpec()
{
    FlightMode* mode = scope.shownMode();
    if (!mode || functionIndex < 0 || model->extendFunctionSpecs(*mode, functionIndex) != 0 ||
        functionIndex >= static_cast<int>(mode->specs.count()))
        return nullptr;
    return &mode->specs[static_cast<unsigned>(functionIndex)];
}

bool FormDrExpoEdit::global()
{
    ModelFunction* function = model->getFunction(functionIndex);
    return function && (function->flags & ModelFunction::FLAG_GLOBAL_DR);
}

void FormDrExpoEdit::setValues()
{
    // The earlier state is put back at the end instead of false, because the constructor calls
    // this with the flag already raised and needs it to stay so.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FunctionSpec* spec = shownSpec()) {
        String text(*locale.get(cMESSAGE_POSITION));
        // Positions count from 0 inside and from 1 on the screen: position 2 gives the text " 3".
        // The array has room for one digit only.
        char digit[3] = {' ', static_cast<char>('1' + position), 0};
        text.append(digit);
        positionLabel->setLabel(text);
        const FunctionSpec::Rates& rate = spec->dualRate[position];
        const FunctionSpec::Rates& expo = spec->expo[position];
        drNegative->setValue(rate.negative, true);
        drPositive->setValue(rate.positive, true);
        expoNegative->setValue(expo.negative, true);
        expoPositive->setValue(expo.positive, true);
        *switchPicker->selectedSwitch() = spec->dualRateSwitch;
        propButton->image = toggleImage((spec->flags & FunctionSpec::FLAG_SMOOTH_DR) != 0);
        if (symmetricButton) {
            const bool symmetric = (spec->flags & FunctionSpec::FLAG_SYMMETRIC) != 0;
            symmetricButton->image = toggleImage(symmetric);
            symmetricIcon->image = symmetric ? &Images::SingleDir : &Images::DoubleDir;
        }
    }
    FlightModeScope::show(scopeIcon, global());
    model->finishEditing(false);
    scope.loading = was;
    checkButtons();
}

// Does nothing unless the focus is on the first box and the second is in the row and visible.
// Callers can therefore try both rows and both directions without checking, and a hidden negative
// expo box never receives the focus.
void FormDrExpoEdit::handOver(Row* row, Intbox* from, Intbox* to)
{
    int target = -1;
    for (int i = 0; i < row->childCount; ++i) {
        if (row->children[i] == to)
            target = i;
    }
    if (target < 0 || !from->isFocused() || !to->isVisible())
        return;
    const bool editing = from->editing != 0;
    const bool rowKeys = row->isFocused();
    const bool entered = row->entered;
    // The value reached so far becomes the saved one, so the box that is left keeps no older value
    // from before the edit.
    from->savedValue = from->value;
    // The target may have been closed to the focus by the symmetric display, so it has to be
    // opened before setFocus.
    to->disableFocus(false);
    row->setFocus(true, target);
    // Moving the focus must not change the state of the row itself. Whether it was entered is put
    // back, and if it did not have the focus before, the flag is cleared again; otherwise a row
    // the user is not on would appear focused.
    row->entered = entered;
    if (!rowKeys)
        row->flags &= static_cast<uint8_t>(~FormComponent::FLAG_FOCUSED);
    // An edit in progress continues in the new box, starting from that box's own value and not
    // from the one just left.
    if (editing) {
        to->editing = 1;
        to->savedValue = to->value;
    }
}

// Brings the key captions and the focusable boxes in line with the focused row, the stored switch
// and the symmetric display. It runs after focus changes, loads and button presses, and changes no
// stored rate.
void FormDrExpoEdit::checkButtons()
{
    const int line = rootFrame->getFocusIndex();
    setButtonText(2, locale.get(cMESSAGE_CLEAR), line == LINE_RATE || line == LINE_EXPO ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    bool apply = false;
    Model::startEditing();
    // The apply key is shown as active under the same two conditions that buttonClicked tests for
    // KEY_4; keep both places alike.
    if (FunctionSpec* spec = shownSpec())
        apply = spec->dualRateSwitch.isAssigned() && (spec->flags & FunctionSpec::FLAG_SMOOTH_DR);
    model->finishEditing(false);
    setButtonText(3, locale.get(cMESSAGE_APPLY), apply ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    FlightModeScope::showSymmetricKey(this, 0);
    // With the symmetric display on, only the positive boxes can be reached. The focus is moved
    // off the negative boxes before they are disabled, since it would otherwise rest on a box that
    // no longer accepts it.
    if (SymmetricDisp_Get()) {
        handOver(rateRow, drNegative, drPositive);
        handOver(expoRow, expoNegative, expoPositive);
        drNegative->disableFocus(true);
        expoNegative->disableFocus(true);
    } else {
        drNegative->disableFocus(false);
        // On a one-way throttle the negative expo box stays closed even with the symmetric display
        // off, because it is hidden.
        expoNegative->disableFocus(!twoSided);
    }
}

// Polls the stick and the switch. Without a function the last input and output are kept, and
// without settings the shown position is kept.
bool FormDrExpoEdit::timerCallback()
{
    const short previous = input;
    unsigned char shownPosition = position;
    Model::startEditing();
    if (ModelFunction* function = model->getFunction(functionIndex)) {
        input = function->delayedInput;
        output = function->output;
    }
    model->finishEditing(false);

    // Only the crossing of the threshold moves the focus, not the stick's being beyond it. Going
    // from 8 to 12 selects the positive box, while going from 12 to 300 does nothing, so the user
    // can still pick the other side with the stick held over. The negative direction is skipped in
    // the symmetric display, where those boxes are disabled.
    if (previous <= cSTICK_MOVE && input > cSTICK_MOVE) {
        handOver(rateRow, drNegative, drPositive);
        handOver(expoRow, expoNegative, expoPositive);
    } else if (previous >= -cSTICK_MOVE && input < -cSTICK_MOVE && !SymmetricDisp_Get()) {
        handOver(rateRow, drPositive, drNegative);
        handOver(expoRow, expoPositive, expoNegative);
    }

    // follow comes before shownSpec, so that the position is read from the mode now shown and not
    // from the one just left.
    const bool modeChanged = scope.follow();
    Model::startEditing();
    if (FunctionSpec* spec = shownSpec()) {
        float x;
        shownPosition = spec->getExpoIndex(&x);
    }
    model->finishEditing(false);
    // The boxes are reloaded only on a change, not at every tick.
    if (modeChanged || shownPosition != position) {
        position = shownPosition;
        setValues();
    }
    return true;
}

void FormDrExpoEdit::printForm(DisplayAdapter* view)
{
    // These defaults, full rate and no expo, are drawn when the function has no settings. The
    // float values are factors where 1.0 means 100 percent, while the raw ones are whole percent.
    float drNeg = 1.0f, drPos = 1.0f, exNeg = 0.0f, exPos = 0.0f;
    signed char rawDn = 100, rawDp = 100, rawEn = 0, rawEp = 0;
    Model::startEditing();
    FunctionSpec* spec = shownSpec();
    if (spec) {
        spec->getRawDr(&drNeg, &drPos);
        spec->getRawExpo(&exNeg, &exPos);
        spec->getRawDrExpo(&rawDn, &rawDp, &rawEn, &rawEp);
    }
    useContentArea(view);
    DisplayAdapter graph(view);
    // A second adapter on the same display gives the graph its own coordinates, so everything
    // below counts from the graph's upper left corner.
    graph.setDimensions(cGRAPH_X, cGRAPH_Y, cGRAPH_W, cGRAPH_H);
    graph.setColor(119, 119, 119, 255);
    graph.line(0, 70, 100, 70);
    graph.line(50, 0, 50, 140);
    graph.line(47, 20, 53, 20);
    graph.line(47, 120, 53, 120);
    setColor(&graph, CR_TEXT);
    graph.rectangle(0, 0, cGRAPH_W, cGRAPH_H);
    // The straight lines show the rates without expo, at 50 pixels for 100 percent: a positive
    // rate of 100 ends on row 20, at the tick mark, and 125 ends on row 8, as 125 / 2 is cut to
    // 62. The negative side runs down to the left in the same way.
    graph.line(50, 70, 100, 70 - rawDp / 2, true);
    graph.line(50, 70, 0, 70 + rawDn / 2, true);

    if (spec) {
        poly->setDisplay(&graph);
        poly->reset();
        // Takes 21 samples from -1 to 1, 5 pixels apart, applying expo first and the rate to its
        // result. At i = 0, u is -1 and x is 0; an answer of -1 gives row 120, the lower tick. The
        // model stays held until the curve is drawn, because each sample reads spec.
        for (int i = 0; i <= 20; ++i) {
            const float u = static_cast<float>(i - 10) / 10.0f;
            const float v = spec->getDualRate(spec->getExpo(u, twoSided), twoSided);
            poly->addPoint(static_cast<float>(5 * i), 70.0f - 50.0f * v);
        }
        poly->renderPolyline(3, GetColor(CR_DARK));
    }
    model->finishEditing(false);

    // Places the marker on the same scale as the curve, with 80 units to a pixel: an input of 4000
    // gives column 100 and an output of 4000 gives row 20. The output is subtracted because rows
    // count downwards.
    const int mx = 50 + input / 80;
    const int my = 70 - output / 80;
    // The background squares go first to clear the curve behind the marker; drawn later, they
    // would cover the cross and circle.
    setColor(&graph, CR_BACKGROUND);
    graph.filledRectangle(mx - 4, my - 4, 9, 9);
    graph.filledRectangle(mx - 1, my - 1, 3, 3);
    setColor(&graph, CR_HIGHLIGHT);
    graph.line(mx - 9, my, mx + 9, my);
    graph.line(mx, my - 9, mx, my + 9);
    graph.circle(mx, my, 5);

    // The curve runs through the upper right and lower left quarters: the positive side's
    // values stand in the upper left, the negative side's in the lower right, clear of the border.
    // Pilots who read Latin script know the graph's values as "DR" and "Expo"; Chinese pilots
    // read the words of the rows above it.
    const bool chinese = isChineseLanguage();
    const char* rateWord = chinese ? locale.get(cMESSAGE_RATE)->c_str() : "DR";
    const char* expoWord = chinese ? locale.get(cMESSAGE_EXPONENTIAL)->c_str() : "Expo";
    char text[80];
    setColor(&graph, CR_TEXT);
    std::snprintf(text, sizeof text, "%s: %d", rateWord, percent(drPos));
    graph.string(cLABEL_INSET, cLABEL_INSET, text, cGRAPH_FONT);
    std::snprintf(text, sizeof text, "%s: %d", expoWord, percent(exPos));
    graph.string(cLABEL_INSET, cLABEL_INSET + cLABEL_LINE, text, cGRAPH_FONT);
    const int right = cGRAPH_W - 1 - cLABEL_INSET;
    const int bottom = cGRAPH_H - 1 - cLABEL_INSET - Font::getFontHeight(cGRAPH_FONT);
    std::snprintf(text, sizeof text, "%s: %d", rateWord, percent(drNeg));
    // The text is set from its measured width so that it ends at the right edge however many
    // digits it has. The rate moves up one line only when a negative expo line follows below it.
    graph.string(right - Font::getFontWidth(cGRAPH_FONT, text, -1), twoSided ? bottom - cLABEL_LINE : bottom, text,
                 cGRAPH_FONT);
    if (twoSided) {
        std::snprintf(text, sizeof text, "%s: %d", expoWord, percent(exNeg));
        graph.string(right - Font::getFontWidth(cGRAPH_FONT, text, -1), bottom, text, cGRAPH_FONT);
    }
}

bool FormDrExpoEdit::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        SymmetricDisp_Toggle();
        checkButtons();
        return true;
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_3: {
        const int line = rootFrame->getFocusIndex();
        if (line != LINE_RATE && line != LINE_EXPO)
            return true;
        // Only the position in use is cleared. It is copied, together with the index, so that
        // every mode written gets the same entry changed.
        const unsigned char p = position;
        const int index = functionIndex;
        Model::startEditing();
        // The lambda looks the settings up again in the mode it is handed, because that mode need
        // not be the shown one and its list may still be too short. A mode that cannot be extended
        // is left as it was.
        scope.write(global(), [&](FlightMode& mode) {
            if (model->extendFunctionSpecs(mode, index) != 0)
                return;
            FunctionSpec& spec = mode.specs[static_cast<unsigned>(index)];
            if (line == LINE_RATE)
                spec.dualRate[p] = {100, 100};
            else
                spec.expo[p] = {0, 0};
        });
        model->finishEditing(true);
        setValues();
        return true;
    }
    case KEY_4: {
        Model::startEditing();
        FunctionSpec* spec = shownSpec();
        if (!spec || !spec->dualRateSwitch.isAssigned() || !(spec->flags & FunctionSpec::FLAG_SMOOTH_DR)) {
            model->finishEditing(false);
            return true;
        }
        // Freezes the rate and expo in effect at this moment. They are copied to locals before the
        // write, since writing replaces the very entries they are read from.
        float dn, dp, en, ep;
        spec->getRawDr(&dn, &dp);
        spec->getRawExpo(&en, &ep);
        // Rates lists the positive side first, whereas getRawDr and getRawExpo hand back the
        // negative side first, hence the crossed order.
        const FunctionSpec::Rates rate = {static_cast<signed char>(percent(dp)), static_cast<signed char>(percent(dn))};
        const FunctionSpec::Rates expo = {static_cast<signed char>(percent(ep)), static_cast<signed char>(percent(en))};
        const int index = functionIndex;
        scope.write(global(), [&](FlightMode& mode) {
            if (model->extendFunctionSpecs(mode, index) != 0)
                return;
            FunctionSpec& target = mode.specs[static_cast<unsigned>(index)];
            // All positions get the same values and the switch is removed, so the response no
            // longer depends on a switch position. The display then returns to position 0.
            for (int p = 0; p < cDUAL_RATE_POSITIONS; ++p) {
                target.dualRate[p] = rate;
                target.expo[p] = expo;
            }
            target.dualRateSwitch = SwitchItem();
        });
        model->finishEditing(true);
        position = 0;
        setValues();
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

void FormDrExpoEdit::indexChanged(void* context, FormComponent*)
{
    static_cast<FormDrExpoEdit*>(context)->checkButtons();
}

// Stores an edit from any value box or the switch picker. It ignores calls made while values are
// being loaded or while no line has the focus.
void FormDrExpoEdit::changedCallback(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDrExpoEdit*>(context);
    if (self->scope.loading || self->rootFrame->getFocusIndex() < 0)
        return;
    Model* model = self->model;
    Model::startEditing();
    // Setting the partner box below may call back into this method; the raised flag makes such a
    // call return at once.
    self->scope.loading = true;
    FunctionSpec* spec = self->shownSpec();
    if (spec) {
        const unsigned char p = self->position;
        const FunctionSpec::Rates storedRate = spec->dualRate[p];
        const FunctionSpec::Rates storedExpo = spec->expo[p];
        // In the symmetric display a change to one side also moves the other. moveRelated gets the
        // stored values of both sides, because the edited box already holds the new number and the
        // old one is found only in the model. Its last two arguments are the limits for the
        // result.
        if (SymmetricDisp_Get()) {
            if (sender == self->drNegative)
                self->drPositive->setValue(static_cast<short>(FlightModeScope::moveRelated(
                                               storedRate.positive, self->drNegative->value, storedRate.negative, 0, cRATE_MAX)),
                                           false);
            else if (sender == self->drPositive)
                self->drNegative->setValue(static_cast<short>(FlightModeScope::moveRelated(
                                               storedRate.negative, self->drPositive->value, storedRate.positive, 0, cRATE_MAX)),
                                           true);
            if (sender == self->expoNegative)
                self->expoPositive->setValue(static_cast<short>(FlightModeScope::moveRelated(
                                                 storedExpo.positive, self->expoNegative->value, storedExpo.negative,
                                                 -cEXPO_MAX, cEXPO_MAX)),
                                             false);
            else if (sender == self->expoPositive && self->twoSided)
                self->expoNegative->setValue(static_cast<short>(FlightModeScope::moveRelated(
                                                 storedExpo.negative, self->expoPositive->value, storedExpo.positive,
                                                 -cEXPO_MAX, cEXPO_MAX)),
                                             true);
        }
        // The rates, expo and switch are written together, whichever widget changed. This works
        // because setValues has loaded the others from the same position, so they go back
        // unchanged in the shown mode.
        const FunctionSpec::Rates rate = {static_cast<signed char>(self->drPositive->value),
                                          static_cast<signed char>(self->drNegative->value)};
        const FunctionSpec::Rates expo = {static_cast<signed char>(self->expoPositive->value),
                                          static_cast<signed char>(self->expoNegative->value)};
        const SwitchItem drSwitch = *self->switchPicker->selectedSwitch();
        const int index = self->functionIndex;
        self->scope.write(self->global(), [&](FlightMode& mode) {
            if (model->extendFunctionSpecs(mode, index) != 0)
                return;
            FunctionSpec& target = mode.specs[static_cast<unsigned>(index)];
            target.dualRate[p] = rate;
            target.expo[p] = expo;
            target.dualRateSwitch = drSwitch;
        });
    }
    // Plain false is right here, since the check at the top lets the method continue only when the
    // flag was down.
    self->scope.loading = false;
    model->finishEditing(true);
}

void FormDrExpoEdit::buttonChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDrExpoEdit*>(context);
    auto* button = static_cast<Buttonbox*>(sender);
    // takePress stands first so that the press is used up even when one of the later conditions
    // rejects it; otherwise it would remain pending on the button.
    if (!FlightModeScope::takePress(button) || self->scope.loading || !self->scope.shownMode())
        return;
    Model* model = self->model;
    Model::startEditing();
    FunctionSpec* spec = self->shownSpec();
    if (spec) {
        const int index = self->functionIndex;
        const bool all = self->global();
        const uint8_t bit = button == self->propButton ? FunctionSpec::FLAG_SMOOTH_DR : FunctionSpec::FLAG_SYMMETRIC;
        // The new state is worked out once from the shown mode and then set in each mode written.
        // Flipping the bit in each mode separately would leave modes that differed before still
        // differing.
        const bool on = (spec->flags & bit) == 0;
        // The switch is made proportional only when the option is turned on and the switch allows
        // it; turning the option off leaves the switch as it is.
        const bool markProportional = bit == FunctionSpec::FLAG_SMOOTH_DR && on &&
                                      spec->dualRateSwitch.isProportionalAllowed();
        self->scope.write(all, [&](FlightMode& mode) {
            if (model->extendFunctionSpecs(mode, index) != 0)
                return;
            FunctionSpec& target = mode.specs[static_cast<unsigned>(index)];
            target.flags = static_cast<unsigned char>(on ? target.flags | bit : target.flags & ~bit);
            if (markProportional)
                target.dualRateSwitch.makeProportional();
        });
        // The pictures are updated directly, as this path does not go through setValues.
        button->image = toggleImage(on);
        if (button == self->symmetricButton && self->symmetricIcon)
            self->symmetricIcon->image = on ? &Images::SingleDir : &Images::DoubleDir;
    }
    model->finishEditing(true);
    self->checkButtons();
}

void FormDrExpoEdit::globalLocalIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDrExpoEdit*>(context);
    ModelFunction* function = self->model->getFunction(self->functionIndex);
    if (!function) {
        // The press is used up even without a function, so it does not stay pending.
        FlightModeScope::takePress(static_cast<Buttonbox*>(sender));
        return;
    }
    const int index = self->functionIndex;
    Model* model = self->model;
    // toggle gets the function's flags with the bit to change, and the lambda that carries this
    // function's settings from one mode to another.
    self->scope.toggle(static_cast<Buttonbox*>(sender), &function->flags, ModelFunction::FLAG_GLOBAL_DR,
                       [model, index](FlightMode& from, FlightMode& to) {
                           // The target's list is extended, but the source's is only checked: with
                           // no entry for this function there is nothing to copy, and the target
                           // keeps its values.
                           if (model->extendFunctionSpecs(to, index) != 0 ||
                               index >= static_cast<int>(from.specs.count()))
                               return;
                           const FunctionSpec& source = from.specs[static_cast<unsigned>(index)];
                           FunctionSpec& target = to.specs[static_cast<unsigned>(index)];
                           for (int p = 0; p < cDUAL_RATE_POSITIONS; ++p) {
                               target.dualRate[p] = source.dualRate[p];
                               target.expo[p] = source.expo[p];
                           }
                           target.dualRateSwitch = source.dualRateSwitch;
                           target.flags = static_cast<unsigned char>(
                               (target.flags & ~FunctionSpec::FLAG_SYMMETRIC) | (source.flags & FunctionSpec::FLAG_SYMMETRIC));
                       });
}
