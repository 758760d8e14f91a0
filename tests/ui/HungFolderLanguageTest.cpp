// Applying a language while the data folder's share stops answering: the USB screen's close reads
// the language again, and a language chosen in the system settings is read before it is applied;
// and the unlock's reload of the settings and the model, which applies their language too.
// The step keeps its pace, the old language stays in force while the files wait, the status line
// says that the folder does not answer, and the new language is in force once they came. The
// worst step is printed beside a bound far below the hang.

#include "app/DataFolder.h"
#include "base/FileWork.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "screens/system/FormConfig.h"
#include "screens/system/FormUsb.h"
#include "settings/Config.h"
#include "settings/InstalledLanguages.h"
#include "settings/Locale.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeldShareSteps.h"
#include "tests/support/HoldingShare.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/FormMainPage.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Selectbox.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int cHOLD_MS = 5000;
// The text that a language file's entry of id 12 gives.
constexpr int cTEXT = 11;

// A host switch on the window's slot 4, as the tests of the step's checks use.
constexpr int cSWITCH_SLOT = 4;

SwitchItem hostSwitch(int slot)
{
    SwitchItem item(true, false);
    item.loadSwitch(static_cast<short>(slot + 1), -1, false, false, true, false, 0, true);
    return item;
}

std::string text(int id)
{
    return locale.get(static_cast<LocaleMessages>(id))->c_str();
}

class HungFolderLanguage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TResetMenu();
        config.lockCode = -1;
        // The language as the tests before left it, put back at the end.
        startIndex = config.languageIndex;
        for (unsigned i = 0; i < locale.codes.count() && i < locale.names.count(); ++i)
            startLanguages.push_back(InstalledLanguage{locale.codes[i], locale.names[i]->c_str()});
        harness.start(new FormMainPage());
        page = harness.manager()->getActiveForm();
        ASSERT_TRUE(folder.copyIn());
        putFile("Lang/en/lang.jsn", "[{\"id\": 1, \"text\": \"English\"}]");
        putFile("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}, {\"id\": 12, \"text\": \"Zur\u00fcck\"}]");
    }
    void TearDown() override
    {
        if (share)
            share->release();
        FileWork::finishAll();
        harness.step(5);
        folder.leave();
        harness.runOnFirmware([this] {
            String english("en");
            config.setLanguage(english);
            locale.setLocale("en", true);
            locale.languageChanged = 0;
            useLanguages(locale, startLanguages);
            config.languageIndex = startIndex;
        });
        resetGlyphFiles();
        TResetMenu();
    }
    // The firmware works in the (writable) share from now on, in the language of code.
    bool mount(const char* code)
    {
        HoldingShare::Options options;
        options.writable = true;
        if (!folder.mount(options))
            return false;
        harness.runOnFirmware([code] {
            String wanted(code);
            config.setLanguage(wanted);
            locale.setLocale(code, true);
        });
        harness.saveFilesInline(false);
        return true;
    }
    // The firmware's pace in real time (see StepWatch).
    void beat() { watch.beat(); }
    void onFirmware(std::function<void()> action) { watch.onFirmware(std::move(action)); }
    bool beatUntil(int ms, const std::function<bool()>& done) { return watch.beatUntil(ms, done); }
    bool beatUntil(const std::function<bool()>& done) { return watch.beatUntil(done); }
    void tap(uint32_t key) { watch.tap(key); }
    template <class T> T* top() { return dynamic_cast<T*>(harness.manager()->getActiveForm()); }
    // Runs act while the share holds, then whileHeld a second later; goes on stepping
    // until the work ended, and prints the worst step.
    void hang(const char* what, const std::function<void()>& act, const std::function<void()>& whileHeld)
    {
        SCOPED_TRACE(what);
        runHeld(watch, *share, {what, [] {}, act, [this] { beat(); }, whileHeld}, cHOLD_MS);
    }
    void putFile(const std::string& name, const std::string& bytes) { folder.putFile(name, bytes); }
    std::string sourceFile(const std::string& name) const
    {
        std::ifstream in(source.path().toStdString() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    FormConfig* openSettings()
    {
        onFirmware([] { FormManager::instance(nullptr)->addForm(new FormConfig(), true); });
        auto* settings = top<FormConfig>();
        // Its listing of the languages came.
        beatUntil([] { return !FileWork::busy(); });
        beat();
        return settings;
    }
    // Picks the language of code in the screen's list, as its keys would.
    void choose(FormConfig* settings, const char* code)
    {
        onFirmware([settings, code] {
            settings->rootFrame->setFocus(true, FormConfig::ROW_LANGUAGE);
            settings->languageList->show(locale.getIndexByCode(code));
            FormConfig::valueChangedCallback(settings, settings->languageList);
        });
    }

    FirmwareHarness harness;
    SharedDataFolder folder{harness};
    QTemporaryDir& source = folder.source;
    std::unique_ptr<HoldingShare>& share = folder.share;
    StepWatch watch{harness};
    Form* page = nullptr;
    int16_t startIndex = -1;
    std::vector<InstalledLanguage> startLanguages;
};

} // namespace

