/*
 * Drives the dual-rate and expo editor and its list with key taps, stick moves and direct widget
 * callbacks, then compares the boxes on screen with the values stored in config.model. A test
 * builds a model, opens a screen, acts on it and lets the harness step, so that the screen can
 * notice a changed stick, slider or flight mode before the checks. The "Sym." setting is shared
 * between screens, so the fixture switches it back on after a test. Rates are also followed to the
 * servo output and through saving and loading.
 */
#include "graphics/Images.h"
#include "screens/tuning/FormDrExpo.h"
#include "screens/tuning/FormDrExpoEdit.h"
#include "screens/tuning/FormFlightTrim.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"

#include <cmath>

namespace {

// Positions in the model's function list, not function codes. The tests move the aileron with
// stick 0.
constexpr int cAILERON = 0;
constexpr int cTHROTTLE = 3;
// Zero-based slot as stick() takes it. A SwitchItem stores the number plus one, here 6.
constexpr int cDR_SLOT = 5;

// Helpers around one function's rates. Checks read config.model directly, while changes to flags
// and widgets run inside onFirmware.
class DrExpo : public TuningFixture
{
protected:
    // "Sym." outlives the screen that changed it. A test that leaves it off would change how edits
    // behave in the next one, where the negative box may be expected to follow the positive.
    void TearDown() override { setSymmetric(true); }

