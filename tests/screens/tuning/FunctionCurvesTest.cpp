/*
 * Tests the function curve list, the curve editor and the throttle limit screen, from the rule
 * that couples functions to the servo output and the saved model. Most tests start with single
 * functions in three flight modes, act on one mode and use the others to see how far a change
 * reached. Going global first copies the shown mode's values and later spreads each edit. The
 * throttle limit tests build on the same helpers with a helicopter model and look at the limiter's
 * stored bytes.
 */
#include "graphics/Images.h"
#include "model/runtime/WingMath.h"
#include "screens/tuning/FormFuncCurveDisplay.h"
#include "screens/tuning/FormFunctionCurve.h"
#include "screens/tuning/FormThrottleLimit.h"
#include "screens/tuning/FormWizard.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Curvebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Selectbox.h"

#include <vector>

namespace {

// Positions in the function list of a built model, which also serve as row numbers in the list
// screen.
constexpr int cAILERON = 0;
constexpr int cELEVATOR = 1;
constexpr int cRUDDER = 2;
constexpr int cTHROTTLE = 3;
// Zero-based as stick() takes it; the switch stores 5.
constexpr int cLIMITER_SLOT = 4;

// Helpers for both screens and for preparing models. Those taking a Model run on the model being
// built, the others work on config.model.
class FunctionCurves : public TuningFixture
{
protected:
    static FunctionSpec& spec(int mode, int function)
    {
        return config.model.flightModes[mode].specs[static_cast<unsigned>(function)];
    }
    static bool fmDelay(int mode, int function) { return spec(mode, function).flags & FunctionSpec::FLAG_FM_DELAY; }
    // Sets or clears the flag without copying anything, so the modes may still differ afterwards.
    static void setCurveGlobal(Model& m, int function, bool on)
    {
        ModelFunction& f = m.functions[static_cast<unsigned>(function)];
        f.flags = static_cast<unsigned char>(on ? f.flags | ModelFunction::FLAG_GLOBAL_CURVE
                                                : f.flags & ~ModelFunction::FLAG_GLOBAL_CURVE);
    }
    // Built models have global curves, which would hide whether a change stayed in its mode.
    static void allSingle(Model& m)
    {
        for (int i = 0; i < static_cast<int>(m.functions.count()); ++i)
            setCurveGlobal(m, i, false);
    }
    // Writes the same curve into every flight mode. Both lists must have the same length, because
    // ys is read with the indices of xs; points beyond them keep their old values.
    static void setCurve(Model& m, int function, int type, std::vector<int> xs, std::vector<int> ys)
    {
        for (int mode = 0; mode < m.flightModeCount; ++mode) {
            FunctionSpec& s = m.flightModes[mode].specs[static_cast<unsigned>(function)];
            s.curveType = type;
            for (size_t k = 0; k < xs.size(); ++k) {
                s.curveX[k] = static_cast<signed char>(xs[k]);
                s.curveY[k] = static_cast<signed char>(ys[k]);
            }
        }
    }
    // Focuses a row and refreshes the soft keys, which act on that row.
    FormFuncCurveDisplay* openList(int line)
    {
        FormFuncCurveDisplay* list = open(new FormFuncCurveDisplay());
        onFirmware([list, line] {
            list->getComponent()->setFocus(true, line);
            list->checkButtons();
        });
        return list;
    }
    // A button pressed as ENTER on it would.
    void press(Buttonbox* button)
    {
        onFirmware([button] {
            button->selected = true;
            button->callback(button->context, button);
        });
    }
    FormFunctionCurve* openEditor(int function)
    {
        return open(new FormFunctionCurve(&config.model, function));
    }
    // Focuses the curve of the editor and selects point n (0 based) with ENTER.
    void selectPoint(FormFunctionCurve* editor, int n)
    {
        // The curve is the last component of the frame, hence the count minus one.
        onFirmware([editor] { editor->getComponent()->setFocus(true, editor->getComponent()->getComponentsCount() - 1); });
        // The first ENTER selects point 0 and each further one moves to the next, so point 1 takes
        // two taps.
        tap(KEY_ENTER, n + 1);
        // In a helper a failed ASSERT ends the helper and not the test that called it; the test
        // goes on with the wrong point.
        ASSERT_EQ(editor->curve->selected, n);
    }
    // The five limiter bytes of a mode: positive rate, negative rate, positive delay, negative
    // delay and expo, the last one to be read as signed.
    static const unsigned char* limiter(int mode) { return config.model.flightModes[mode].throttleLimiter(); }
    FormThrottleLimit* openLimit() { return open(new FormThrottleLimit()); }
    // Takes the position in the box, not the curve type: position 2 is the 3-point curve and
    // position 3 the 5-point curve. Calling the callback directly also works on a box that cannot
    // take the focus.
    void chooseType(FormFunctionCurve* editor, int position)
    {
        onFirmware([editor, position] {
            editor->typeBox->show(position);
            editor->typeBox->callback(editor->typeBox->context, editor->typeBox);
        });
    }
};

// Checks the coupling rule on plain models without any screen. Tail type 4 joins aileron and
// elevator, type 1 joins rudder and elevator, and swash type 1 joins the three swash functions
// unless heli is 1. A partner the model lacks is left out of the group.
TEST_F(FunctionCurves, CoupledGroupsFollowTailSwashAndHeli)
{
    struct Case
    {
        const char* name;
        int modelType;
        int tail;
        int swash;
        int heli;
        // The order given here decides the function positions, and line refers to those positions.
        // A 0 is padding and adds no function.
        short codes[4];
        int line;
        // The order counts: with a v-tail the rudder comes first even if the elevator is the line
        // asked for.
        std::vector<short> group;
    };
    const Case cases[] = {
        {"delta aileron", MODEL_AERO, 4, 0, 0, {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, 0}, 0, {FUNC_AILERON, FUNC_ELEVATOR}},
        {"delta rudder alone", MODEL_AERO, 4, 0, 0, {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, 0}, 2, {FUNC_RUDDER}},
        {"v-tail elevator", MODEL_AERO, 1, 0, 0, {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, 0}, 1, {FUNC_RUDDER, FUNC_ELEVATOR}},
        {"v-tail aileron alone", MODEL_AERO, 1, 0, 0, {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, 0}, 0, {FUNC_AILERON}},
        {"normal tail", MODEL_AERO, 0, 0, 0, {FUNC_AILERON, FUNC_ELEVATOR, FUNC_RUDDER, 0}, 1, {FUNC_ELEVATOR}},
        {"v-tail without rudder", MODEL_AERO, 1, 0, 0, {FUNC_AILERON, FUNC_ELEVATOR, 0, 0}, 1, {FUNC_ELEVATOR}},
        {"heli roll", MODEL_HELI, 0, 1, 0, {FUNC_THROTTLE, FUNC_HELI_ROLL, FUNC_HELI_PITCH, FUNC_COLLECTIVE}, 1,
         {FUNC_HELI_PITCH, FUNC_COLLECTIVE, FUNC_HELI_ROLL}},
        {"heli without pitch", MODEL_HELI, 0, 1, 0, {FUNC_THROTTLE, FUNC_HELI_ROLL, FUNC_COLLECTIVE, 0}, 2,
         {FUNC_COLLECTIVE, FUNC_HELI_ROLL}},
        {"swash type 2", MODEL_HELI, 0, 2, 0, {FUNC_THROTTLE, FUNC_HELI_ROLL, FUNC_HELI_PITCH, FUNC_COLLECTIVE}, 1,
         {FUNC_HELI_ROLL}},
        {"heli 1", MODEL_HELI, 0, 1, 1, {FUNC_THROTTLE, FUNC_HELI_ROLL, FUNC_HELI_PITCH, FUNC_COLLECTIVE}, 3,
         {FUNC_COLLECTIVE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model(24);
        model.modelType = static_cast<uint32_t>(c.modelType);
        model.tailType = static_cast<uint32_t>(c.tail);
        model.swashType = static_cast<uint32_t>(c.swash);
        model.heli = static_cast<uint8_t>(c.heli);
        for (short code : c.codes) {
            if (code)
                addFunction(model, code, "f");
        }
        // coupledFunctions() fills in positions and returns how many are valid, so entries past
        // count must not be read.
        int members[cMAX_COUPLED];
        const int count = coupledFunctions(model, c.line, members);
        std::vector<short> codes;
        // Positions are turned back into codes, which makes the expected groups readable and
        // independent of the line numbers.
        for (int k = 0; k < count; ++k)
            codes.push_back(model.functions[static_cast<unsigned>(members[k])].code);
        EXPECT_EQ(codes, c.group);
    }
}

// Delays are kept between 0 and 250 tenths of a second. A single function stores them in the shown
// mode, a global one in all modes.
TEST_F(FunctionCurves, DelaysStayInRangeAndFollowTheScope)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        allSingle(m);
        m.flightModes[0].specs[cAILERON].delayPositive = 7;
    });
    setActiveMode(1);
    FormFuncCurveDisplay* list = openList(cAILERON);
    // Mode 0 holds 7, so a 0 proves that the box was loaded from the active mode.
    EXPECT_EQ(list->delayPositive[cAILERON]->selectedValue(), 0) << "mode 1 shown";