// The computer changed the language file while the USB screen was open: the screen closes at once,
// the old texts stay while the file waits, and the file's new texts are in force once it came.
TEST_F(HungFolderLanguage, ClosingTheUsbScreenDoesNotWaitForTheLanguageFiles)
{
    if (!mount("de"))
        GTEST_SKIP() << share->reason();
    ASSERT_EQ(text(cTEXT), "Zur\u00fcck");
    onFirmware([] { FormManager::instance(nullptr)->addForm(new FormUsb(), true); });
    ASSERT_NE(top<FormUsb>(), nullptr);
    EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
    putFile("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}, {\"id\": 12, \"text\": \"Neu\"}]");
    hang(
        "USB screen closed", [&] { tap(KEY_ESC); },
        [&] {
            EXPECT_EQ(harness.manager()->getActiveForm(), page) << "closed at once";
            EXPECT_EQ(text(cTEXT), "Zur\u00fcck") << "the old texts while the file waits";
        });
    EXPECT_EQ(text(cTEXT), "Neu");
    EXPECT_STREQ(config.getLanguage(), "de");
}

class HungFolderLanguageChoice : public HungFolderLanguage, public ::testing::WithParamInterface<bool>
{
};

// A language chosen in the list is applied once its files came, and the screen is built again in
// it; or, when the screen was closed meanwhile, the settings are saved with it and every screen
// closes, as a change closes them.
TEST_P(HungFolderLanguageChoice, ChoosingALanguageDoesNotWaitForItsFiles)
{
    const bool closedMeanwhile = GetParam();
    if (!mount("en"))
        GTEST_SKIP() << share->reason();
    FormConfig* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_GE(locale.getIndexByCode("de"), 0);
    hang(
        closedMeanwhile ? "language chosen, settings closed" : "language chosen in the system settings",
        [&] {
            choose(settings, "de");
            if (closedMeanwhile)
                tap(KEY_ESC);
        },
        [&] {
            EXPECT_STREQ(config.getLanguage(), "en");
            EXPECT_EQ(text(0), "English");
            EXPECT_EQ(top<FormConfig>() == nullptr, closedMeanwhile);
        });
    EXPECT_STREQ(config.getLanguage(), "de");
    EXPECT_EQ(text(0), "Deutsch");
    if (closedMeanwhile) {
        EXPECT_TRUE(beatUntil([this] { return harness.manager()->getActiveForm() == page; }));
        EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
        EXPECT_NE(sourceFile("Config.jsn").find("\"de\""), std::string::npos) << "saved with the new language";
    } else {
        ASSERT_EQ(top<FormConfig>(), settings);
        EXPECT_STREQ(settings->languageList->shownText(), "Deutsch") << "built again in it";
        tap(KEY_ESC);
        EXPECT_TRUE(beatUntil([this] { return harness.manager()->getActiveForm() == page; }));
    }
}

INSTANTIATE_TEST_SUITE_P(OpenOrClosed, HungFolderLanguageChoice, ::testing::Bool());

// Chinese needs its glyph files: they are read with the texts, the faces draw the stand-in glyph
// until they came, and the glyphs are drawn once in.
// The screenshot switch, then a language chosen in the system settings, while the folder holds:
// the step keeps its pace and the old language stays in force meanwhile; once the folder answers
// the picture lands whole under the next free number and says so, and the language is in force.
TEST_F(HungFolderLanguage, AScreenshotAndALanguageChosenWhileTheFolderHoldsLandOnceItAnswers)
{
    if (!mount("en"))
        GTEST_SKIP() << share->reason();
    // The switch the pilot set for screenshots before.
    onFirmware([] { config.screenshotSwitch = hostSwitch(cSWITCH_SLOT); });
    harness.inputs().set(cSWITCH_SLOT, -4000);
    beat();
    beat();
    FormConfig* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    hang(
        "a screenshot, then German chosen",
        [&] {
            harness.inputs().set(cSWITCH_SLOT, 4000);
            beat();
            choose(settings, "de");
        },
        [&] {
            EXPECT_STREQ(config.getLanguage(), "en");
            EXPECT_EQ(text(0), "English");
            EXPECT_TRUE(sourceFile("Screen001.png").empty()) << "not written while the folder holds";
        });
    harness.inputs().set(cSWITCH_SLOT, -4000);
    beat();
    config.screenshotSwitch.reset();
    EXPECT_STREQ(config.getLanguage(), "de");
    EXPECT_EQ(text(cTEXT), "Zur\u00fcck");
    const std::string picture = sourceFile("Screen001.png");
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << "a whole picture";
    EXPECT_TRUE(std::any_of(watch.said.begin(), watch.said.end(),
                            [](const std::string& said) { return said.find("Screen001.png") != std::string::npos
                                                                 && said.find("Not written") == std::string::npos; }))
        << "the picture's name said once it landed";
    tap(KEY_ESC);
}