    // Gives a reference into the live model, so a check made after an edit sees the new value
    // without any reload.
    FunctionSpec& spec(int mode, int function = cAILERON)
    {
        return config.model.flightModes[mode].specs[static_cast<unsigned>(function)];
    }
    ModelFunction& function(int index = cAILERON) { return config.model.functions[static_cast<unsigned>(index)]; }
    // Changes the flag alone: no question is asked and no values are copied between modes, unlike
    // a press on the scope icon.
    void setGlobal(bool on, int index = cAILERON)
    {
        onFirmware([this, on, index] {
            ModelFunction& f = function(index);
            // The bit operations promote to int, hence the cast back to the width of the flags.
            f.flags = static_cast<unsigned char>(on ? f.flags | ModelFunction::FLAG_GLOBAL_DR
                                                    : f.flags & ~ModelFunction::FLAG_GLOBAL_DR);
        });
    }
    // Opens the editor with the focus on the given row. The soft keys depend on that row, so
    // checkButtons() runs right after the focus moves and the first tap already meets the right
    // key types.
    FormDrExpoEdit* openEditor(int index = cAILERON, int line = FormDrExpoEdit::LINE_RATE)
    {
        FormDrExpoEdit* editor = open(new FormDrExpoEdit(&config.model, index));
        onFirmware([editor, line] {
            editor->getComponent()->setFocus(true, line);
            editor->checkButtons();
        });
        return editor;
    }
    // The scope icon pressed as ENTER on it would.
    void pressScope(FormDrExpoEdit* editor)
    {
        // The callback is handed the icon in its pressed state, so selected is set before the
        // call.
        onFirmware([editor] {
            editor->scopeIcon->selected = true;
            editor->scopeIcon->callback(editor->scopeIcon->context, editor->scopeIcon);
        });
    }
    // Edits the focused box of the focused row by n steps (negative: down) and commits.
    void editBy(int n)
    {
        // The first ENTER opens the box and the second commits it. editBy(-25) sends 25 KEY_DOWN
        // taps in between and takes a rate of 100 to 75.
        tap(KEY_ENTER);
        tap(n > 0 ? KEY_UP : KEY_DOWN, n > 0 ? n : -n);
        tap(KEY_ENTER);
    }
    // A proportional dual-rate switch on slider slot cDR_SLOT.
    static SwitchItem drSlider()
    {
        SwitchItem item(true, false);
        // Slot 5 is stored as id 6, the value the scope test expects in the modes copied to.
        item.loadSwitch(static_cast<short>(cDR_SLOT + 1), -1, false, true, true, false, 0, false);
        return item;
    }
    // Gives each of the three positions its own values, so a mixed-up position, side or mode
    // shows. Base 70 yields the rates 70/60, 71/59, 72/58 and the expos 7/-7, 8/-8, 9/-9, positive
    // side first.
    static void distinctRates(FunctionSpec& s, int base)
    {
        for (int p = 0; p < 3; ++p) {
            s.dualRate[p] = {static_cast<signed char>(base + p), static_cast<signed char>(base - 10 - p)};
            s.expo[p] = {static_cast<signed char>(base / 10 + p), static_cast<signed char>(-base / 10 - p)};
        }
    }
};

// Going global copies the shown mode's values over the others and therefore asks first; going
// single only clears the flag. The shown mode is 2, so a copy taken from mode 0 by mistake would
// be noticed.
TEST_F(DrExpo, ScopeIconAsksCopiesAndGoesSingleSilently)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        // The functions of a built model start out global, so the flag is cleared to begin with a
        // single function.
        m.functions[0].flags &= static_cast<unsigned char>(~ModelFunction::FLAG_GLOBAL_DR);
        for (int mode = 0; mode < 3; ++mode)
            distinctRates(m.flightModes[mode].specs[0], 60 + 10 * mode);
        // The switch and the cleared symmetric flag exist in mode 2 alone; finding them in modes 0
        // and 1 later proves that more than the numbers was copied.
        m.flightModes[2].specs[0].dualRateSwitch = drSlider();
        m.flightModes[2].specs[0].flags &= static_cast<unsigned char>(~FunctionSpec::FLAG_SYMMETRIC);
    });
    setActiveMode(2);
    FormDrExpoEdit* editor = openEditor();
    EXPECT_EQ(editor->scopeIcon->image, &Images::Single);

    pressScope(editor);
    // Asserted rather than expected, because the next key is meant for the question and would
    // otherwise act on the editor. KEY_1 answers no, KEY_5 yes.
    ASSERT_NE(dynamic_cast<FormYesNo*>(top()), nullptr);
    tap(KEY_1);
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(editor->scopeIcon->image, &Images::Single);
    EXPECT_FALSE(function().flags & ModelFunction::FLAG_GLOBAL_DR);
    // Mode 0 has base 60, so its middle position still holds 61 and not the 81 of mode 2.
    EXPECT_EQ(spec(0).dualRate[1].positive, 61) << "No changes nothing";

    pressScope(editor);
    tap(KEY_5);
    EXPECT_EQ(editor->scopeIcon->image, &Images::Global);
    EXPECT_TRUE(function().flags & ModelFunction::FLAG_GLOBAL_DR);
    // Mode 2 is the source of the copy, so modes 0 and 1 are compared with it.
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(spec(mode).dualRate[p].positive, spec(2).dualRate[p].positive);
            EXPECT_EQ(spec(mode).dualRate[p].negative, spec(2).dualRate[p].negative);
            EXPECT_EQ(spec(mode).expo[p].positive, spec(2).expo[p].positive);
            EXPECT_EQ(spec(mode).expo[p].negative, spec(2).expo[p].negative);
        }
        EXPECT_EQ(spec(mode).dualRateSwitch.id, cDR_SLOT + 1);
        EXPECT_FALSE(spec(mode).flags & FunctionSpec::FLAG_SYMMETRIC);
    }

    // Back to single: no question, no value change; a later edit reaches the shown mode only.
    pressScope(editor);
    EXPECT_EQ(top(), editor);
    EXPECT_EQ(editor->scopeIcon->image, &Images::Single);
    EXPECT_FALSE(function().flags & ModelFunction::FLAG_GLOBAL_DR);
    // After the copy this is 81 in all three modes. The centred slider selects the middle
    // position, so the edit must give 84 in mode 2 and leave 81 in the others.
    const signed char before = spec(0).dualRate[1].positive;
    editBy(3);
    EXPECT_EQ(spec(2).dualRate[editor->position].positive, before + 3);
    EXPECT_EQ(spec(0).dualRate[1].positive, before);
    EXPECT_EQ(spec(1).dualRate[1].positive, before);
}

