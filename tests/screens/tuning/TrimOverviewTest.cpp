/*
 * Checks the trim overview screen: where its markers sit, how a reversed control shows, what is
 * drawn around the middle bars, and when the screen closes by itself. Time passes only through
 * harness steps, and five seconds come to about 250 of them, so the step counts lie just below or
 * above that. Trim activity and an acting automatic trim hold off the closing. The drawing test
 * changes the language and the glyph files, and sets both back when it is done.
 */
#include "app/DataFolder.h"
#include "screens/tuning/FormTrim.h"
#include "tests/screens/tuning/TuningFixture.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/Frame.h"

#include <string>

namespace {

class TrimOverview : public TuningFixture
{
};

// A suite name cannot be shared between TEST and TEST_F, hence the separate one; these
// calculations need no running firmware.
TEST(TrimOverviewMarkers, ValuesMapOntoTheBars)
{
    const int values[] = {100, -100, 0};
    const int side[] = {0, 114, 57};
    for (int i = 0; i < 3; ++i) {
        // A side bar runs downwards: 100 is at 0, 0 at 57 and -100 at 114. The lower bar is its
        // mirror image, so the two add up to 114.
        EXPECT_EQ(FormTrim::sideMarker(values[i]), side[i]) << values[i];
        EXPECT_EQ(FormTrim::lowerMarker(values[i]), 114 - side[i]) << values[i];
    }
    // The middle bars use a shorter range, 14 to 100, which is 43 to either side of the same
    // centre, 57.
    EXPECT_EQ(FormTrim::middleMarker(100), 14);
    EXPECT_EQ(FormTrim::middleMarker(-100), 100);
}

TEST_F(TrimOverview, AReversedControlFlipsTheMarkerNotTheNumber)
{
    buildModel([](Model& m) {
        addFunction(m, FUNC_AILERON, "Aileron");
        // The third argument is the only difference from the stick controls that buildRunning
        // assigns, and it reverses the control.
        m.functions[0].input.loadSwitch(1, -1, true, true, true, false, 0, false);
        m.flightModes[0].trims[0].code = FUNC_AILERON;
        m.flightModes[0].trims[0].steps = 25;
    });
    FormTrim* overview = open(new FormTrim(nullptr));
    ASSERT_NE(overview, nullptr);
    short number = 0, marker = 0, code = 0;
    // The lambda fills locals by reference and they are read right after, so onFirmware must not
    // return before it has run.
    onFirmware([&] {
        Model::startEditing();
        overview->trimValues(0, &number, &marker, &code);
        config.model.finishEditing(false);
    });
    EXPECT_EQ(number, 25);
    EXPECT_EQ(marker, -25);
    EXPECT_EQ(code, FUNC_AILERON);
}

// The title sits above the two middle bars with a clear row between, in Chinese too, whose
// glyphs fill more of their cell: the bars' insides stay empty.
TEST_F(TrimOverview, TheTitleStaysAboveTheMiddleBars)
{
    for (const char* code : {"en", "zh"}) {
        SCOPED_TRACE(code);
        // The language file and the glyph files have to be in place before setLanguage selects the
        // language.
        harness.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
        DataFolder::copyGlyphFiles(QString::fromStdString(harness.dataDir().path()));
        onFirmware([code] {
            String wanted(code);
            config.setLanguage(wanted);
        });
        // Without this check a failed switch would measure the English title twice.
        ASSERT_STREQ(config.getLanguage(), code);
        buildModel([](Model&) {});
        FormTrim* overview = open(new FormTrim(nullptr));
        ASSERT_NE(overview, nullptr);
        harness.step(3);
        const QImage shot = harness.frame();
        // The bars' outlines at (130, 19) and (160, 19) of the frame's inner view.
        const int left = overview->getComponent()->padding;
        const int topEdge = overview->getComponent()->padding + 19;
        int title = 0;
        for (int y = 0; y < topEdge; ++y)
            for (int x = left + 100; x < left + 220; ++x)
                title += qGray(shot.pixel(x, y)) < 128;
        // A blank frame would pass all the checks for light pixels below, so dark title pixels are
        // required first.
        EXPECT_GT(title, 20) << "the title is drawn";
        // The columns 126 to 185 cover both bars, which begin at 130 and 160, with a margin on
        // either side.
        for (int x = left + 126; x < left + 186; ++x)
            EXPECT_GE(qGray(shot.pixel(x, topEdge - 1)), 128) << "no gap between the title and the bars at x " << x;
        // The rows start one below the outline, which is dark itself; the sampled columns keep
        // clear of the upright edges.
        for (int y = topEdge + 1; y < topEdge + 30; ++y) {
            for (int x : {left + 131, left + 140, left + 148, left + 161, left + 170, left + 178})
                EXPECT_GE(qGray(shot.pixel(x, y)), 128) << "inside a bar at " << x << ", " << y;
            EXPECT_GE(qGray(shot.pixel(left + 155, y)), 128) << "between the bars at y " << y;
        }
        tap(KEY_ESC);
    }
    onFirmware([] {
        String english("en");
        config.setLanguage(english);
    });
    resetGlyphFiles();
}

TEST_F(TrimOverview, ClosesFiveSecondsAfterTheLastTrimActivity)
{
    buildModel([](Model&) {});
    open(new FormTrim(nullptr));
    harness.step(200);
    // The runtime counts the activity down once a step.
    onFirmware([] { config.model.trimKeyState = 200; });
    harness.step(5);
    onFirmware([] { config.model.trimKeyState = 0; });
    // By now 435 steps have passed since opening, far beyond five seconds, but only 230 since the
    // last activity. The 30 steps after that make 260 and close the screen.
    harness.step(230);
    ASSERT_NE(dynamic_cast<FormTrim*>(top()), nullptr) << "trimming kept it open";
    harness.step(30);
    EXPECT_EQ(dynamic_cast<FormTrim*>(top()), nullptr);
}

TEST_F(TrimOverview, AutoKeyArmsTheAutomaticTrimWhichKeepsItOpen)
{
    buildModel([](Model&) {});
    FormTrim* overview = open(new FormTrim(nullptr));
    // F5 carries no button at first, yet the key still arms the automatic trim.
    EXPECT_EQ(overview->buttons[4].type, BUTTON_NONE);
    tap(KEY_5);
    EXPECT_TRUE(config.model.statusFlags & Model::STATUS_AUTOTRIM);
    harness.step(400);
    ASSERT_EQ(top(), overview);
    EXPECT_EQ(overview->buttons[4].type, BUTTON_TEXT_ACTIVE);
    EXPECT_TRUE(overview->autoShown);
    tap(KEY_ESC);
    EXPECT_FALSE(config.model.statusFlags & Model::STATUS_AUTOTRIM);
    EXPECT_EQ(dynamic_cast<FormTrim*>(top()), nullptr);
}

TEST_F(TrimOverview, AnAssignedAutotrimSwitchArmsItAndDecidesWhetherItActs)
{
    constexpr int cSWITCH = 4;
    // The harness counts inputs from 0 and loadSwitch from 1, hence the + 1 below. The switch is
    // off before the screen opens, so arming cannot be due to its position.
    harness.inputs().set(cSWITCH, -4000);
    buildModel([](Model& m) { m.autotrimSwitch.loadSwitch(cSWITCH + 1, -1, false, false, true, false, 0, true); });
    FormTrim* overview = open(new FormTrim(nullptr));
    EXPECT_TRUE(config.model.statusFlags & Model::STATUS_AUTOTRIM) << "opening arms it";
    harness.step(6);
    // Armed but switched off, the key is greyed and the automatic trim does not act; moving the
    // switch on changes both without a key press.
    EXPECT_EQ(overview->buttons[4].type, BUTTON_TEXT_ALT);
    EXPECT_FALSE(overview->autoShown);
    harness.inputs().set(cSWITCH, 4000);
    harness.step(6);
    EXPECT_TRUE(overview->autoShown);
    EXPECT_EQ(overview->buttons[4].type, BUTTON_TEXT_ACTIVE);
    harness.inputs().set(cSWITCH, -4000);
    harness.step(260);
    EXPECT_EQ(dynamic_cast<FormTrim*>(top()), nullptr) << "switch off: closes after 5 s";
    EXPECT_FALSE(config.model.statusFlags & Model::STATUS_AUTOTRIM);
}

} // namespace