TEST_F(HungFolderLanguage, ChoosingChineseLoadsItsGlyphFilesOnceTheyCame)
{
    putFile("Lang/zh/lang.jsn", builtInLanguageFile("zh"));
    DataFolder::copyGlyphFiles(source.path());
    if (!mount("en"))
        GTEST_SKIP() << share->reason();
    FormConfig* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_GE(locale.getIndexByCode("zh"), 0);
    hang(
        "Chinese chosen in the system settings", [&] { choose(settings, "zh"); },
        [&] {
            EXPECT_STREQ(config.getLanguage(), "en");
            EXPECT_EQ(FontFile::m_fontFiles[FONT_NORMAL].count, 0) << "no glyph file while it waits";
        });
    EXPECT_STREQ(config.getLanguage(), "zh");
    EXPECT_GT(FontFile::m_fontFiles[FONT_NORMAL].count, 0);
    EXPECT_FALSE(FontFile::m_loadError);
    tap(KEY_ESC);
}

// Files that cannot be used keep what the loaders did when they read on the step: a damaged text
// file leaves the texts read before the damage over English, and damaged glyph files leave the
// language as it was, with the status message; nothing is half applied.
TEST_F(HungFolderLanguage, DamagedLanguageFilesFallBackAsBefore)
{
    putFile("Lang/de/lang.jsn", "[{\"id\": 1, \"text\": \"Deutsch\"}, {\"id\": 12, \"text\": \"Zur");
    putFile("Lang/zh/lang.jsn", builtInLanguageFile("zh"));
    DataFolder::copyGlyphFiles(source.path());
    putFile("Lang/zh/f18std.kft", "not a glyph file");
    if (!mount("en"))
        GTEST_SKIP() << share->reason();
    FormConfig* settings = openSettings();
    ASSERT_NE(settings, nullptr);

    choose(settings, "zh");
    EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
    beat();
    EXPECT_STREQ(config.getLanguage(), "en");
    EXPECT_EQ(text(0), "English");
    ASSERT_NE(Form::getStatusMessage(), nullptr);
    EXPECT_NE(std::string(Form::getStatusMessage()).find("Chinese font file"), std::string::npos);

    choose(settings, "de");
    EXPECT_TRUE(beatUntil([] { return !FileWork::busy(); }));
    beat();
    EXPECT_STREQ(config.getLanguage(), "de");
    EXPECT_EQ(text(0), "Deutsch") << "what was read before the damage";
    EXPECT_EQ(text(cTEXT), locale.getDefault(static_cast<LocaleMessages>(cTEXT)));
    tap(KEY_ESC);
}

// Unlocked with the changes dropped: the settings, their language and timer sound lists and the
// model are read on the worker, the lock screen takes no key meanwhile, and the stored settings
// and model are in force once they came, every screen closed.
TEST_F(HungFolderLanguage, ReloadingAfterTheUnlockDoesNotWaitForTheFolder)
{
    if (!mount("de"))
        GTEST_SKIP() << share->reason();
    onFirmware([] {
        config.setModelFile("0001Stored.jsn");
        Model stored(config.getChannels());
        stored.name.assign("Stored");
        std::strcpy(stored.fileName, "0001Stored.jsn");
        stored.state = 1;
        EXPECT_EQ(stored.save(true), 0);
        EXPECT_EQ(config.save(), 0);
        config.model.name.assign("Changed");
        config.setUserName("Someone else");
    });
    config.setLocked(57, true);
    onFirmware([] { FormManager::instance(nullptr)->addForm(new FormPassword(false), true); });
    tap(KEY_2);
    tap(KEY_2);
    tap(KEY_3);
    tap(KEY_5);
    ASSERT_FALSE(config.isLocked());
    hang(
        "unlocked, changes dropped", [&] { tap(KEY_1); },
        [&] {
            EXPECT_NE(top<FormPassword>(), nullptr) << "waits for the files";
            EXPECT_STREQ(config.model.name.c_str(), "Changed");
        });
    EXPECT_TRUE(beatUntil([this] { return harness.manager()->getActiveForm() == page; }));
    EXPECT_STREQ(config.model.name.c_str(), "Stored");
    EXPECT_STRNE(config.getUserName(), "Someone else");
    EXPECT_STREQ(config.getLanguage(), "de");
    EXPECT_EQ(text(cTEXT), "Zur\u00fcck");
}