// Three separate situations: a model with a single flight mode, a reload caused by a mode change,
// and the "Sym." key seen from a second screen.
TEST_F(DrExpo, ScopeEdgeCases)
{
    // One flight mode: the flag is set and nothing is copied (nowhere to copy to).
    buildModel([](Model& m) {
        addFunction(m, FUNC_AILERON, "Aileron");
        m.functions[0].flags &= static_cast<unsigned char>(~ModelFunction::FLAG_GLOBAL_DR);
        m.flightModes[0].specs[0].dualRate[0].positive = 90;
    });
    FormDrExpoEdit* editor = openEditor();
    pressScope(editor);
    tap(KEY_5);
    EXPECT_TRUE(function().flags & ModelFunction::FLAG_GLOBAL_DR);
    EXPECT_EQ(spec(0).dualRate[0].positive, 90);
    tap(KEY_ESC);

    // A reload after a mode change writes nothing (the mode change itself is the model's).
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) { m.flightModes[1].specs[0].dualRate[0] = {40, 30}; });
    editor = openEditor();
    setActiveMode(1);
    // Lets the editor run its own ticks in the new mode before one tick is staged by hand below.
    harness.step(6);
    // The running model's trim step marks the model each step, so the tick is run alone.
    int modified = -1;
    short shownBefore = 0;
    onFirmware([editor, &modified, &shownBefore] {
        // Puts the editor back on mode 0, whose rates are the default 100, while mode 1 is active.
        // The tick then has to notice the difference and load 40 and 30.
        editor->flightModeIndex = 0;
        editor->setValues();
        shownBefore = editor->drPositive->selectedValue();
        // Cleared directly before the tick and read directly after it within one block, so no
        // other step of the model can set it in between.
        config.model.modified = 0;
        editor->timerCallback();
        modified = config.model.modified;
    });
    EXPECT_EQ(shownBefore, 100);
    EXPECT_EQ(editor->drPositive->selectedValue(), 40);
    EXPECT_EQ(editor->drNegative->selectedValue(), 30);
    EXPECT_EQ(modified, 0);

    // "Sym." off here is off in another screen with the key.
    setSymmetric(true);
    // The key shows the setting as its type: active while "Sym." is on, plain text while it is
    // off.
    EXPECT_EQ(editor->buttons[0].type, BUTTON_TEXT_ACTIVE);
    tap(KEY_1);
    EXPECT_EQ(editor->buttons[0].type, BUTTON_TEXT);
    tap(KEY_ESC);
    FormFlightTrim* trims = open(new FormFlightTrim());
    EXPECT_EQ(trims->buttons[0].type, BUTTON_TEXT);
}

// With "Sym." on, an edit moves both sides by the same amount instead of making them equal, and
// each side is limited on its own.
TEST_F(DrExpo, EditorEdgeCases)
{
    struct Case
    {
        const char* name;
        // Negative comes first here, while the stored pair is positive first; the model setup
        // below swaps them accordingly.
        signed char negative, positive;
        int steps;
        signed char expectNegative, expectPositive;
    };
    // "Sym." on: the positive box is edited and the negative one follows, clamped to 125.
    const Case cases[] = {
        {"100 to 110 moves the negative by 10", 100, 100, 10, 110, 110},
        {"120 stops at 125", 120, 100, 10, 125, 110},
        {"down moves both", 80, 90, -20, 60, 70},
    };
    // In the second case the positive side goes from 100 to 110, and the negative would go from
    // 120 to 130 but stops at 125. In the third, 90 and 80 both lose 20 and keep their distance of
    // 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buildRunning(MODEL_AERO, 1, 0, [&c](Model& m) { m.flightModes[0].specs[0].dualRate[0] = {c.positive, c.negative}; });
        setSymmetric(true);
        FormDrExpoEdit* editor = openEditor();
        EXPECT_FALSE(editor->drNegative->isFocusable()) << "no focus on a negative box";
        EXPECT_FALSE(editor->expoNegative->isFocusable());
        editBy(c.steps);
        EXPECT_EQ(spec(0).dualRate[0].negative, c.expectNegative);
        EXPECT_EQ(spec(0).dualRate[0].positive, c.expectPositive);
        // The box has to show the followed value as well, since the user never edits it directly
        // in this state.
        EXPECT_EQ(editor->drNegative->selectedValue(), c.expectNegative);
        tap(KEY_ESC);
    }
}

