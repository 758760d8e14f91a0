/*
 * Runs the explorer and the device editor against simulated receivers, using the device
 * descriptions that DataFolder copies into an emptied folder. A test either lets the explorer find
 * the receiver or calls detect() and then openEditor(), which needs the receiver to be in the
 * device table. From there keys move between rows and pages, and stepUntil() waits for the
 * editor's frame to become visible, since it is hidden while values are read. The language and the
 * device table are global state shared by the tests.
 */
#include "app/DataFolder.h"
#include "devices/DeviceSettings.h"
#include "screens/devices/FormDeviceEdit.h"
#include "tests/screens/devices/DeviceScreensFixture.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Link.h"

#include <QDir>

#include <string>
#include <vector>

namespace {

constexpr uint32_t K4 = FormDevices::cSIM_RECEIVER_1;
constexpr uint32_t TORN = FormDevices::cSIM_RECEIVER_2;
constexpr uint32_t LUN3 = FormDevices::cSIM_RECEIVER_900;

// A data folder whose "Devices" holds only what the set-up puts there.
class SimulatedDevices : public DeviceScreensFixture
{
protected:
    void SetUp() override
    {
        DeviceScreensFixture::SetUp();
        const QString folder = QString::fromStdString(harness.dataDir().path());
        // The base set-up has to come first, because whatever it left in the folder is to be
        // removed; copying before the removal would delete the shipped descriptions as well.
        QDir(folder + "/Devices").removeRecursively();
        DataFolder::copyDeviceFiles(folder);
    }
    void TearDown() override
    {
        // Some tests switch to German, and the language is global, so it is put back for the tests
        // that expect English labels.
        std::strcpy(config.language, "en");
        DeviceScreensFixture::TearDown();
    }

    // The simulated receiver `id` as its detection answer describes it, active in the table.
    void detect(uint32_t id)
    {
        harness.runOnFirmware([id] {
            Model::startEditing();
            // Only the id is given; name and the other fields stay empty or zero. State 1 is then
            // waited for, because it is reached through later steps and not by this call.
            deviceSettings.addDevice(id, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0);
            model().finishEditing(false);
        });
        ASSERT_TRUE(stepUntil([id] { return deviceSettings.getDeviceState(id) == 1; }));
    }
    FormDeviceEdit* openEditor(uint32_t id)
    {
        openOnFirmware([id] { return new FormDeviceEdit(&model(), &deviceSettings, id); });
        auto* editor = dynamic_cast<FormDeviceEdit*>(top());
        EXPECT_NE(editor, nullptr);
        if (editor) {
            // A page stays hidden until its values have been read, so rows looked up or focused
            // earlier might not be the final ones.
            EXPECT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible(); }, 300));
        }
        return editor;
    }
    // The frame row whose labels read `text`; -1 when none.
    static int rowLabelled(Form* form, const std::string& text)
    {
        for (int row = 0; row < form->rootFrame->getComponentsCount(); ++row) {
            // The whole joined text has to match, so "Failsafe" does not find the row "Failsafe
            // delay". The first match wins.
            if (rowLabels(form, row) == text)
                return row;
        }
        return -1;
    }
    static int linkRow(Form* form, const char* text)
    {
        for (int row = 0; row < form->rootFrame->getComponentsCount(); ++row) {
            // A link shows its trailing ">>" as an arrow of its own: the text is matched by its start.
            auto* link = dynamic_cast<LinkSmall*>(form->rootFrame->getComponent(row));
            // Only the start is compared, so the text passed in must not also begin an earlier
            // link on the page.
            if (link && std::string(link->text.c_str()).compare(0, std::strlen(text), text) == 0)
                return row;
        }
        return -1;
    }
    static Intbox* intIn(Form* form, int row)
    {
        auto* r = dynamic_cast<Row*>(form->rootFrame->getComponent(row));
        // Child 0 is the row's label and child 1 its number. A row that is no Row, or whose second
        // child is something else, gives null.
        return r ? dynamic_cast<Intbox*>(r->getComponent(1)) : nullptr;
    }
    // The pages form a stack with the shown page at its end, so it must not be empty. In the
    // wizard test it grows from page 1 to 1, 3, 4 and shrinks back to 1.
    static unsigned char topPage(FormDeviceEdit* editor) { return editor->pages[editor->pages.count() - 1].page; }
};

