/*
 * Walks the model wizard with key presses, from the name and type page up to the closing yes/no
 * question, and checks the pages met on the way. The wizard fills a model of its own, reached
 * through wizard->model, while config.model holds the active one until the question is answered
 * with yes. Each test therefore starts from an active aero model named "Active", so that a change
 * leaking out of the wizard would show. Tests that do not end with yes leave through escapeAll,
 * which also checks that nothing but the bottom screen stays open.
 */
#include "model/Model.h"
#include "screens/setup/FormBasicProperties.h"
#include "screens/setup/FormImageSettings.h"
#include "screens/setup/FormModelType.h"
#include "screens/setup/FormServoAssignment.h"
#include "screens/setup/FormSwashMix.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/setup/SetupFixture.h"
#include "tests/screens/support/WizardKeys.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Textbox.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int cSWASH_MIX_TITLE = 338;

class ModelWizard : public SetupFixture
{
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeModel(MODEL_AERO, {{FUNC_AILERON, "Active"}});
        config.model.name.assign("Active");
    }
    FormModelType* openWizard()
    {
        // The form is looked up again through waitFor, so callers get the screen that really came
        // up and check it for null before use.
        harness.open(new FormModelType());
        return keys.waitFor<FormModelType>();
    }
    // Escape until only the bottom screen is left.
    void escapeAll()
    {
        // The limit of 12 keeps a screen that ignores Escape from hanging the test; the check
        // below then fails instead.
        for (int i = 0; i < 12 && formsOpen() > 1; ++i)
            tap(KEY_ESC);
        // An ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
        // test runs on.
        ASSERT_EQ(formsOpen(), 1);
    }

    WizardKeys keys{harness};
};

TEST_F(ModelWizard, BackFromTheImagePageKeepsNameAndTypeAndRestoresTheScreen)
{
    FormModelType* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    // buttons counts from 0 and the keys from 1, so buttons[4] is what KEY_5 presses. It stays
    // greyed until both name and type are given.
    EXPECT_EQ(wizard->buttons[4].type, BUTTON_ICON_ALT) << "no name and no type yet";
    // Three letters and type button 1: the checks below expect "Aaa" and MODEL_HELI.
    keys.nameAndType(3, 1);
    EXPECT_EQ(wizard->buttons[4].type, BUTTON_ICON);

    tap(KEY_5);
    ASSERT_NE(keys.waitFor<FormImageSettings>(), nullptr);
    tap(KEY_5);
    ASSERT_NE(keys.waitFor<FormBasicProperties>(), nullptr);
    tap(KEY_1);
    ASSERT_NE(keys.waitFor<FormImageSettings>(), nullptr) << "back from the basic properties";
    EXPECT_TRUE(harness.manager()->backgroundDisabled);
    tap(KEY_1);
    // Compared with the first pointer, because going back must show the same form again and not a
    // new one with empty fields.
    ASSERT_EQ(keys.waitFor<FormModelType>(), wizard) << "back from the image page";
    EXPECT_FALSE(harness.manager()->backgroundDisabled);
    EXPECT_STREQ(wizard->nameBox->getValue()->c_str(), "Aaa");
    EXPECT_TRUE(wizard->typeButtons[1]->selected);
    EXPECT_STREQ(wizard->model->name.c_str(), "Aaa");
    EXPECT_EQ(wizard->model->modelType, static_cast<uint32_t>(MODEL_HELI));

    escapeAll();
    EXPECT_STREQ(config.model.name.c_str(), "Active") << "the active model stays";
}

TEST_F(ModelWizard, EnterOnATypeChoosesItAndTheRotaryKeysGoBackToTheRows)
{
    FormModelType* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    Frame* frame = wizard->getComponent();
    // The type row is the frame's last component; the static_cast to Row below depends on that.
    const int typeRow = frame->getComponentsCount() - 1;
    keys.chooseType(2);
    auto* row = static_cast<Row*>(frame->getComponent(typeRow));
    EXPECT_FALSE(row->isEntered());
    EXPECT_TRUE(frame->isFocused());

    // Without the row entered, DOWN reaches the name row; the type stays chosen.
    for (int i = 0; i < 10 && frame->getFocusIndex() == typeRow; ++i)
        tap(KEY_DOWN);
    EXPECT_LT(frame->getFocusIndex(), typeRow);
    // If the row were still entered, these presses would move across the types; the loop after
    // them checks that only button 2 is selected.
    tap(KEY_UP);
    tap(KEY_UP);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wizard->typeButtons[i]->selected, i == 2) << i;

    // Escape while moving across the types leaves the row without choosing.
    for (int i = 0; i < 10 && frame->getFocusIndex() != typeRow; ++i)
        tap(KEY_UP);
    tap(KEY_ENTER);
    ASSERT_TRUE(row->isEntered());
    // In the entered row UP moves across the types. The Escape after it must drop that move, so
    // button 2 stays the chosen one.
    tap(KEY_UP);
    tap(KEY_ESC);
    EXPECT_FALSE(row->isEntered());
    EXPECT_TRUE(wizard->typeButtons[2]->selected);
    EXPECT_EQ(formsOpen(), 2) << "that Escape stays in the row";
    escapeAll();
}

