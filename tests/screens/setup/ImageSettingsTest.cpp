/*
 * Tests the page for a model's picture, colour profile and background, which paints its own
 * preview while open. The page changes three places: the model's fields, the colour profile in the
 * global config, and the manager's backgroundDisabled flag. Outside the wizard, closing restores
 * the flag and gives result 0; in the wizard the flag stays set and the result tells the
 * direction. Model fields are set before the form opens, and results are read from the model, from
 * frames or from a reloaded file.
 */
#include "graphics/ColorProfiles.h"
#include "graphics/Images.h"
#include "graphics/SetupImages.h"
#include "screens/setup/FormImageSettings.h"
#include "tests/screens/setup/SetupFixture.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"

#include <string>

namespace {

// Component indices in the frame, as focusRow takes them. The numbers between are components the
// tests do not focus.
enum Rows { ROW_IMAGE = 0, ROW_PROFILE = 2, ROW_BACKGROUND = 5, ROW_BACKGROUND_LINK = 6, ROW_TRANSPARENCY = 7 };

class ImageSettings : public SetupFixture
{
protected:
    // Profile 0 is the known start from which the tests count their key steps. The base set-up has
    // to come first.
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO);
        active().name.assign("Pictured");
        config.setColorProfile(0);
    }
    // The flag belongs to the manager and not to the form, so it can still be read after the form
    // has closed.
    bool backgroundDisabled() { return harness.manager()->backgroundDisabled; }
};