TEST_F(SimulatedDevices, EveryPageOfTheShippedDescriptionsLoadsInEachLanguage)
{
    struct Case
    {
        const char* name;
        uint16_t hw;
        std::vector<unsigned char> pages;
    };
    // The name and hardware number select the description, and the page numbers are those that
    // must load from it; page 1 comes first in each case.
    const Case cases[] = {
        {"K4 QV", 0x06A1, {1, 2, 3, 4}},
        {"TORN QV", 0x0675, {1, 2}},
        {"LUN3", 0x06A1, {1}},
    };
    for (const char* language : {"en", "de"}) {
        std::strcpy(config.language, language);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            Device device;
            std::strcpy(device.name, c.name);
            device.hw = c.hw;
            device.protocol = 1;
            DeviceSettings settings;
            for (unsigned char page : c.pages) {
                // The last argument is true for the first page only, so the later pages are loaded
                // into the same settings object one after another.
                ASSERT_EQ(settings.loadAllSettings(&device, page, "", page == c.pages.front()), 0) << int(page);
                EXPECT_GT(settings.items.count(), 0u) << int(page);
                EXPECT_FALSE(settings.name.isEmpty()) << int(page);
                EXPECT_STREQ(settings.language, language);
                // The simulator answers every read with zeros: a value read again on a timer
                // would undo what the pilot writes.
                for (unsigned i = 0; i < settings.items.count(); ++i) {
                    GuiParam& item = settings.items[i];
                    // Not every item has a parameter behind it; those give null and are skipped.
                    // The rest may be refreshed on a timer only if they cannot be written.
                    const DeviceParam* param = settings.getParamById(static_cast<unsigned short>(item.getParamId()));
                    if (item.refresh != 0 && param) {
                        EXPECT_FALSE(param->isWritable()) << int(page) << " item " << i;
                    }
                }
            }
        }
    }

    DeviceSettings settings;
    Vector<DeviceDesc> rows;
    ASSERT_EQ(settings.getDeviceDatabase(rows), 0);
    std::vector<std::string> names;
    for (const DeviceDesc& row : rows)
        names.push_back(row.name.c_str());
    // Compares order and number as well as names, so an extra description in the folder fails the
    // test too.
    EXPECT_EQ(names, (std::vector<std::string>{"K4 QV", "TORN QV", "LUN3"}));
}

TEST_F(SimulatedDevices, FreshFolderOpensTheK4QvAndAnEditedValueReachesTheReceiver)
{
    FormDevices* explorer = openExplorer();
    ASSERT_NE(explorer, nullptr);
    // Nothing calls detect() here: the explorer itself has to bring the receiver into the table.
    ASSERT_TRUE(stepUntil([] { return deviceSettings.getDeviceState(K4) == 1; }));
    harness.step(2);
    moveTo(explorer, 0);
    tap(KEY_ENTER);
    auto* editor = dynamic_cast<FormDeviceEdit*>(top());
    ASSERT_NE(editor, nullptr) << status();
    ASSERT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible(); }, 300));
    EXPECT_STREQ(editor->settings.name.c_str(), "K4 QV");

    // Each value stands in a row with its own label; the unit follows the number apart.
    const int delayRow = rowLabelled(editor, "Failsafe delay");
    ASSERT_GE(delayRow, 0);
    Intbox* delay = intIn(editor, delayRow);
    ASSERT_NE(delay, nullptr);
    String shown;
    // The box holds a whole number and shows it in tenths of a second: 0 reads " 0.0 s", and the 5
    // set below reads " 0.5 s".
    delay->getValueText(shown);
    EXPECT_STREQ(shown.c_str(), " 0.0 s");
    ASSERT_GE(rowLabelled(editor, "Failsafe"), 0) << "the list has its label";

    moveTo(editor, delayRow);
    tap(KEY_ENTER);
    // Five taps are enough from 0; the three spare ones allow for a tap that does not count. The
    // loop stops at 5, so the value cannot run past it.
    for (int i = 0; i < 8 && delay->value < 5; ++i)
        tap(KEY_UP);
    EXPECT_EQ(delay->value, 5);
    tap(KEY_ENTER);
    DeviceParam* param = editor->settings.getParamById(3);
    ASSERT_NE(param, nullptr);
    // The parameter takes the value as soon as the edit is closed, before the receiver has
    // answered.
    EXPECT_EQ(param->getValue(), 5);
    ASSERT_TRUE(stepUntil([editor] { return editor->noWritePending; }, 200)) << "the receiver confirms the write";
    // The simulator answers reads with zeros, so these further steps would reveal a later read
    // that overwrites the 5.
    harness.step(60);
    EXPECT_EQ(param->getValue(), 5);
    EXPECT_FALSE(param->flags & DeviceParam::FLAG_MODIFIED);
    delay->getValueText(shown);
    EXPECT_STREQ(shown.c_str(), " 0.5 s");
    tap(KEY_5);
    EXPECT_EQ(top(), explorer);
}