TEST_F(ModelWizard, SwashMixPageOnlyForAHelicopterTheTransmitterMixes)
{
    struct Case
    {
        int button;
        uint32_t swashType;
        uint8_t heli;
        bool swashPage;
    };
    // Button 1 is the helicopter. Its swash page appears with heli 0 and swashType 0 or 1;
    // swashType 2 or heli 1 alone is enough to drop it, and the other three buttons never get it.
    const Case cases[] = {
        {0, 0, 0, false}, {2, 0, 0, false}, {3, 0, 0, false}, {1, 2, 0, false}, {1, 0, 1, false},
        {1, 0, 0, true},  {1, 1, 0, true},
    };
    // Taken from the locale, so the search compares with the text the page itself shows as its
    // title.
    const std::string swashTitle = locale.get(cSWASH_MIX_TITLE)->c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " swash " << c.swashType << " heli " << int(c.heli));
        FormModelType* wizard = openWizard();
        ASSERT_NE(wizard, nullptr);
        keys.nameAndType(1, c.button);
        // Set after the type is chosen and before KEY_5 leaves the page, on the firmware thread
        // that also runs the screens. The case is captured by value.
        harness.runOnFirmware([wizard, c] {
            wizard->model->swashType = c.swashType;
            wizard->model->heli = c.heli;
        });
        tap(KEY_5);
        const std::vector<std::string> pages = keys.forwardToQuestion();
        const bool swashSeen = std::find(pages.begin(), pages.end(), swashTitle) != pages.end();
        EXPECT_EQ(swashSeen, c.swashPage);
        // The swash mix is one page on top of the four that the other cases pass.
        EXPECT_EQ(pages.size(), c.swashPage ? 5u : 4u);

        ASSERT_NE(keys.waitFor<FormYesNo>(), nullptr);
        tap(KEY_1);
        // "No" returns to the page just before the question, which shows that the swash mix comes
        // last when it is there.
        if (c.swashPage)
            EXPECT_NE(keys.waitFor<FormSwashMix>(), nullptr) << "no goes back to the swash mix";
        else
            EXPECT_NE(keys.waitFor<FormServoAssignment>(), nullptr) << "no goes back to the servos";
        // The next case opens a new wizard, so this one has to be gone first.
        escapeAll();
    }
}

TEST_F(ModelWizard, TypeChangeEmptiesTheFunctionsKeepingTheTypeKeepsThem)
{
    FormModelType* wizard = openWizard();
    ASSERT_NE(wizard, nullptr);
    keys.nameAndType(2, 0);
    tap(KEY_5);
    keys.forwardToQuestion();
    tap(KEY_1);
    // KEY_1 pages back one screen at a time; ten presses are the limit, and the check after the
    // loop catches a walk that never arrived.
    for (int i = 0; i < 10 && !dynamic_cast<FormModelType*>(keys.top()); ++i)
        tap(KEY_1);
    ASSERT_EQ(keys.waitFor<FormModelType>(), wizard);
    // The walk to the question assigned four functions. They are the content that the type change
    // further down must remove.
    EXPECT_EQ(wizard->model->functions.count(), 4u);

    tap(KEY_5);
    ASSERT_NE(keys.waitFor<FormImageSettings>(), nullptr);
    EXPECT_EQ(wizard->model->functions.count(), 4u) << "same type";
    tap(KEY_1);
    ASSERT_EQ(keys.waitFor<FormModelType>(), wizard);

    keys.chooseType(3);
    EXPECT_FALSE(wizard->typeButtons[0]->selected) << "one choice";
    tap(KEY_5);
    ASSERT_NE(keys.waitFor<FormImageSettings>(), nullptr);
    // Choosing another type and going forward with KEY_5 is what empties the list, as the same
    // KEY_5 with an unchanged type kept all four.
    EXPECT_EQ(wizard->model->functions.count(), 0u);
    EXPECT_EQ(wizard->model->modelType, static_cast<uint32_t>(MODEL_GENERAL));
    escapeAll();
}

TEST_F(ModelWizard, YesMakesASavedActiveHelicopterWithAutorotation)
{
    ASSERT_NE(openWizard(), nullptr);
    keys.makeModel(5, 1);
    EXPECT_EQ(formsOpen(), 1) << "every screen closes";
    EXPECT_STREQ(config.model.name.c_str(), "Aaaaa");
    EXPECT_EQ(config.model.modelType, static_cast<uint32_t>(MODEL_HELI));
    EXPECT_EQ(config.model.flightModeCount, 2) << "the auto-rotation flight mode";
    EXPECT_EQ(config.model.newModelFlags & Model::NEW_MODEL, 0);
    EXPECT_NE(config.model.newModelFlags & Model::NEW_MODEL_COPIED, 0);
    EXPECT_FALSE(harness.manager()->backgroundDisabled);
    // Checked first because an empty name would make the path below just "Model/", and the folder
    // exists in any case.
    ASSERT_STRNE(config.getModelFile(), "");
    EXPECT_STREQ(config.getModelFile(), config.model.fileName);
    EXPECT_TRUE(harness.dataDir().exists(std::string("Model/") + config.getModelFile()));

    // Read from disk into a separate model, so the checks below test the written file and not the
    // active model in memory.
    Model loaded(config.getChannels());
    ASSERT_EQ(loaded.load(config.getModelFile(), false), 0);
    EXPECT_STREQ(loaded.name.c_str(), "Aaaaa");
    // The loop indexes both lists, so a different length has to stop the test here.
    ASSERT_EQ(loaded.functions.count(), config.model.functions.count());
    for (unsigned int i = 0; i < loaded.functions.count(); ++i) {
        EXPECT_EQ(loaded.functions[i].code, config.model.functions[i].code);
        EXPECT_STREQ(loaded.functions[i].label.c_str(), config.model.functions[i].label.c_str());
    }
    EXPECT_EQ(loaded.flightModeCount, 2);
}

} // namespace