// "Clr" resets both sides of the focused row to 100 at the position the slider selects.
// Neighbouring positions and the expo row must keep their values.
TEST_F(DrExpo, ClearActsOnTheShownPositionOnly)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        distinctRates(m.flightModes[0].specs[0], 70);
        m.flightModes[0].specs[0].dualRateSwitch = drSlider();
        m.functions[0].flags &= static_cast<unsigned char>(~ModelFunction::FLAG_GLOBAL_DR);
    });
    // Full travel selects the third position, index 2. It is set before opening, and the steps
    // below let the editor pick it up.
    stick(cDR_SLOT, 4000);
    FormDrExpoEdit* editor = openEditor(cAILERON, FormDrExpoEdit::LINE_TITLE);
    harness.step(6);
    ASSERT_EQ(editor->position, 2);
    EXPECT_EQ(editor->buttons[2].type, BUTTON_TEXT_ALT) << "no \"Clr\" outside the value rows";
    // With the title row focused the key is greyed and must do nothing: position 2 still holds 70
    // + 2 = 72.
    tap(KEY_3);
    EXPECT_EQ(spec(0).dualRate[2].positive, 72);

    onFirmware([editor] {
        editor->getComponent()->setFocus(true, FormDrExpoEdit::LINE_RATE);
        editor->checkButtons();
    });
    EXPECT_EQ(editor->buttons[2].type, BUTTON_TEXT);
    tap(KEY_3);
    EXPECT_EQ(spec(0).dualRate[2].positive, 100);
    EXPECT_EQ(spec(0).dualRate[2].negative, 100);
    // Neighbours keep the values of distinctRates: 70 + 1 = 71 for the middle and 70 - 10 = 60 for
    // the first negative side.
    EXPECT_EQ(spec(0).dualRate[1].positive, 71);
    EXPECT_EQ(spec(0).dualRate[0].negative, 60);
    EXPECT_EQ(spec(0).expo[2].positive, 9) << "the expo row stays";
    EXPECT_EQ(spec(1).dualRate[2].positive, 100) << "a single function leaves the other modes";
    EXPECT_EQ(editor->drPositive->selectedValue(), 100);

    // The loaded model is a separate object, so these values come from the saved data and not from
    // the edited model.
    auto loaded = saveAndLoad();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->flightModes[0].specs[0].dualRate[2].positive, 100);
    EXPECT_EQ(loaded->flightModes[0].specs[0].dualRate[1].positive, 71);
}