TEST_F(SimulatedDevices, K4QvWizardRunsToItsEndAndTheResetCommandAsksFirst)
{
    detect(K4);
    FormDeviceEdit* editor = openEditor(K4);
    ASSERT_NE(editor, nullptr);

    const int wizardRow = linkRow(editor, "Set-up wizard");
    ASSERT_GE(wizardRow, 0);
    moveTo(editor, wizardRow);
    tap(KEY_ENTER);
    // Following a link hides the frame and loads the new page, so each jump waits for it to be
    // visible again.
    ASSERT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible(); }, 300));
    EXPECT_EQ(topPage(editor), 3);
    EXPECT_EQ(editor->wizardPage, 1);
    EXPECT_EQ(editor->buttons[4].type, BUTTON_TEXT_ALT) << "Ok waits for the wizard's end";

    moveTo(editor, linkRow(editor, "Next"));
    tap(KEY_ENTER);
    // Visibility alone could still be that of the old page; a count of 3 proves that page 4 now
    // lies on top of 1 and 3.
    ASSERT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible() && editor->pages.count() == 3; }, 300));
    EXPECT_EQ(topPage(editor), 4);
    moveTo(editor, linkRow(editor, "Finish"));
    tap(KEY_ENTER);
    // Finishing takes both wizard pages off the stack at once, from three entries to one, and
    // wizardPage goes back to 0.
    ASSERT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible() && editor->pages.count() == 1; }, 300));
    EXPECT_EQ(topPage(editor), 1);
    EXPECT_EQ(editor->wizardPage, 0);

    moveTo(editor, linkRow(editor, "Reset to factory settings"));
    tap(KEY_ENTER);
    auto* question = dynamic_cast<FormYesNo*>(top());
    ASSERT_NE(question, nullptr);
    EXPECT_STREQ(question->question->c_str(), "Apply changes?");
    // KEY_5 accepts the question. The command then counts as pending until the receiver
    // acknowledges it, which is why the wait also looks for a negative pendingCommand.
    tap(KEY_5);
    EXPECT_EQ(top(), editor);
    ASSERT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible() && editor->pendingCommand < 0; }, 300))
        << "the acknowledged command reloads the page";
}

TEST_F(SimulatedDevices, RotaryKeysMoveTheFocusAfterARefreshAndThroughThePeriodicReads)
{
    detect(K4);
    FormDeviceEdit* editor = openEditor(K4);
    ASSERT_NE(editor, nullptr);
    Frame* frame = editor->rootFrame;
    // The first row that takes the focus need not be row 0, so its index is kept as the lower end
    // for the checks below.
    const int first = frame->getFocusIndex();
    tap(KEY_UP);
    ASSERT_NE(frame->getFocusIndex(), first);

    // F3 hides the page while every value is read again.
    tap(KEY_3);
    // The page has to be seen hidden first; otherwise the next wait could succeed on the page as
    // it was before the refresh.
    ASSERT_TRUE(stepUntil([editor] { return !editor->rootFrame->isVisible(); }, 20));
    ASSERT_TRUE(stepUntil([editor] { return editor->rootFrame->isVisible(); }, 300));
    const int afterRefresh = frame->getFocusIndex();
    // Picks a direction that has a row to go to: up from the first row, down from elsewhere. A key
    // pressed against the end would not move the focus and would fail for the wrong reason.
    tap(afterRefresh == first ? KEY_UP : KEY_DOWN);
    EXPECT_NE(frame->getFocusIndex(), afterRefresh) << "the rotary keys work right after the refresh";
    harness.step(400);
    const int later = frame->getFocusIndex();
    tap(later == first ? KEY_UP : KEY_DOWN);
    EXPECT_NE(frame->getFocusIndex(), later) << "and still 8 s later";

    // Presses falling on every step of the periodic reads (the voltage, once a second) all move
    // the focus, up to the last row and back.
    const int last = frame->getComponentsCount() - 1;
    uint32_t key = KEY_UP;
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        const int before = frame->getFocusIndex();
        // The direction changes only at the two ends and is kept in between, so the focus sweeps
        // the whole page back and forth.
        if (before == last)
            key = KEY_DOWN;
        else if (before == first)
            key = KEY_UP;
        harness.press(key);
        // Holding for 1 to 4 steps and pausing for 1 to 7 gives 28 combinations before they
        // repeat; round 5, for example, holds 2 steps and pauses 6. At 20 ms a step the 120 rounds
        // last about 15 s, so presses meet the once-a-second read at many different phases.
        harness.step(1 + i % 4);
        harness.release();
        EXPECT_NE(frame->getFocusIndex(), before);
        harness.step(1 + i % 7);
    }
}

TEST_F(SimulatedDevices, EachSimulatedReceiverOpensItsOwnPageInGerman)
{
    std::strcpy(config.language, "de");
    struct Case
    {
        uint32_t id;
        const char* firstRow;
    };
    // The first row differs from the English page for the first two receivers, which shows that
    // the German texts are used.
    for (const Case& c : {Case{K4, "Bildrate"}, Case{TORN, "Bildrate"}, Case{LUN3, "Failsafe"}}) {
        SCOPED_TRACE(c.id);
        detect(c.id);
        FormDeviceEdit* editor = openEditor(c.id);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(rowLabels(editor, 0), c.firstRow);
        EXPECT_FALSE(editor->settings.name.isEmpty());
        EXPECT_FALSE(editor->outdated) << "the description asks for no newer firmware than the receiver reports";
        // The editor is closed in every round, so the next one is opened over the same form as the
        // one before it.
        tap(KEY_5);
        EXPECT_NE(top(), editor);
    }
}

} // namespace