    change(list->delayPositive[cAILERON], 250);
    String text;
    list->delayPositive[cAILERON]->getValueText(text);
    EXPECT_NE(std::string(text.c_str()).find("25.0"), std::string::npos) << text.c_str();
    EXPECT_NE(std::string(text.c_str()).find('s'), std::string::npos) << text.c_str();
    EXPECT_EQ(spec(1, cAILERON).delayPositive, 250);
    EXPECT_EQ(spec(0, cAILERON).delayPositive, 7) << "single: mode 0 untouched";
    EXPECT_EQ(spec(2, cAILERON).delayPositive, 0);

    change(list->delayPositive[cAILERON], 251);
    // 251 is cut back to 250, and below -1 becomes 0; neither may wrap around in the stored value.
    EXPECT_EQ(spec(1, cAILERON).delayPositive, 250);
    change(list->delayNegative[cAILERON], -1);
    EXPECT_EQ(spec(1, cAILERON).delayNegative, 0);

    // Global: the change reaches every mode.
    onFirmware([] { setCurveGlobal(config.model, cAILERON, true); });
    // The flag was set without a copy, so the equal values in all modes come from this edit.
    change(list->delayNegative[cAILERON], 33);
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_EQ(spec(mode, cAILERON).delayNegative, 33) << mode;
}