// "Apply" freezes the rates and expos in effect at that moment: the blend is written to all three
// positions and the switch is removed. The function stays global, so modes 1 and 2 receive the
// values too, although only mode 0 was set up.
TEST_F(DrExpo, ApplyWritesTheBlendedValuesAndRemovesTheSwitch)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        FunctionSpec& s = m.flightModes[0].specs[0];
        s.dualRate[0] = {60, 40};
        s.dualRate[1] = {80, 50};
        s.dualRate[2] = {120, 70};
        s.expo[1] = {10, -10};
        s.expo[2] = {30, -31};
        s.dualRateSwitch = drSlider();
    });
    // Half travel puts the slider between the middle and the last position, where a proportional
    // switch has to blend.
    stick(cDR_SLOT, 2000);
    FormDrExpoEdit* editor = openEditor();
    EXPECT_EQ(editor->buttons[3].type, BUTTON_TEXT_ALT) << "\"Apply\" needs \"Prop.\"";
    // The key is greyed while "Prop." is off, so the switch must survive this tap.
    tap(KEY_4);
    EXPECT_TRUE(spec(0).dualRateSwitch.isAssigned());

    onFirmware([editor] {
        editor->propButton->selected = true;
        editor->propButton->callback(editor->propButton->context, editor->propButton);
    });
    EXPECT_TRUE(spec(0).flags & FunctionSpec::FLAG_SMOOTH_DR);
    EXPECT_TRUE(spec(1).flags & FunctionSpec::FLAG_SMOOTH_DR) << "global: every mode";
    EXPECT_EQ(editor->buttons[3].type, BUTTON_TEXT);
    // Between positions 2 and 3: each value a share x of the way from the one to the other.
    float x = 0;
    // Read before "Apply", because the switch is gone afterwards.
    onFirmware([this, &x] { x = spec(0).dualRateSwitch.getValue() / 4000.0f; });
    // Near either end the blend would round to the value of a plain position and the test could
    // not tell the two apart.
    ASSERT_GT(x, 0.2f);
    ASSERT_LT(x, 0.8f);
    // With x = 0.5 the rate from 80 to 120 becomes 100. The expo from -10 to -31 becomes -20.5,
    // which lround takes away from zero to -21.
    auto blend = [x](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * x)); };
    tap(KEY_4);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(spec(mode).dualRateSwitch.isAssigned());
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(spec(mode).dualRate[p].positive, blend(80, 120));
            EXPECT_EQ(spec(mode).dualRate[p].negative, blend(50, 70));
            EXPECT_EQ(spec(mode).expo[p].positive, blend(10, 30));
            EXPECT_EQ(spec(mode).expo[p].negative, blend(-10, -31));
        }
    }
    harness.step(6);
    // Without a switch the editor falls back to the first position, and "Apply" has nothing left
    // to act on.
    EXPECT_EQ(editor->position, 0);
    EXPECT_EQ(editor->drPositive->selectedValue(), blend(80, 120));
    EXPECT_EQ(editor->buttons[3].type, BUTTON_TEXT_ALT);
}

// Inside a row the focus jumps to the side the stick is pushed to. A throttle that works in one
// direction has no second side, so its negative expo box disappears.
TEST_F(DrExpo, FocusFollowsTheStickAndOneWayThrottleHasOneExpo)
{
    buildRunning(MODEL_AERO, 1, 0);
    // With "Sym." on the negative boxes cannot take the focus, and there would be nothing to
    // follow.
    setSymmetric(false);
    FormDrExpoEdit* editor = openEditor();
    tap(KEY_ENTER);
    ASSERT_TRUE(editor->drNegative->isFocused());
    stick(0, 4000, 8);
    EXPECT_TRUE(editor->drPositive->isFocused()) << "full positive stick";
    EXPECT_FALSE(editor->drNegative->isFocused());
    stick(0, -4000, 8);
    EXPECT_TRUE(editor->drNegative->isFocused());
    // The first ESC leaves the box, the second closes the editor.
    tap(KEY_ESC);
    tap(KEY_ESC);

    // Precondition for the throttle checks: without this flag the editor could rightly show two
    // sides.
    ASSERT_TRUE(config.model.statusFlags & Model::STATUS_SINGLE_DIRECTION);
    FormDrExpoEdit* throttle = openEditor(cTHROTTLE, FormDrExpoEdit::LINE_EXPO);
    EXPECT_FALSE(throttle->twoSided);
    EXPECT_FALSE(throttle->expoNegative->isVisible());
    EXPECT_FALSE(throttle->expoNegative->isFocusable());
    tap(KEY_ENTER);
    EXPECT_TRUE(throttle->expoPositive->editing) << "the only expo box takes the edit";
    // Ends the edit but leaves the editor open, so it can still be inspected on the next line.
    tap(KEY_ESC);
    EXPECT_EQ(throttle->symmetricButton, nullptr) << "no \"Symmetric DR\" for the throttle";
}

