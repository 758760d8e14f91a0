// The setup pages of a new glider and quadcopter in Italian, Czech, Spanish and Portuguese, as a pilot sees them: the
// function and tail names of each country's model flying, the copter picture and the live
// delete key from the first frame. With VELA_SCREENSHOT_DIR set, each page is kept there.

#include "graphics/Display.h"
#include "model/Model.h"
#include "screens/setup/FormBasicProperties.h"
#include "screens/setup/FormFunctionAssignment.h"
#include "settings/Config.h"
#include "tests/support/LanguageHarness.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormHeader.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// One test run's language and the words expected in it. A function code missing from the map is
// not checked, so the map needs only the codes whose labels matter here. The hex escapes in the
// values below are UTF-8 bytes.
struct Words
{
    const char* language;
    std::map<short, std::string> functions;
    const char* ailevatorTail;
};

class SetupWords : public ::testing::TestWithParam<Words>
{
protected:
    void SetUp() override
    {
        // The built-in languages are installed before the harness starts, and the run's language
        // is chosen after that, before a form is opened, so the pages are built with its words.
        installBuiltInLanguages(harness);
        harness.start();
        useLanguage(harness, GetParam().language);
        header = new FormHeader();
        harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
    }
    void TearDown() override
    {
        // The manager has to let go of the header before it is deleted, or it would keep a pointer
        // to freed memory. English is then set again so that the language of this run does not
        // carry over.
        harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
        delete header;
        useLanguage(harness, "en");
        resetGlyphFiles();
    }
    // One step after the press and one after the release, so that key down and key up fall into
    // separate steps.
    void tap(uint32_t key)
    {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    void keep(const std::string& name)
    {
        const char* folder = std::getenv("VELA_SCREENSHOT_DIR");
        // Without the variable nothing is written and the checks run alone. With it, the Italian
        // run writes for example setup-it-glider-basic.png.
        if (!folder)
            return;
        QDir().mkpath(folder);
        EXPECT_TRUE(harness.savePng(std::string(folder) + "/setup-" + GetParam().language + "-" + name + ".png"));
    }
    // The caller owns the returned model and must keep it alive while a form works on it; the test
    // does this with a unique_ptr. The active model is not used.
    static Model* wizardModel(ModelType type)
    {
        auto* model = new Model(config.getChannels());
        model->newModelFlags |= Model::NEW_MODEL;
        model->modelType = type;
        return model;
    }
    // The cast is unchecked, so T must be the class of the form that is on top.
    template <typename T> T* top() { return static_cast<T*>(harness.manager()->getActiveForm()); }

    FirmwareHarness harness;
    FormHeader* header = nullptr;
};

TEST_P(SetupWords, GliderAndQuadcopterPages)
{
    // A glider: two ailerons, two flaps, V-tail; then the ailevator tail.
    std::unique_ptr<Model> glider(wizardModel(MODEL_AERO));
    glider->wingType = 3;
    glider->tailType = 1;
    harness.open(new FormBasicProperties(glider.get()));
    harness.step(3);
    keep("glider-basic");
    auto* basic = top<FormBasicProperties>();
    // Every wing and tail type fits its box.
    const unsigned cutBefore = harness.display()->cutTexts();
    // Seven wing types but six tail types: the last pass, 6 % 6, shows tail 0 again. The two steps
    // let each pair be drawn, because a cut text is counted only when it is drawn.
    for (int type = 0; type < 7; ++type) {
        harness.runOnFirmware([basic, type] {
            basic->wingBox->setIndex(type);
            basic->tailBox->setIndex(type % 6);
        });
        harness.step(2);
    }
    EXPECT_EQ(harness.display()->cutTexts(), cutBefore) << "a wing or tail type is cut at its box";
    harness.runOnFirmware([basic] {
        basic->wingBox->setIndex(3);
        basic->tailBox->setIndex(2);
    });
    harness.step(2);
    EXPECT_STREQ(basic->tailBox->shownText(), GetParam().ailevatorTail);
    keep("glider-ailevator");
    harness.runOnFirmware([basic] { basic->tailBox->setIndex(4); });
    harness.step(2);
    keep("glider-delta");
    tap(KEY_ESC);

    harness.open(new FormFunctionAssignment(glider.get()));
    harness.step(2);
    keep("glider-functions");
    // Still compared with the count taken on the first page, so cuts on the delta page would fail
    // here too.
    EXPECT_EQ(harness.display()->cutTexts(), cutBefore) << "a function name is cut at its box";
    auto* functions = top<FormFunctionAssignment>();
    EXPECT_EQ(functions->buttons[3].type, BUTTON_ICON) << "delete is live for the highlighted row 1";
    for (const ModelFunction& f : glider->functions) {
        const auto expected = GetParam().functions.find(f.code);
        if (expected != GetParam().functions.end()) {
            // Comparing with a std::string compares the characters, not the pointers.
            EXPECT_EQ(f.label.c_str(), expected->second) << f.code;
        }
    }
    tap(KEY_ESC);

    // A quadcopter: the picture is there with the gimbal row focused.
    std::unique_ptr<Model> quad(wizardModel(MODEL_COPTER));
    harness.open(new FormBasicProperties(quad.get()));
    harness.step(3);
    ASSERT_EQ(top<FormBasicProperties>()->getComponent()->getFocusIndex(), 0);
    keep("quad-basic");
    tap(KEY_ESC);
}

// The lambda ends each test name with the language code, which must be unique and made of letters,
// digits or underscores. A hex escape swallows the hex digits after it, so a word with a letter
// from a to f straight after an escape must be split into two literals.
INSTANTIATE_TEST_SUITE_P(
    FourLanguages, SetupWords,
    ::testing::Values(
        Words{"it",
              {{FUNC_AILERON, "Alettoni"}, {FUNC_ELEVATOR, "Profondit\xc3\xa0"}, {FUNC_RUDDER, "Direzionale"}, {FUNC_FLAP, "Flap"}},
              "Ailevator 2H1V"},
        Words{"cz",
              {{FUNC_AILERON, "K\xc5\x99id\xc3\xa9lka"}, {FUNC_ELEVATOR, "V\xc3\xbd\xc5\xa1kovka"}, {FUNC_RUDDER, "Sm\xc4\x9brovka"}, {FUNC_FLAP, "Klapky"}},
              "Ailevator 2H1V"},
        Words{"es",
              {{FUNC_AILERON, "Alerones"}, {FUNC_ELEVATOR, "Profundidad"}, {FUNC_RUDDER, "Direcci\xc3\xb3n"}, {FUNC_FLAP, "Flaps"}},
              "Ailevator 2H1V"},
        Words{"pt",
              {{FUNC_AILERON, "Ailerons"}, {FUNC_ELEVATOR, "Profundor"}, {FUNC_RUDDER, "Leme"}, {FUNC_FLAP, "Flaps"}},
              "Ailevator 2H1V"}),
    [](const ::testing::TestParamInfo<Words>& info) { return std::string(info.param.language); });

} // namespace