// A curve of type CURVE_GYRO cannot be drawn as points, so its thumbnail is hidden. Its delays
// stay editable, and editing them must not replace the type.
TEST_F(FunctionCurves, StoredType12HidesTheThumbnailButKeepsTheDelays)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        allSingle(m);
        setCurve(m, cRUDDER, CURVE_GYRO, {-100, 0, 100}, {10, 20, 30});
    });
    FormFuncCurveDisplay* list = openList(cRUDDER);
    EXPECT_FALSE(list->curves[cRUDDER]->isVisible());
    EXPECT_TRUE(list->curves[cAILERON]->isVisible());
    // Compares addresses, not contents: the thumbnail reads the mode's own array, so an edit
    // appears without copying.
    EXPECT_EQ(list->curves[cAILERON]->xs, spec(0, cAILERON).curveX) << "the thumbnail borrows the spec";
    change(list->delayNegative[cRUDDER], 12);
    EXPECT_EQ(spec(0, cRUDDER).delayNegative, 12);
    EXPECT_EQ(spec(0, cRUDDER).curveType, CURVE_GYRO);

    // A new mode: the thumbnails point at that mode's arrays.
    setActiveMode(2);
    harness.step(6);
    // Because the thumbnail holds a pointer, it has to be moved to the new mode's array; otherwise
    // it would keep drawing mode 0.
    EXPECT_EQ(list->curves[cAILERON]->xs, spec(2, cAILERON).curveX);
    // Mode 2 still has 0, while the 12 entered above belongs to mode 0.
    EXPECT_EQ(list->delayNegative[cRUDDER]->selectedValue(), 0);
}

// In a delta, aileron and elevator share their surfaces, so switching the flight mode delay of one
// switches the other. The rudder is not in the group and must keep its setting.
TEST_F(FunctionCurves, DeltaFmDelaySwitchesTheGroup)
{
    buildRunning(MODEL_AERO, 1, 4, [](Model& m) { allSingle(m); });
    setActiveMode(1);
    FormFuncCurveDisplay* list = openList(cELEVATOR);
    // The press toggles, so the starting state has to be known before its result means anything.
    ASSERT_TRUE(fmDelay(1, cAILERON));
    press(list->fmDelays[cELEVATOR]);
    EXPECT_FALSE(fmDelay(1, cELEVATOR));
    EXPECT_FALSE(fmDelay(1, cAILERON)) << "the delta's aileron follows";
    EXPECT_TRUE(fmDelay(0, cAILERON)) << "single: other modes keep theirs";
    EXPECT_TRUE(fmDelay(1, cRUDDER));
    EXPECT_EQ(list->fmDelays[cAILERON]->image, &Images::RejectSmall);
    EXPECT_FALSE(list->fmDelays[cELEVATOR]->selected) << "the press is taken";

    // Only the aileron's curve global: the elevator's toggle reaches every mode of both.
    onFirmware([] { setCurveGlobal(config.model, cAILERON, true); });
    // One global member is enough to carry the toggle to every mode of the whole group. The shown
    // mode 1 is off, so the new state is on everywhere, whatever modes 0 and 2 held before.
    press(list->fmDelays[cELEVATOR]);
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_TRUE(fmDelay(mode, cELEVATOR)) << mode;
        EXPECT_TRUE(fmDelay(mode, cAILERON)) << mode;
    }
    press(list->fmDelays[cELEVATOR]);
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_FALSE(fmDelay(mode, cELEVATOR)) << mode;
        EXPECT_FALSE(fmDelay(mode, cAILERON)) << mode;
        // The curve of the rudder is single and outside the group, so even the wide toggle passes
        // it by.
        EXPECT_TRUE(fmDelay(mode, cRUDDER)) << mode;
    }
}

