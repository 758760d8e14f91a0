/*
 * Checks the swash mix screen of a helicopter model: where the deflection dot is drawn, which
 * models and keys the screen accepts, and which values its rows store. The dot is tested twice,
 * first as plain arithmetic through dotPosition and then by comparing whole drawn frames. Passing
 * nullptr to the form makes it work on the active model; passing a model flagged NEW_MODEL gives
 * the wizard's keys and results.
 */
#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "screens/setup/FormSwashMix.h"
#include "tests/screens/setup/SetupFixture.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

namespace {

class SwashMix : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        // "Nick" is a label the form would not show by itself, so a later test can tell the
        // function's own label from the fixed word "Pitch" in the collective row.
        makeModel(MODEL_HELI, {{FUNC_HELI_ROLL, "Roll"}, {FUNC_HELI_PITCH, "Nick"}});
    }
};

TEST_F(SwashMix, DotShowsTheDeflectionClippedToTheRing)
{
    // The centre is (250, 70), and an output of 4000 moves the dot 50 pixels, with a positive
    // elevator going up. On the ring at 45 degrees, 50 * 0.707 gives 35, hence (285, 35). A ring
    // value of 50 limits the radius to 25. In the last case 12.5 is cut to 12, hence y = 58.
    const struct
    {
        bool ring;
        int value;
        int r;
        int e;
        int x;
        int y;
    } cases[] = {
        {true, 100, 4000, 4000, 285, 35},  // 45 degrees, on the ring
        {false, 100, 4000, 4000, 300, 20}, // the square's corner
        {true, 100, 0, 0, 250, 70},
        {true, 150, 4000, 0, 300, 70},     // inside a wide ring
        {true, 50, -4000, 0, 225, 70},     // clipped to half
        {false, 100, -2000, 1000, 225, 58},
    };
    for (const auto& c : cases) {
        int x = 0;
        int y = 0;
        FormSwashMix::dotPosition(c.ring, c.value, c.r, c.e, &x, &y);
        EXPECT_EQ(x, c.x) << c.r << "," << c.e;
        EXPECT_EQ(y, c.y) << c.r << "," << c.e;
    }
}

TEST_F(SwashMix, DrawingUsesTheRollAndElevatorOutputsOnlyWhenBothExist)
{
    active().heliFlags &= static_cast<uint8_t>(~Model::HELI_SWASH_RING);
    active().getFunctionById(FUNC_HELI_ROLL, nullptr)->output = 4000;
    active().getFunctionById(FUNC_HELI_PITCH, nullptr)->output = 4000;
    harness.open(new FormSwashMix(nullptr));
    // The ring off: the dot sits at the square's corner, well inside the drawing.
    QImage withBoth = harness.frame();
    tap(KEY_ESC);

    active().deleteFunction(FUNC_HELI_PITCH);
    // Roll is set to full again so that only the missing elevator function can explain a centred
    // dot.
    active().getFunctionById(FUNC_HELI_ROLL, nullptr)->output = 4000;
    harness.open(new FormSwashMix(nullptr));
    QImage rollOnly = harness.frame();
    tap(KEY_ESC);
    active().getFunctionById(FUNC_HELI_ROLL, nullptr)->output = 0;
    harness.open(new FormSwashMix(nullptr));
    QImage centred = harness.frame();
    EXPECT_EQ(rollOnly, centred) << "without an elevator function the dot stays at the centre";
    // Guards the equality above: it would also hold if the dot were not drawn at all.
    EXPECT_NE(withBoth, centred);
}

TEST_F(SwashMix, NonHelicopterClosesAtOnce)
{
    makeModel(MODEL_AERO);
    harness.open(new FormSwashMix(nullptr));
    // One open form means that just the bottom screen is left.
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);
}

TEST_F(SwashMix, KeysReportTheDirectionOnlyInTheWizard)
{
    harness.open(new FormSwashMix(nullptr));
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 2) << "F1 does nothing outside the wizard";
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);

    Model wizardModel(config.getChannels());
    wizardModel.modelType = MODEL_HELI;
    wizardModel.newModelFlags |= Model::NEW_MODEL;
    for (uint32_t key : {KEY_1, KEY_ESC, KEY_5}) {
        harness.open(new FormSwashMix(&wizardModel));
        EXPECT_EQ(top<FormSwashMix>()->buttons[4].content, &Images::Forward);
        tap(key);
        EXPECT_EQ(formsOpen(), 1);
        // In the wizard KEY_5 returns 5 to go forward, and KEY_1 and ESC both return 1.
        EXPECT_EQ(result(), key == KEY_5 ? 5 : 1);
    }
}

TEST_F(SwashMix, EditsByKeysSurviveASave)
{
    active().heliFlags |= Model::HELI_SWASH_RING;
    active().swashRingValue = 120;
    harness.open(new FormSwashMix(nullptr));
    auto* form = top<FormSwashMix>();
    Frame* frame = form->getComponent();
    EXPECT_STREQ(child<Label>(frame, 1, 0)->text.c_str(), "Nick") << "the function's label";
    EXPECT_STREQ(child<Label>(frame, 2, 0)->text.c_str(), "Pitch");
    // The three mix values start at 50: five steps up give 55, seventy down cross zero to -20, and
    // two up give 52. The ring value goes from 120 to 110.
    editRow(0, KEY_UP, 5);
    editRow(1, KEY_DOWN, 70);
    editRow(2, KEY_UP, 2);
    editRow(5, KEY_DOWN, 10);
    EXPECT_EQ(active().swashAileron, 55);
    EXPECT_EQ(active().swashElevator, -20);
    EXPECT_EQ(active().swashCollective, 52);
    EXPECT_EQ(active().swashRingValue, 110);

    focusRow(4);
    tap(KEY_ENTER);
    EXPECT_FALSE(active().heliFlags & Model::HELI_SWASH_RING);
    EXPECT_FALSE(form->ringValueRow->isVisible());
    EXPECT_EQ(form->ringButton->image, &Images::RejectSmall);
    tap(KEY_ENTER);
    EXPECT_TRUE(form->ringValueRow->isVisible());
    EXPECT_EQ(form->ringValueBox->selectedValue(), 110) << "the value is kept";
    // A third toggle leaves the ring off, so the reload also proves that the value 110 is stored
    // while its row is hidden.
    tap(KEY_ENTER);
    tap(KEY_5);

    std::unique_ptr<Model> loaded = saveAndReload();
    EXPECT_EQ(loaded->swashAileron, 55);
    EXPECT_EQ(loaded->swashElevator, -20);
    EXPECT_EQ(loaded->swashCollective, 52);
    EXPECT_EQ(loaded->swashRingValue, 110);
    EXPECT_FALSE(loaded->heliFlags & Model::HELI_SWASH_RING);
}

} // namespace
