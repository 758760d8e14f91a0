/*
 * Drives the basic properties page with key presses and checks what reaches the model, which rows
 * show, which forms follow and what is drawn. Given nullptr the page works on the active model, so
 * a test calls makeModel first, sets fields, opens the page, presses keys and then reads the
 * model. Given a model flagged NEW_MODEL it behaves as a wizard page and closes with a direction
 * code instead. The last two tests take frames at different focus and scroll positions and compare
 * them pixel row by pixel row, using the helpers that find a row and work out its place on screen.
 */
#include "model/Model.h"
#include "screens/setup/FormBasicProperties.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "screens/setup/FormServoAssignment.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/setup/SetupFixture.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Rows of the page outside the wizard.
enum AeroRow { AERO_WING = 3, AERO_TAIL = 5, AERO_ENGINES = 7, AERO_AIRBRAKES = 8, AERO_GEAR = 9, AERO_GYRO1 = 10 };
// The values are component indices in the page's frame, as editRow and focusRow take them. Numbers
// left out belong to components these tests do not edit, so adding a row to the page shifts the
// values after it.
enum HeliRow { HELI_KIND = 3, HELI_SWASH = 4, HELI_REAR = 6, HELI_ANGLE = 7, HELI_GOVERNOR = 12, HELI_GYRO2 = 13 };

class BasicProperties : public SetupFixture
{
protected:
    // Needs a prepared active model, since nullptr sends the edits there. Callers that keep the
    // returned pointer use it before they leave the page.
    FormBasicProperties* openScreen()
    {
        harness.open(new FormBasicProperties(nullptr));
        return top<FormBasicProperties>();
    }
};

TEST_F(BasicProperties, SpiritHidesTheSwashRowsAndMakesItMechanical)
{
    makeModel(MODEL_HELI);
    // Both extra gyros are switched on beforehand, so the later check for zero proves they were
    // cleared.
    active().heliFlags |= Model::HELI_GYRO2 | Model::HELI_GYRO3;
    FormBasicProperties* screen = openScreen();
    // Seeing the rows visible first gives the hidden checks below a meaning.
    EXPECT_TRUE(screen->swashRow->isVisible());
    EXPECT_TRUE(screen->rearRow->isVisible());
    editRow(HELI_KIND, KEY_UP, 1);
    EXPECT_EQ(active().heli, 1);
    // One step in the kind row moves heli from 0 to 1, and that kind sets the swash type to 2
    // without its row being touched.
    EXPECT_EQ(active().swashType, 2u);
    EXPECT_EQ(active().heliFlags & (Model::HELI_GYRO2 | Model::HELI_GYRO3), 0);
    // The members have different widget types, and a braced list in a range-for needs one common
    // type, hence the casts to the base class.
    for (FormComponent* hidden : {static_cast<FormComponent*>(screen->swashRow), static_cast<FormComponent*>(screen->gyroRows[1]),
                                  static_cast<FormComponent*>(screen->gyroRows[2]), static_cast<FormComponent*>(screen->leverRow),
                                  static_cast<FormComponent*>(screen->rearRow), static_cast<FormComponent*>(screen->angleRow)})
        EXPECT_FALSE(hidden->isVisible());
    tap(KEY_ESC);
}

TEST_F(BasicProperties, FourServosHideTheAngleAndShowTheFourthLever)
{
    makeModel(MODEL_HELI);
    FormBasicProperties* screen = openScreen();
    const std::string three = "Lever lengths (Servo 1-3):";
    const std::string four = "Lever lengths (Servo 1-4):";
    // With a std::string on one side the characters are compared; two C strings under EXPECT_EQ
    // would compare addresses.
    EXPECT_EQ(screen->leverLabel->text.c_str(), three);
    // Index 3 is the fourth lever, counted from zero.
    EXPECT_FALSE(screen->leverBoxes[3]->isVisible());

    editRow(HELI_SWASH, KEY_UP, 1);
    EXPECT_EQ(active().swashType, 1u);
    EXPECT_FALSE(screen->rearRow->isVisible());
    // The angle row itself stays visible while its box and label are hidden, so the three are
    // checked separately.
    EXPECT_TRUE(screen->angleRow->isVisible());
    EXPECT_FALSE(screen->angleBox->isVisible());
    EXPECT_FALSE(screen->angleLabel->isVisible());
    EXPECT_TRUE(screen->leverBoxes[3]->isVisible());
    EXPECT_EQ(screen->leverLabel->text.c_str(), four);

    // Stepping back from swash type 1 to 0 has to undo each change, so a page that only hides and
    // never shows again fails here.
    editRow(HELI_SWASH, KEY_DOWN, 1);
    EXPECT_EQ(active().swashType, 0u);
    EXPECT_TRUE(screen->rearRow->isVisible());
    EXPECT_TRUE(screen->angleBox->isVisible());
    EXPECT_EQ(screen->leverLabel->text.c_str(), three);
    tap(KEY_ESC);
}