// Mode 1 differs from the others in a curve point, a delay and the flight mode delay. After a yes
// the elevator's values are equal in all modes, and the flight mode delay also reaches the aileron
// as its partner.
TEST_F(FunctionCurves, GoingGlobalCopiesCurveDelaysAndGroupFmDelay)
{
    buildRunning(MODEL_AERO, 1, 4, [](Model& m) {
        allSingle(m);
        setCurve(m, cELEVATOR, CURVE_3_POINT, {-100, 0, 100}, {-80, 0, 80});
        m.flightModes[1].specs[cELEVATOR].curveY[1] = 40;
        m.flightModes[1].specs[cELEVATOR].delayPositive = 15;
        // Cleared for the elevator alone, so the aileron can only lose its flag through the group.
        m.flightModes[1].specs[cELEVATOR].flags &= static_cast<unsigned char>(~FunctionSpec::FLAG_FM_DELAY);
    });
    setActiveMode(1);
    FormFuncCurveDisplay* list = openList(cELEVATOR);
    press(list->scopeIcons[cELEVATOR]);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_1);
    EXPECT_EQ(spec(0, cELEVATOR).curveY[1], 0) << "no: nothing copied";
    // A no must leave the partner alone as well as the function itself.
    EXPECT_TRUE(fmDelay(0, cAILERON));

    press(list->scopeIcons[cELEVATOR]);
    tap(KEY_5);
    EXPECT_EQ(list->scopeIcons[cELEVATOR]->image, &Images::Global);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(spec(mode, cELEVATOR).curveY[1], 40);
        EXPECT_EQ(spec(mode, cELEVATOR).delayPositive, 15);
        EXPECT_FALSE(fmDelay(mode, cELEVATOR));
        EXPECT_FALSE(fmDelay(mode, cAILERON)) << "the group follows in every mode";
        EXPECT_TRUE(fmDelay(mode, cRUDDER));
    }

    // Back to single: no question and no value changes.
    press(list->scopeIcons[cELEVATOR]);
    EXPECT_EQ(top(), list);
    EXPECT_EQ(list->scopeIcons[cELEVATOR]->image, &Images::Single);
    EXPECT_FALSE(config.model.functions[cELEVATOR].flags & ModelFunction::FLAG_GLOBAL_CURVE);
}

// Key 4 opens the editor for the focused row, KEY_5 closes the editor, and ESC closes the list.
TEST_F(FunctionCurves, ListKeysOpenTheEditorAndClose)
{
    buildRunning(MODEL_AERO, 1, 0);
    FormFuncCurveDisplay* list = openList(cRUDDER);
    EXPECT_EQ(list->buttons[3].type, BUTTON_ICON);
    tap(KEY_4);
    auto* editor = dynamic_cast<FormFunctionCurve*>(top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->functionIndex, cRUDDER);
    tap(KEY_5);
    EXPECT_EQ(top(), list);
    tap(KEY_ESC);
    EXPECT_NE(top(), list);
}

// The column lines sit in the list's own coordinates: the verticals at x 240 and 270 through
// the rows, the short horizontal one on the first row's top edge, not across the row below it.
TEST_F(FunctionCurves, ColumnLinesFollowTheRows)
{
    buildRunning(MODEL_AERO, 1, 0);
    FormFuncCurveDisplay* list = openList(cRUDDER);
    harness.step(10);
    Frame* frame = list->getComponent();
    // The lines are looked up from the frame's own layout, so the expected pixels move with
    // padding, row height and scrolling.
    const int left = frame->padding;
    // Title bar, heading row and padding come first; then the first row's place in the frame is
    // added and the scrolled distance taken off.
    const int top = 32 + list->getFirstRow()->getHeight() + frame->padding + frame->getComponentsTop(0) - frame->scrollShown;
    const int rowHeight = frame->getComponent(0)->getHeight();
    const QImage shot = harness.frame();
    auto ink = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 128; };
    // Leaves out the row's first and last pixel line, where borders could meet the verticals.
    for (int y = top + 1; y < top + rowHeight - 1; ++y) {
        EXPECT_TRUE(ink(left + 240, y)) << y;
        EXPECT_TRUE(ink(left + 270, y)) << y;
    }
    // Starts two pixels right of the vertical at 270, so that line cannot count as part of the
    // horizontal one.
    for (int x = left + 272; x < left + 310; ++x)
        EXPECT_TRUE(ink(x, top)) << "top edge at " << x;
    for (int y = top + 1; y < top + rowHeight - 1; ++y) {
        int run = 0;
        for (int x = left + 272; x < left + 310; ++x)
            run += ink(x, y);
        // The range is 38 pixels wide. Text may darken some of them, but 38 in one row would be a
        // line drawn straight through.
        EXPECT_LT(run, 38) << "a line across the first row at y " << y;
    }
    tap(KEY_ESC);
}