// The graph right of the rows: its outline, the curve inside it, and the marker on the
// function's live input and output, following the stick.
TEST_F(DrExpo, GraphShowsTheCurveAndFollowsTheStick)
{
    buildRunning(MODEL_AERO, 1, 0);
    FormDrExpoEdit* editor = openEditor();
    // (215, 10) of the content area, below the 32 px title; 101 x 140.
    constexpr int gx = 215;
    // The top 32 pixels belong to the title, which a captured frame includes.
    constexpr int gy = 32 + 10;
    auto ink = [](const QImage& f, int x, int y) { return qGray(f.pixel(x, y)) < 160; };
    // Maps the live values to pixels at 80 units each: 4000 / 80 = 50 reaches from the centre to
    // the side. An input of 2400 lies 30 pixels right of the centre, at x 295, and a positive
    // output moves the marker up because y grows downwards.
    auto markerAt = [&](const QImage& f) {
        const int mx = gx + 50 + editor->input / 80;
        const int my = gy + 70 - editor->output / 80;
        // The ends of the marker's cross, outside its circle.
        return ink(f, mx - 8, my) && ink(f, mx + 8, my) && ink(f, mx, my - 8) && ink(f, mx, my + 8);
    };
    harness.step(10);
    QImage f = harness.frame();
    int outline = 0;
    // Both side lines must be dark in the same row, so the count reaches 140 only if neither has a
    // gap.
    for (int y = gy; y < gy + 140; ++y)
        outline += ink(f, gx, y) && ink(f, gx + 100, y);
    EXPECT_EQ(outline, 140) << "both sides of the graph's outline";
    int inside = 0;
    // Leaves out the outline itself, which would otherwise add to the count.
    for (int y = gy + 1; y < gy + 139; ++y)
        for (int x = gx + 1; x < gx + 100; ++x)
            inside += ink(f, x, y);
    EXPECT_GT(inside, 300) << "axes, guides, curve and texts";

    stick(0, 2400, 8);
    harness.step(10);
    // Requires the marker to be well away from the centre, where the axes could darken the same
    // four pixels.
    ASSERT_GT(editor->input, 2000);
    f = harness.frame();
    EXPECT_TRUE(markerAt(f)) << "marker at input " << editor->input << ", output " << editor->output;
    tap(KEY_ESC);
}

// The list shows the values in effect, so it must reload when a slider selects another position or
// another flight mode becomes active, without being reopened.
TEST_F(DrExpo, ListFollowsSwitchesAndModes)
{
    buildRunning(MODEL_AERO, 1, 0, [](Model& m) {
        m.functions[0].flags &= static_cast<unsigned char>(~ModelFunction::FLAG_GLOBAL_DR);
        distinctRates(m.flightModes[0].specs[0], 70);
        distinctRates(m.flightModes[1].specs[0], 90);
        // Only mode 0 gets the switch; mode 1 has to show its first position wherever the slider
        // stands.
        m.flightModes[0].specs[0].dualRateSwitch = drSlider();
    });
    FormDrExpo* list = open(new FormDrExpo());
    ASSERT_EQ(list->drPositive.count(), 4u);
    EXPECT_EQ(list->drPositive[0]->selectedValue(), 71) << "slider centred: the middle position";
    EXPECT_EQ(list->scopeIcons[0]->image, &Images::Single);
    EXPECT_EQ(list->scopeIcons[1]->image, &Images::Global);
    stick(cDR_SLOT, 4000, 5);
    // Full slider travel selects index 2 of base 70: 72 and 58 for the rates, 9 and -9 for the
    // expos.
    EXPECT_EQ(list->drPositive[0]->selectedValue(), 72);
    EXPECT_EQ(list->drNegative[0]->selectedValue(), 58);
    EXPECT_EQ(list->expoPositive[0]->selectedValue(), 9);
    EXPECT_EQ(list->expoNegative[0]->selectedValue(), -9);
    setActiveMode(1);
    harness.step(5);
    EXPECT_EQ(list->drPositive[0]->selectedValue(), 90) << "mode 2 has no switch: position 1";
    EXPECT_TRUE(list->expoNegative[0]->isVisible());
    EXPECT_FALSE(list->expoNegative[cTHROTTLE]->isVisible()) << "a one-way throttle has one expo";

    // Row 0 is the aileron, which is why the editor opened by ENTER must report function index 0.
    onFirmware([list] { list->getComponent()->setFocus(true, 0); });
    harness.step(6);
    EXPECT_EQ(list->buttons[3].type, BUTTON_TEXT);
    tap(KEY_ENTER);
    auto* editor = dynamic_cast<FormDrExpoEdit*>(top());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->functionIndex, 0);
    tap(KEY_ESC);
    EXPECT_EQ(top(), list);
    tap(KEY_ESC);

    // A model without functions gives an empty list. ENTER and KEY_4 then have no row to open and
    // must leave the list on top.
    buildModel([](Model&) {});
    list = open(new FormDrExpo());
    harness.step(6);
    EXPECT_EQ(list->drPositive.count(), 0u);
    EXPECT_EQ(list->buttons[3].type, BUTTON_TEXT_ALT);
    tap(KEY_ENTER);
    tap(KEY_4);
    EXPECT_EQ(top(), list);
}