TEST_F(BasicProperties, HelicopterAndCopterKeepOneMotor)
{
    makeModel(MODEL_HELI);
    // These counts do not fit a helicopter: 3 motors must become 1, and 2 gear and 1 airbrake
    // servos must become 0. They are read after an edit, so the test does not tell whether opening
    // or editing resets them.
    active().motorCount = 3;
    active().gearServos = 2;
    active().airbrakeServos = 1;
    openScreen();
    editRow(HELI_GOVERNOR, KEY_UP, 1);
    EXPECT_NE(active().heliFlags & Model::HELI_GOVERNOR, 0);
    EXPECT_EQ(active().motorCount, 1);
    EXPECT_EQ(active().gearServos, 0);
    EXPECT_EQ(active().airbrakeServos, 0);
    // The changed configuration makes KEY_5 go on to the assignment, where the governor function
    // is added; the two Escapes walk back out.
    tap(KEY_5);
    tap(KEY_ESC);
    tap(KEY_ESC);
    EXPECT_TRUE(active().hasFunction(FUNC_GOVERNOR));

    makeModel(MODEL_COPTER);
    active().motorCount = 4;
    openScreen();
    // Row 3 holds the gimbal setting for a copter; two steps take it from 0 to 2.
    editRow(0 + 3, KEY_UP, 2);
    EXPECT_EQ(active().gimbal, 2);
    EXPECT_EQ(active().motorCount, 1);
    tap(KEY_ESC);
    // Presses Escape until only the base form is left. The limit of four keeps a form that will
    // not close from hanging the test.
    for (int i = 0; i < 4 && formsOpen() > 1; ++i)
        tap(KEY_ESC);
    EXPECT_TRUE(active().hasFunction(FUNC_GIMBAL_YAW));
}

TEST_F(BasicProperties, NameChangeReassignsOnlyAConfigurationChangeWalksTheAssignment)
{
    makeModel(MODEL_AERO);
    active().name.assign("Glider");
    openScreen();
    focusRow(0);
    // The first Enter opens the text editor, the second types a character and KEY_5 accepts the
    // text. Only a difference from the old name is asked for, not a certain result.
    tap(KEY_ENTER);
    tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_STRNE(active().name.c_str(), "Glider");
    // Leaves the page itself. With just the name changed, the default functions are still applied,
    // but silently.
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1) << "no assignment screens";
    EXPECT_EQ(active().functions.count(), 4u) << "the defaults were applied";

    openScreen();
    // A gyro changes the configuration, so the same KEY_5 now leads through function assignment
    // and then servo assignment before the base form is reached.
    editRow(AERO_GYRO1, KEY_UP, 1);
    tap(KEY_5);
    EXPECT_STREQ(Form::getStatusMessage(), locale.get(350)->c_str());
    // Asserted rather than expected, because the next KEY_5 only makes sense on this form.
    ASSERT_NE(dynamic_cast<FormFunctionAssignment*>(top<Form>()), nullptr);
    EXPECT_TRUE(active().hasFunction(FUNC_GYRO));
    tap(KEY_5);
    ASSERT_NE(dynamic_cast<FormServoAssignment*>(top<Form>()), nullptr);
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
}