// Choosing another type starts with evenly spread points on the straight line, x equal to y.
// Returning to the stored type while the editor is open brings back the points it had, not a new
// straight line.
TEST_F(FunctionCurves, EditorTypeChangeSpreadsAndRestoresStoredPoints)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        allSingle(m);
        // The middle point is off the diagonal at 20/10, so restored points cannot be confused
        // with spread ones.
        setCurve(m, cAILERON, CURVE_3_POINT, {-100, 20, 100}, {-60, 10, 70});
    });
    FormFunctionCurve* editor = openEditor(cAILERON);
    EXPECT_EQ(editor->typeBox->selectedIndex(), 2);
    EXPECT_EQ(editor->curve->pointCount, 3);

    chooseType(editor, 3);
    EXPECT_EQ(spec(0, cAILERON).curveType, CURVE_5_POINT);
    // Five points over -100 to 100 lie 50 apart.
    const signed char spread[5] = {-100, -50, 0, 50, 100};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(editor->curve->xs[k], spread[k]) << k;
        EXPECT_EQ(spec(0, cAILERON).curveX[k], spread[k]) << k;
        EXPECT_EQ(spec(0, cAILERON).curveY[k], spread[k]) << k;
    }
    EXPECT_EQ(spec(1, cAILERON).curveType, CURVE_3_POINT) << "single: the shown mode only";

    chooseType(editor, 2);
    EXPECT_EQ(spec(0, cAILERON).curveType, CURVE_3_POINT);
    const signed char xs[3] = {-100, 20, 100};
    const signed char ys[3] = {-60, 10, 70};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(spec(0, cAILERON).curveX[k], xs[k]) << k;
        EXPECT_EQ(spec(0, cAILERON).curveY[k], ys[k]) << k;
    }
}

// With a global curve the arrow keys must change the point in every mode, not just in the shown
// mode 1.
TEST_F(FunctionCurves, EditorGlobalPointMoveReachesEveryMode)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        setCurve(m, cAILERON, CURVE_3_POINT, {-100, 0, 100}, {-100, 0, 100});
        setCurveGlobal(m, cAILERON, true);
    });
    setActiveMode(1);
    FormFunctionCurve* editor = openEditor(cAILERON);
    EXPECT_EQ(editor->scopeIcon->image, &Images::Global);
    selectPoint(editor, 1);
    // Keys 1 and 2 move the point sideways, 3 and 4 down and up, one unit a tap. From 0/0 this
    // leads to x -2 and y 3.
    tap(KEY_4, 3);
    tap(KEY_1, 2);
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(spec(mode, cAILERON).curveY[1], 3) << mode;
        EXPECT_EQ(spec(mode, cAILERON).curveX[1], -2) << mode;
    }
    tap(KEY_3);
    EXPECT_EQ(spec(0, cAILERON).curveY[1], 2);
}

// The editor offers no entry for CURVE_GYRO, so the type box shows no selection. Neither keys nor
// callbacks may change what is stored.
TEST_F(FunctionCurves, EditorLeavesStoredType12Alone)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) { setCurve(m, cRUDDER, CURVE_GYRO, {-100, 0, 100}, {10, 20, 30}); });
    FormFunctionCurve* editor = openEditor(cRUDDER);
    EXPECT_FALSE(editor->curve->isFocusable());
    EXPECT_FALSE(editor->typeBox->isFocusable());
    EXPECT_FALSE(editor->smoothButton->isFocusable());
    EXPECT_EQ(editor->typeBox->selectedIndex(), -1);
    for (uint32_t key : {KEY_ENTER, KEY_UP, KEY_DOWN, KEY_1, KEY_2, KEY_3, KEY_4, KEY_ENTER, KEY_UP})
        tap(key);
    // Calls the handlers directly, past the missing focus, so they have to refuse the change
    // themselves.
    chooseType(editor, 3);
    press(editor->smoothButton);
    const FunctionSpec& s = spec(0, cRUDDER);
    EXPECT_EQ(s.curveType, CURVE_GYRO);
    EXPECT_EQ(s.curveY[1], 20);
    EXPECT_EQ(s.curveX[1], 0);
    EXPECT_EQ(top(), editor);
}