// Follows an edit from the box to the servo and into the saved file, once for a global and once
// for a single function.
TEST_F(DrExpo, RatesReachTheOutputsAndSurviveSaveAndLoad)
{
    for (bool global : {true, false}) {
        SCOPED_TRACE(global);
        buildRunning(MODEL_AERO, 1, 0);
        setGlobal(global);
        // With "Sym." on both sides change together, so the edit needs no separate step for the
        // negative side.
        setSymmetric(true);
        const int servo = servoOf(FUNC_AILERON);
        ASSERT_GE(servo, 0);
        FormDrExpoEdit* editor = openEditor();
        editBy(-25);
        EXPECT_EQ(spec(0).dualRate[0].positive, 75);
        // Moves from the rate row to the expo row, where the same kind of edit raises the expo
        // from 0 to 30.
        tap(KEY_UP);
        editBy(30);
        EXPECT_EQ(spec(0).expo[0].positive, 30);
        onFirmware([editor] {
            editor->symmetricButton->selected = true;
            editor->symmetricButton->callback(editor->symmetricButton->context, editor->symmetricButton);
        });
        tap(KEY_ESC);
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(mode);
            setActiveMode(mode);
            stick(0, 4000, 10);
            // Full stick gives 4000 * 75 / 100 = 3000 where the edit applies. The expo of 30 bends
            // the curve between centre and end but leaves the end point alone. A single function
            // keeps 4000 in modes 1 and 2.
            EXPECT_EQ(servoValue(servo), mode == 0 || global ? 3000 : 4000);
            // Centres the stick again, so the next mode starts from rest instead of from the
            // previous full deflection.
            stick(0, 0, 10);
        }

        auto loaded = saveAndLoad();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ((loaded->functions[0].flags & ModelFunction::FLAG_GLOBAL_DR) != 0, global);
        for (int mode = 0; mode < 3; ++mode) {
            const FunctionSpec& a = spec(mode);
            const FunctionSpec& b = loaded->flightModes[mode].specs[0];
            for (int p = 0; p < 3; ++p) {
                EXPECT_EQ(b.dualRate[p].positive, a.dualRate[p].positive);
                EXPECT_EQ(b.dualRate[p].negative, a.dualRate[p].negative);
                EXPECT_EQ(b.expo[p].positive, a.expo[p].positive);
                EXPECT_EQ(b.expo[p].negative, a.expo[p].negative);
            }
            EXPECT_EQ(b.dualRateSwitch.id, a.dualRateSwitch.id);
            // Compares just the two flags that belong to these screens and masks out the other
            // bits.
            EXPECT_EQ(b.flags & (FunctionSpec::FLAG_SMOOTH_DR | FunctionSpec::FLAG_SYMMETRIC),
                      a.flags & (FunctionSpec::FLAG_SMOOTH_DR | FunctionSpec::FLAG_SYMMETRIC));
        }
        // The "Symmetric DR" press cleared this flag in mode 0; comparing both models alone would
        // not show that it was cleared at all.
        EXPECT_FALSE(loaded->flightModes[0].specs[0].flags & FunctionSpec::FLAG_SYMMETRIC);
    }
}

} // namespace