TEST_F(BasicProperties, AeroSettingsByKeysSurviveASave)
{
    makeModel(MODEL_AERO);
    openScreen();
    editRow(AERO_WING, KEY_UP, 3);
    editRow(AERO_TAIL, KEY_UP, 1);
    // The engine count starts at 1, so one step gives the 2 checked below; the other rows start at
    // 0.
    editRow(AERO_ENGINES, KEY_UP, 1);
    editRow(AERO_AIRBRAKES, KEY_UP, 2);
    editRow(AERO_GEAR, KEY_UP, 1);
    tap(KEY_ESC);
    for (int i = 0; i < 4 && formsOpen() > 1; ++i)
        tap(KEY_ESC);
    // The checks read a separate model loaded from the saved file, not the one that was edited.
    std::unique_ptr<Model> loaded = saveAndReload();
    EXPECT_EQ(loaded->wingType, 3u);
    EXPECT_EQ(loaded->tailType, 1u);
    EXPECT_EQ(loaded->motorCount, 2);
    EXPECT_EQ(loaded->airbrakeServos, 2);
    EXPECT_EQ(loaded->gearServos, 1);
    // No function was added by hand: flaps follow from the wing type, the other two from their
    // servo counts.
    for (short code : {FUNC_FLAP, FUNC_AIRBRAKE, FUNC_GEAR})
        EXPECT_TRUE(loaded->hasFunction(code)) << code;
}

TEST_F(BasicProperties, WizardPageHasNoNameRowsAndReportsItsDirection)
{
    Model wizardModel(config.getChannels());
    wizardModel.newModelFlags |= Model::NEW_MODEL;
    wizardModel.modelType = MODEL_GENERAL;
    // Each key gets a fresh form, as each one closes it. KEY_1 and Escape both report 1, KEY_5
    // reports 5.
    for (uint32_t key : {KEY_1, KEY_ESC, KEY_5}) {
        harness.open(new FormBasicProperties(&wizardModel));
        auto* screen = top<FormBasicProperties>();
        EXPECT_EQ(screen->nameBox, nullptr);
        // For a general model just two components remain once the name rows are left out.
        EXPECT_EQ(screen->getComponent()->getComponentsCount(), 2);
        tap(key);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_EQ(result(), key == KEY_5 ? 5 : 1);
    }
    EXPECT_EQ(wizardModel.functions.count(), 0u) << "the wizard assigns on its own page";
}

TEST_F(BasicProperties, DrawingsOfWingAndSwashPlate)
{
    makeModel(MODEL_AERO);
    active().wingType = 4;
    active().tailType = 2;
    openScreen();
    // The steps let the page be drawn before its frame is compared with the stored picture.
    harness.step(2);
    expectGolden(harness.frame(), "BasicPropertiesWing.png");
    tap(KEY_ESC);

    // In the wizard the name rows are left out and the drawing sits higher.
    Model heli(config.getChannels());
    // The flag on a local model is what selects the wizard layout; the active model is still the
    // aeroplane from above.
    heli.newModelFlags |= Model::NEW_MODEL;
    heli.modelType = MODEL_HELI;
    heli.outputFlags |= Model::OUTPUT_SERVO_REAR;
    heli.servoRotation = 20;
    heli.leverLengths[2] = 60;
    harness.open(new FormBasicProperties(&heli));
    harness.step(2);
    expectGolden(harness.frame(), "BasicPropertiesSwash.png");
    tap(KEY_ESC);
}

} // namespace

namespace {

// The on-screen top of a frame row: below the 32 px title and the frame's padding, less the
// shown scroll.
int rowTopOnScreen(Frame* frame, int row)
{
    // For example, padding 5, a row top of 100 and a scroll of 40 give 32 + 5 + 100 - 40 = 97. A
    // row scrolled out at the top gives a value above the list or even below zero, so callers
    // check it against the list's bounds before reading pixels.
    return 32 + frame->padding + frame->getComponentsTop(row) - frame->scrollShown;
}

// Finds a drawing's gap by its exact height and returns the first match, or -1. Two spacers of
// equal height on a page could not be told apart.
int spacerOfHeight(Frame* frame, int height)
{
    for (int i = 0; i < frame->getComponentsCount(); ++i)
        if (dynamic_cast<Spacer*>(frame->getComponent(i)) && frame->getComponent(i)->getHeight() == height)
            return i;
    return -1;
}

} // namespace