// The arrow keys work on the selected point and are greyed without one. The end points are bound
// to x -100 and 100, so they can move up and down but not sideways.
TEST_F(FunctionCurves, EditorArrowKeysFollowTheSelectedPoint)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        allSingle(m);
        setCurve(m, cAILERON, CURVE_3_POINT, {-100, 0, 100}, {-100, 0, 100});
    });
    FormFunctionCurve* editor = openEditor(cAILERON);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(editor->buttons[k].type, BUTTON_ICON_ALT) << k;
    // Greyed keys are tapped too: their look alone does not prove that they do nothing.
    for (uint32_t key : {KEY_1, KEY_2, KEY_3, KEY_4})
        tap(key);
    EXPECT_EQ(spec(0, cAILERON).curveY[1], 0);
    EXPECT_EQ(spec(0, cAILERON).curveX[1], 0);
    EXPECT_EQ(top(), editor);

    struct Step
    {
        int point;
        SoftKeyType sideways;
    };
    for (Step s : {Step{0, BUTTON_ICON_ALT}, Step{1, BUTTON_ICON}, Step{2, BUTTON_ICON_ALT}}) {
        SCOPED_TRACE(s.point);
        // Only the first step focuses the curve; a further ENTER goes on to the next point.
        if (s.point == 0)
            selectPoint(editor, 0);
        else
            tap(KEY_ENTER);
        harness.step(6);
        EXPECT_EQ(editor->buttons[0].type, s.sideways);
        EXPECT_EQ(editor->buttons[1].type, s.sideways);
        EXPECT_EQ(editor->buttons[2].type, BUTTON_ICON);
        EXPECT_EQ(editor->buttons[3].type, BUTTON_ICON);
    }

    // "Smooth" in the shown mode only while single.
    press(editor->smoothButton);
    EXPECT_TRUE(spec(0, cAILERON).flags & FunctionSpec::FLAG_SMOOTH_CURVE);
    EXPECT_FALSE(spec(1, cAILERON).flags & FunctionSpec::FLAG_SMOOTH_CURVE);
    EXPECT_EQ(editor->smoothButton->image, &Images::ConfirmSmall);
    EXPECT_TRUE(editor->curve->smooth);
}

// Raising the middle point to 50 with the stick centred must move the servo to half of its travel,
// 4000 * 50 / 100 = 2000.
TEST_F(FunctionCurves, RaisedMiddlePointDrivesTheServo)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        allSingle(m);
        setCurve(m, cAILERON, CURVE_3_POINT, {-100, 0, 100}, {-100, 0, 100});
    });
    stick(0, 0);
    FormFunctionCurve* editor = openEditor(cAILERON);
    selectPoint(editor, 1);
    tap(KEY_UP, 50);
    EXPECT_EQ(spec(0, cAILERON).curveY[1], 50);
    harness.step(3);
    EXPECT_EQ(servoValue(servoOf(FUNC_AILERON)), 2000);
    // The servo follows within a few steps; the editor gets some more to update its marker.
    harness.step(6);
    // Pixels count from the top with the zero line at 50, so an output of 2000 puts the marker at
    // 50 - 25 = 25.
    EXPECT_EQ(editor->curve->markerY, 50 - 2000 / 80) << "the marker shows the curve's output";
}

// Two rows of the wizard lead to these screens: one to the list, the other straight to the editor
// for the throttle.
TEST_F(FunctionCurves, HeliWizardOpensTheListAndTheThrottleCurve)
{
    buildRunning(MODEL_HELI, 0, 0, [](Model& m) { setCurveGlobal(m, cTHROTTLE, false); });
    FormWizard* wizard = open(new FormWizard());
    ASSERT_NE(wizard, nullptr);
    // Finds the row by its kind, because its number depends on which rows the wizard shows; -1
    // means that the row is absent.
    auto rowOf = [wizard](int kind) {
        for (unsigned i = 0; i < wizard->rowKinds.count(); ++i) {
            if (wizard->rowKinds[i] == kind)
                return static_cast<int>(i);
        }
        return -1;
    };
    const struct
    {
        int kind;
        bool list;
    } rows[] = {{FormWizard::ROW_FUNCTION_CURVES, true}, {FormWizard::ROW_THROTTLE_CURVE, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        const int row = rowOf(r.kind);
        ASSERT_GE(row, 0);
        onFirmware([wizard, row] { wizard->getComponent()->setFocus(true, row); });
        tap(KEY_ENTER);
        if (r.list) {
            EXPECT_NE(dynamic_cast<FormFuncCurveDisplay*>(top()), nullptr);
        } else {
            auto* editor = dynamic_cast<FormFunctionCurve*>(top());
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->functionIndex, cTHROTTLE);
            EXPECT_TRUE(editor->curve->throttle);
        }
        // Back to the wizard, which the next pass needs on top to focus its row.
        tap(KEY_ESC);
        EXPECT_EQ(top(), wizard);
    }
}

// Uses the curve helpers on a helicopter, the model type that keeps this screen open.
class ThrottleLimit : public FunctionCurves
{
protected:
    // Builds the model with limits that belong to one mode. The extra step runs last, so it can
    // override this setup.
    void heli(const std::function<void(Model&)>& extra = nullptr)
    {
        buildRunning(MODEL_HELI, 0, 0, [&](Model& m) {
            m.globalFlags = static_cast<uint8_t>(m.globalFlags & ~Model::GLOBAL_THROTTLE_LIMIT);
            if (extra)
                extra(m);
        });
    }
};