TEST_F(ImageSettings, TransparencyGivesTheBackgroundsOpacity)
{
    // Percent of transparency against opacity from 0 to 255: 50 leaves half of 255, 127.5, rounded
    // up to 128. Values outside 0 to 100 are clamped, so -5 counts as 0 and 130 as 100.
    const int cases[][2] = {{0, 255}, {50, 128}, {100, 0}, {-5, 255}, {130, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FormImageSettings::backgroundOpacity(c[0]), c[1]) << c[0];
}

TEST_F(ImageSettings, PreviewPaintsTheBackgroundWithItsTransparency)
{
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    // Writing a small file creates the Img folder, which QImage::save would not do itself.
    harness.dataDir().write("Img/.keep", "");
    ASSERT_TRUE(red.save(QString::fromStdString(harness.dataDir().path() + "/Img/bg.png")));
    active().backgroundImage.assign("./Img/bg.png");
    active().backgroundImageOn = 1;
    // A point of the preview's left part, clear of the rows.
    const QPoint probe(40, 150);
    int reds[3] = {};
    const int transparencies[3] = {0, 50, 100};
    for (int k = 0; k < 3; ++k) {
        active().backgroundTransparency = static_cast<uint8_t>(transparencies[k]);
        harness.open(new FormImageSettings(nullptr));
        const QColor pixel = harness.frame().pixelColor(probe);
        // Red minus green cancels any grey behind the picture: pure red gives 255, half red over
        // grey about 128, and grey alone 0.
        reds[k] = pixel.red() - pixel.green();
        tap(KEY_ESC);
    }
    EXPECT_GT(reds[0], 240) << "opaque";
    EXPECT_NEAR(reds[1], 128, 8) << "half";
    EXPECT_LT(reds[2], 8) << "fully transparent";

    // Transparency is still 100 from the last round, so the picture would be invisible either way;
    // the check adds that the page opens with the switch off.
    active().backgroundImageOn = 0;
    harness.open(new FormImageSettings(nullptr));
    const QColor pixel = harness.frame().pixelColor(probe);
    EXPECT_LT(pixel.red() - pixel.green(), 8) << "the background switched off";
}

TEST_F(ImageSettings, EditsByKeysPreviewAndSurviveASave)
{
    active().backgroundImageOn = 0;
    active().backgroundTransparency = 30;
    harness.open(new FormImageSettings(nullptr));
    auto* form = top<FormImageSettings>();
    EXPECT_TRUE(backgroundDisabled()) << "the screen paints its own preview";
    EXPECT_FALSE(form->backgroundLink->isVisible());
    EXPECT_FALSE(form->transparencyRow->isVisible());

    // Enter starts the edit, two steps take the profile from 0 to 2 and the second Enter ends it.
    focusRow(ROW_PROFILE);
    tap(KEY_ENTER);
    tap(KEY_UP);
    tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(active().colorProfile, 2);
    EXPECT_EQ(config.getColorProfile(), 2) << "the whole interface previews it";
    EXPECT_STREQ(form->colorBox->shownText(), COLOR_PROFILENAMES[2]);

    // Enter on the button switches at once, without an edit mode. It is pressed three times in
    // all, so the background ends up on and the transparency row can be focused.
    focusRow(ROW_BACKGROUND);
    tap(KEY_ENTER);
    EXPECT_EQ(active().backgroundImageOn, 1);
    EXPECT_EQ(form->backgroundButton->image, &Images::ConfirmSmall);
    EXPECT_TRUE(form->backgroundLink->isVisible());
    EXPECT_TRUE(form->transparencyRow->isVisible());
    tap(KEY_ENTER);
    EXPECT_EQ(active().backgroundImageOn, 0);
    EXPECT_FALSE(form->transparencyRow->isVisible()) << "hidden at once";
    tap(KEY_ENTER);

    focusRow(ROW_TRANSPARENCY);
    tap(KEY_ENTER);
    // Twenty presses raise the value from 30 to 50, one percent each.
    for (int i = 0; i < 20; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    EXPECT_EQ(active().backgroundTransparency, 50);

    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 1);
    EXPECT_EQ(result(), 0);
    EXPECT_FALSE(backgroundDisabled());
    EXPECT_EQ(config.getColorProfile(), 2) << "it is the model's profile now";

    // Read from the saved file, so the edits are known to be stored and not merely previewed.
    std::unique_ptr<Model> loaded = saveAndReload();
    EXPECT_EQ(loaded->colorProfile, 2);
    EXPECT_EQ(loaded->backgroundImageOn, 1);
    EXPECT_EQ(loaded->backgroundTransparency, 50);
}

TEST_F(ImageSettings, WizardKeepsThePreviewAndReportsItsDirection)
{
    harness.open(new FormImageSettings(nullptr));
    tap(KEY_1);
    EXPECT_EQ(formsOpen(), 2) << "F1 does nothing outside the wizard";
    tap(KEY_ESC);
    EXPECT_EQ(result(), 0);

    Model wizardModel(config.getChannels());
    wizardModel.newModelFlags |= Model::NEW_MODEL;
    // Profile 9 differs from the 0 set at the start, which shows that opening the page applies the
    // profile of the model passed in.
    wizardModel.colorProfile = 9;
    for (uint32_t key : {KEY_1, KEY_ESC, KEY_5}) {
        harness.open(new FormImageSettings(&wizardModel));
        EXPECT_EQ(top<FormImageSettings>()->buttons[0].content, &Images::Backward);
        EXPECT_EQ(config.getColorProfile(), 9);
        tap(key);
        EXPECT_EQ(formsOpen(), 1);
        EXPECT_EQ(result(), key == KEY_5 ? 5 : 1);
        EXPECT_TRUE(backgroundDisabled()) << "the wizard restores it when it ends";
        EXPECT_EQ(config.getColorProfile(), 9);
    }
    // No wizard runs here to restore the flag, so the test does it.
    harness.manager()->backgroundDisabled = false;
}

TEST_F(ImageSettings, LinksChooseThePicturesOrNone)
{
    // The content does not matter: the chooser lists the files by name, and no decoding is
    // expected.
    harness.dataDir().write("Img/plane.png", "not a picture");
    harness.dataDir().write("Img/sky.jpg", "not a picture");
    active().backgroundImageOn = 1;
    harness.open(new FormImageSettings(nullptr));
    // Opens the chooser from a link row, walks to the entry with the given name and accepts it. A
    // failed assert inside the lambda leaves only the lambda, not the test.
    auto choose = [this](int row, const char* name) {
        focusRow(row);
        tap(KEY_ENTER);
        auto* chooser = dynamic_cast<FormSelectFile*>(harness.manager()->getActiveForm());
        ASSERT_NE(chooser, nullptr);
        for (int i = 0; i < 10; ++i) {
            // Focus row 0 is not an entry, so the entry index is the page's start plus the focus
            // less one. On row 0 of the first page that is -1, which the next condition rejects.
            const int k = chooser->pageStart + chooser->rootFrame->getFocusIndex() - 1;
            if (k >= 0 && k < static_cast<int>(chooser->entries.count()) &&
                std::string(chooser->entries[static_cast<unsigned>(k)].name) == name)
                break;
            tap(KEY_UP);
        }
        tap(KEY_5);
    };
    choose(ROW_IMAGE, "plane.png");
    EXPECT_STREQ(active().image.c_str(), "./Img/plane.png");
    choose(ROW_BACKGROUND_LINK, "sky.jpg");
    EXPECT_STREQ(active().backgroundImage.c_str(), "./Img/sky.jpg");
    // Choosing the background must not touch the model's own picture.
    EXPECT_STREQ(active().image.c_str(), "./Img/plane.png");

    focusRow(ROW_IMAGE);
    tap(KEY_ENTER);
    // Escape climbs to the top folder first, then leaves.
    for (int i = 0; i < 5 && formsOpen() > 2; ++i)
        tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 2);
    EXPECT_STREQ(active().image.c_str(), "./Img/plane.png") << "a chooser left with escape changes nothing";
    // The entry "..." clears the path.
    choose(ROW_IMAGE, "...");
    EXPECT_TRUE(active().image.isEmpty()) << "None";
    EXPECT_EQ(formsOpen(), 2);
}