// A drawing lives in the gap its spacer leaves between two rows: as the focus moves down and
// the list scrolls, the gap shows the same pixels wherever the list has moved it, never cut
// short while it is in view and never over the rows' text.
TEST_F(BasicProperties, DrawingsScrollWithTheGapBetweenTheirRows)
{
    struct Case
    {
        const char* what;
        ModelType type;
        bool wizard;
        // Height of the spacer in pixels. It both identifies the gap and sets how many pixel rows
        // are compared, so it must follow the page's layout. The aeroplane wizard page has two
        // gaps, told apart as 53 and 58.
        int gap;
    };
    const Case cases[] = {
        {"wing and tail, model menu", MODEL_AERO, false, 58},
        {"wing, wizard", MODEL_AERO, true, 53},
        {"tail, wizard", MODEL_AERO, true, 58},
        {"swash plate, wizard", MODEL_HELI, true, 80},
        {"swash plate, model menu", MODEL_HELI, false, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model wizardModel(config.getChannels());
        wizardModel.newModelFlags |= Model::NEW_MODEL;
        wizardModel.modelType = c.type;
        makeModel(c.type);
        harness.open(new FormBasicProperties(c.wizard ? &wizardModel : nullptr));
        Frame* frame = top<FormBasicProperties>()->getComponent();
        const int gap = spacerOfHeight(frame, c.gap);
        ASSERT_GE(gap, 0);
        // The bottom bound is exclusive: with padding 5 and a frame height of 180, pixel rows 37
        // to 206 count as inside the list.
        const int listTop = 32 + frame->padding;
        const int listBottom = 32 + frame->height - frame->padding;
        auto visible = [&](int y) { return y >= listTop && y < listBottom; };
        focusRow(0);
        harness.step(30);
        // Which key moves the focus on follows the navigation setting.
        tap(KEY_DOWN);
        // If the trial press left the focus on row 0, KEY_DOWN leads the wrong way and KEY_UP is
        // used for the rest of the walk.
        const uint32_t onward = frame->getFocusIndex() > 0 ? KEY_DOWN : KEY_UP;
        std::vector<std::pair<int, QImage>> shots;
        // One press per component is enough to pass every focusable row. The steps before each
        // shot let the scrolling come to rest, so position and frame belong together.
        for (int press = 0; press < frame->getComponentsCount(); ++press) {
            harness.step(30);
            shots.emplace_back(rowTopOnScreen(frame, gap), harness.frame());
            // With VELA_SCREENSHOT_DIR set, each position is kept there for a person to look at.
            if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR"))
                harness.savePng(std::string(folder) + "/BasicProperties-" + std::to_string(&c - cases) + "-" +
                                std::to_string(press) + ".png");
            tap(onward);
        }
        // Without any scrolling the comparisons below would prove nothing.
        ASSERT_GT(frame->scrollShown, 0) << "the list did not scroll";
        // Takes the first shot with both the top and bottom pixel row of the gap inside the list
        // as the reference. The pointer stays valid because shots no longer grows.
        const std::pair<int, QImage>* whole = nullptr;
        for (const auto& shot : shots)
            if (!whole && visible(shot.first) && visible(shot.first + c.gap - 1))
                whole = &shot;
        ASSERT_NE(whole, nullptr) << "the gap was never wholly in view";
        // Counts dark pixels, grey below 128. An empty gap would match itself in every position,
        // so some ink must be there first.
        int inked = 0;
        for (int r = 0; r < c.gap; ++r)
            for (int x = 0; x < 300; ++x)
                inked += qGray(whole->second.pixel(x, whole->first + r)) < 128;
        EXPECT_GT(inked, 20) << "the drawing is in its gap";
        int moved = 0;
        for (const auto& shot : shots) {
            // A shot with the gap at the same height says nothing about moving, so it is left out.
            if (shot.first == whole->first)
                continue;
            int compared = 0;
            for (int r = 0; r < c.gap; ++r) {
                // Rows outside the list are skipped. With the list starting at 37 and a 58 px gap
                // at 10, rows 0 to 26 are skipped and 27 to 57, that is 31 rows, are compared.
                if (!visible(shot.first + r))
                    continue;
                ++compared;
                for (int x = 0; x < 300; ++x)
                    ASSERT_EQ(whole->second.pixel(x, whole->first + r), shot.second.pixel(x, shot.first + r))
                        << "gap at y " << shot.first << ", its row " << r << ", x " << x;
            }
            // Counts the shots that showed at least one row of the gap at another height.
            moved += compared > 0;
        }
        EXPECT_GT(moved, 0) << "the gap was never seen scrolled";
        tap(KEY_ESC);
        harness.step(3);
    }
}

#include "screens/setup/Picture.h"

namespace {

// Searches by type, since the row number differs between wizard and model menu. Returns -1 if
// there is no picture.
int pictureRow(Frame* frame)
{
    for (int i = 0; i < frame->getComponentsCount(); ++i)
        if (dynamic_cast<Picture*>(frame->getComponent(i)))
            return i;
    return -1;
}

} // namespace

// The copter picture is drawn in the screen's colours whichever row has the focus: its pixels
// are the same with the focus on the camera gimbal row above it, on the rows below it and on
// the last row, wherever the list has scrolled it.
TEST_F(BasicProperties, CopterPictureKeepsItsLookWhateverRowHasTheFocus)
{
    for (const bool wizard : {true, false}) {
        SCOPED_TRACE(wizard ? "wizard" : "model menu");
        Model wizardModel(config.getChannels());
        wizardModel.newModelFlags |= Model::NEW_MODEL;
        wizardModel.modelType = MODEL_COPTER;
        makeModel(MODEL_COPTER);
        harness.open(new FormBasicProperties(wizard ? &wizardModel : nullptr));
        Frame* frame = top<FormBasicProperties>()->getComponent();
        const int picture = pictureRow(frame);
        ASSERT_GE(picture, 0);
        const int height = frame->getComponent(picture)->getHeight();
        const int width = frame->getComponent(picture)->getWidth();
        const int listTop = 32 + frame->padding;
        const int listBottom = 32 + frame->height - frame->padding;
        auto visible = [&](int y) { return y >= listTop && y < listBottom; };

        // One frame together with the row that had the focus and the picture's top on screen at
        // that moment.
        struct Shot
        {
            int row;
            int top;
            QImage image;
        };
        std::vector<Shot> shots;
        // Sets the focus on each focusable row directly, so no navigation key has to be worked
        // out. The assert makes sure the shot is filed under the row that really has the focus.
        for (int row = 0; row < frame->getComponentsCount(); ++row) {
            if (!frame->getComponent(row)->isFocusable())
                continue;
            focusRow(row);
            harness.step(30);
            ASSERT_EQ(frame->getFocusIndex(), row);
            shots.push_back({row, rowTopOnScreen(frame, picture), harness.frame()});
            if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR"))
                harness.savePng(std::string(folder) + "/CopterPicture-" + (wizard ? "wizard" : "menu") + "-" +
                                std::to_string(row) + ".png");
        }
        ASSERT_GE(shots.size(), 4u);
        EXPECT_LT(shots.front().row, picture) << "the gimbal row above the picture was focused";
        // The unfocused look: the picture in view with the focus on a row below it.
        const Shot* plain = nullptr;
        // Only rows below the picture qualify as reference, so the look with the gimbal row
        // focused is judged against it and never serves as the standard.
        for (const Shot& shot : shots)
            if (!plain && shot.row > picture && visible(shot.top) && visible(shot.top + height - 1))
                plain = &shot;
        ASSERT_NE(plain, nullptr) << "the picture was never wholly in view";
        int inked = 0;
        // The ink count covers the picture's own width, starting 5 px from the left.
        for (int r = 0; r < height; ++r)
            for (int x = 5; x < 5 + width; ++x)
                inked += qGray(plain->image.pixel(x, plain->top + r)) < 128;
        EXPECT_GT(inked, 20) << "the picture is drawn";
        for (const Shot& shot : shots) {
            SCOPED_TRACE("focus on row " + std::to_string(shot.row));
            int compared = 0;
            for (int r = 0; r < height; ++r) {
                if (!visible(shot.top + r))
                    continue;
                ++compared;
                // Compares the first 300 columns and not just the picture's width, so a focus mark
                // beside it is noticed too.
                for (int x = 0; x < 300; ++x)
                    ASSERT_EQ(plain->image.pixel(x, plain->top + r), shot.image.pixel(x, shot.top + r))
                        << "picture row " << r << ", x " << x;
            }
            // Partly visible pictures are accepted for the other rows. For the first row all pixel
            // rows must have been compared, or that case could pass with nothing checked.
            if (shot.row == shots.front().row) {
                EXPECT_EQ(compared, height) << "with the first row focused the picture is in view";
            }
        }
        tap(KEY_ESC);
        harness.step(3);
    }
}