// A rate stored as 0 stands for the default and is shown as 120 or 100. Opening the screen stores
// nothing; the first change to any box writes the shown rates along with it.
TEST_F(ThrottleLimit, ShowsDefaultsForZerosAndStoresThemWithTheFirstChange)
{
    heli();
    FormThrottleLimit* screen = openLimit();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(limiter(0)[0], 0);
    EXPECT_EQ(limiter(0)[1], 0);
    EXPECT_EQ(screen->rateNegative->selectedValue(), 100);
    EXPECT_EQ(screen->ratePositive->selectedValue(), 120);
    EXPECT_EQ(screen->delayNegative->selectedValue(), 0);
    EXPECT_EQ(screen->delayPositive->selectedValue(), 0);
    EXPECT_EQ(screen->expo->selectedValue(), 0);
    String text;
    screen->delayPositive->getValueText(text);
    EXPECT_NE(std::string(text.c_str()).find("0.0"), std::string::npos) << text.c_str();

    change(screen->expo, -20);
    EXPECT_EQ(limiter(0)[0], 120);
    EXPECT_EQ(limiter(0)[1], 100);
    // The bytes are unsigned, so -20 is stored as 236 and has to be cast back.
    EXPECT_EQ(static_cast<signed char>(limiter(0)[4]), -20);
    EXPECT_EQ(limiter(1)[0], 0) << "single: the shown mode only";

    // The boxes' ranges.
    const struct
    {
        Intbox* box;
        short low;
        short high;
    } ranges[] = {{screen->rateNegative, 1, 150}, {screen->ratePositive, 1, 150}, {screen->delayNegative, 0, 250},
                  {screen->delayPositive, 0, 250}, {screen->expo, -100, 100}};
    // Goes five past either end. For a rate, -4 becomes 1 and 155 becomes 150, so the 0 that
    // stands for the default cannot be entered.
    for (const auto& r : ranges) {
        change(r.box, static_cast<short>(r.low - 5));
        EXPECT_EQ(r.box->selectedValue(), r.low);
        change(r.box, static_cast<short>(r.high + 5));
        EXPECT_EQ(r.box->selectedValue(), r.high);
    }
    // Each box was left at its upper end. 250 fits an unsigned byte but would turn negative if
    // read as signed.
    EXPECT_EQ(limiter(0)[2], 250);
    EXPECT_EQ(limiter(0)[3], 250);
    EXPECT_EQ(limiter(0)[0], 150);
}

// The copy made when going global takes the stored bytes, so a 0 stays a 0 in every mode. The
// defaults are written only by the following edit, which then reaches all modes.
TEST_F(ThrottleLimit, GlobalReachesEveryModeAndGoingGlobalCopiesStoredValues)
{
    // Mode 2 gets one stored rate and one left at 0, to tell stored values from shown ones.
    heli([](Model& m) { m.flightModes[2].throttleLimiter()[1] = 90; });
    setActiveMode(2);
    FormThrottleLimit* screen = openLimit();
    EXPECT_EQ(screen->scopeIcon->image, &Images::Single);
    press(screen->scopeIcon);
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_5);
    EXPECT_EQ(screen->scopeIcon->image, &Images::Global);
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(limiter(mode)[0], 0) << "the stored value, not the shown 120";
        EXPECT_EQ(limiter(mode)[1], 90) << mode;
    }

    change(screen->delayNegative, 42);
    for (int mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(limiter(mode)[3], 42) << mode;
        EXPECT_EQ(limiter(mode)[0], 120) << mode;
    }
}

TEST_F(ThrottleLimit, AnAeroplaneClosesTheScreenAtOnce)
{
    buildRunning(MODEL_AERO, 1, 0);
    // Counts forms instead of asking the form, which may be gone once it has closed itself.
    const int before = formsOpen();
    harness.open(new FormThrottleLimit());
    harness.step(2);
    EXPECT_EQ(formsOpen(), before);
}

// Checks the drawing positions as plain numbers, without a screen.
TEST_F(ThrottleLimit, GraphGeometry)
{
    const struct
    {
        int output;
        // Outputs from -4000 to 4000 are spread over 70 pixels, so 0 lies at half height, 35.
        int height;
    } bars[] = {{-4000, 0}, {0, 35}, {4000, 70}};
    for (const auto& b : bars) {
        const ThrottleLimitGraph g = ThrottleLimitGraph::compute(320, 120, 100, b.output, 0);
        EXPECT_EQ(g.barHeight, b.height) << b.output;
        EXPECT_EQ(g.barY + g.barHeight, 120) << "the bar stands on the scale's bottom";
    }
    const ThrottleLimitGraph g = ThrottleLimitGraph::compute(320, 50, 25, 0, 4000);
    EXPECT_EQ(g.separatorX, 245);
    EXPECT_EQ(g.scaleX, 275);
    // The scale's middle is y 85 and 100 percent takes 70 pixels. A positive limit of 50 lies 35
    // above it; a negative one of 25 gives 17.5, cut to 17, below it.
    EXPECT_EQ(g.upperMarkY, 85 - 35);
    EXPECT_EQ(g.lowerMarkY, 85 + 17);
    EXPECT_EQ(g.arrowX, 300);
    EXPECT_EQ(g.arrowY, 81 - 35);
}