TEST_F(ImageSettings, PicturePathsOutsideTheDataFolderDrawNothing)
{
    active().image.assign("./Img/plane.png");
    active().backgroundImage.assign("./Img/sky.png");
    ASSERT_EQ(saveAll(), 0);
    const std::string file = std::string("Model/") + active().fileName;
    const std::string text = harness.dataDir().read(file);
    // The replacements below rely on this text being found in the saved file.
    ASSERT_NE(text.find("./Img/plane.png"), std::string::npos);

    // A path without a decodable file still shows its text.
    harness.open(new FormImageSettings(nullptr));
    const QImage named = harness.frame();
    tap(KEY_ESC);
    active().image.clear();
    active().backgroundImage.clear();
    harness.open(new FormImageSettings(nullptr));
    const QImage empty = harness.frame();
    tap(KEY_ESC);
    // Proves that a path does show on screen. Otherwise matching the empty page later would mean
    // nothing.
    EXPECT_NE(named, empty);

    // One absolute path and one that climbs out of the data folder with "..".
    for (const char* path : {"/etc/plane.png", "./Img/../../plane.png"}) {
        SCOPED_TRACE(path);
        std::string changed = text;
        // The lengths 15 and 13 are those of the two saved paths, so exactly the path is exchanged
        // and the rest of the file stays intact.
        changed.replace(changed.find("./Img/plane.png"), 15, path);
        changed.replace(changed.find("./Img/sky.png"), 13, path);
        harness.dataDir().write(file, changed);
        Model loaded(config.getChannels());
        // Loading still succeeds; only the two paths are dropped.
        ASSERT_EQ(loaded.load(active().fileName, false), 0);
        EXPECT_TRUE(loaded.image.isEmpty());
        EXPECT_TRUE(loaded.backgroundImage.isEmpty());
        harness.open(new FormImageSettings(&loaded));
        EXPECT_EQ(harness.frame(), empty);
        tap(KEY_ESC);
    }
}

} // namespace