// Enters a limit with the keys alone and follows it to the servo, with both the limiter's slider
// and the throttle at full travel.
TEST_F(ThrottleLimit, PositiveLimitByKeysHoldsTheThrottleServo)
{
    heli([](Model& m) {
        for (int mode = 0; mode < m.flightModeCount; ++mode)
            m.flightModes[mode].brakeSwitch.loadSwitch(cLIMITER_SLOT + 1, -1, false, true, false, false, 0, false);
    });
    stick(cLIMITER_SLOT, 4000);
    stick(cTHROTTLE, 4000);
    FormThrottleLimit* screen = openLimit();
    onFirmware([screen] { screen->getComponent()->setFocus(true, 3); });
    // ENTER goes into the row at its negative box, and KEY_UP moves on to the positive one.
    tap(KEY_ENTER);
    tap(KEY_UP);
    ASSERT_TRUE(screen->ratePositive->isFocused());
    tap(KEY_ENTER);
    // Counts down from the shown default of 120, so 60 taps give 60 even though the stored byte
    // was 0.
    tap(KEY_DOWN, 60);
    tap(KEY_ENTER);
    EXPECT_EQ(limiter(0)[0], 60);
    harness.step(4);
    // The expected value comes from the same formula the model uses, with the default of 100 for
    // the negative rate.
    EXPECT_EQ(servoValue(servoOf(FUNC_THROTTLE)), throttleLimitFromLevel(4000, 60, 100));
    EXPECT_EQ(screen->throttleOutput, config.model.functions[cTHROTTLE].output);
}

// Makes changes in mode 1 through all three screens, then saves, loads and compares each mode. The
// uneven curve points would show an exchanged or cut value.
TEST_F(FunctionCurves, EditsSurviveSaveAndLoad)
{
    buildRunning(MODEL_HELI, 0, 0, [](Model& m) {
        allSingle(m);
        m.globalFlags = static_cast<uint8_t>(m.globalFlags & ~Model::GLOBAL_THROTTLE_LIMIT);
        setCurve(m, cAILERON, CURVE_5_POINT, {-100, -40, 0, 60, 100}, {-90, -30, 5, 45, 110});
    });
    setActiveMode(1);
    FormFuncCurveDisplay* list = openList(cAILERON);
    change(list->delayPositive[cAILERON], 31);
    change(list->delayNegative[cAILERON], 17);
    // The flight mode delay starts switched on, so this press turns it off; the last checks expect
    // it cleared.
    press(list->fmDelays[cAILERON]);
    tap(KEY_ESC);
    FormFunctionCurve* editor = openEditor(cAILERON);
    press(editor->smoothButton);
    tap(KEY_5);
    FormThrottleLimit* limit = openLimit();
    change(limit->ratePositive, 77);
    change(limit->delayNegative, 12);
    change(limit->expo, -33);
    // Makes one function global among single ones, so a scope flag lost or spread while saving
    // would show.
    onFirmware([] { setCurveGlobal(config.model, cRUDDER, true); });

    std::unique_ptr<Model> loaded = saveAndLoad();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->functions[cAILERON].flags & ModelFunction::FLAG_GLOBAL_CURVE, 0);
    EXPECT_NE(loaded->functions[cRUDDER].flags & ModelFunction::FLAG_GLOBAL_CURVE, 0);
    EXPECT_EQ(loaded->globalFlags & Model::GLOBAL_THROTTLE_LIMIT, 0);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        const FunctionSpec& a = loaded->flightModes[mode].specs[cAILERON];
        const FunctionSpec& b = spec(mode, cAILERON);
        EXPECT_EQ(a.curveType, b.curveType);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(a.curveX[k], b.curveX[k]);
            EXPECT_EQ(a.curveY[k], b.curveY[k]);
        }
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.delayPositive, b.delayPositive);
        EXPECT_EQ(a.delayNegative, b.delayNegative);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(loaded->flightModes[mode].throttleLimiter()[k], limiter(mode)[k]) << k;
    }
    // Compared with fixed numbers as well: the loop above would also pass if an edit had never
    // reached the model.
    EXPECT_EQ(loaded->flightModes[1].specs[cAILERON].delayPositive, 31);
    EXPECT_TRUE(loaded->flightModes[1].specs[cAILERON].flags & FunctionSpec::FLAG_SMOOTH_CURVE);
    EXPECT_FALSE(loaded->flightModes[1].specs[cAILERON].flags & FunctionSpec::FLAG_FM_DELAY);
    EXPECT_EQ(loaded->flightModes[1].throttleLimiter()[0], 77);
    EXPECT_EQ(static_cast<signed char>(loaded->flightModes[1].throttleLimiter()[4]), -33);
}

} // namespace
