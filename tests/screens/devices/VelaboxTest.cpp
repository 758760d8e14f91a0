/*
 * Checks the FormVelabox screen, which turns held keys into the byte KBButtons and shows the text
 * in velaboxText2. openBox() sets the model's flags before it adds the form, because they decide
 * which boxes key 5 offers; the harness then steps the firmware and the tests read the byte, the
 * key 5 label and the open forms. Flags, text and lock code are global, so TearDown() puts them
 * back.
 */
#include "devices/VelaboxText.h"
#include "model/Model.h"
#include "screens/devices/FormVelabox.h"
#include "settings/Config.h"
#include "tests/ui/DialogFixture.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormPassword.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Velabox : public DialogFixture
{
protected:
    void SetUp() override
    {
        std::strcpy(config.language, "en");
        DialogFixture::SetUp();
    }
    void TearDown() override
    {
        harness.runOnFirmware([] {
            config.model.statusFlags = 0;
            config.model.receiverFlags = 0;
            // Sixteen spaces are a blank line of the box, so no character stays behind for the
            // next test.
            std::memset(velaboxText2, ' ', 16);
        });
        config.lockCode = -1;
    }
    FormVelabox* openBox(uint8_t statusFlags, uint8_t receiverFlags)
    {
        harness.runOnFirmware([=] {
            config.model.statusFlags = statusFlags;
            config.model.receiverFlags = receiverFlags;
            FormManager::instance(nullptr)->addForm(FormVelabox::instance(nullptr), true);
        });
        // Null when another form lies on top, as the password form does when a lock is on.
        return dynamic_cast<FormVelabox*>(harness.manager()->getActiveForm());
    }
    static std::string keyFive(Form* form)
    {
        // Index 4 is key 5. The cast holds only while that button shows text, since its content
        // then points to a String.
        return static_cast<const String*>(form->buttons[4].content)->c_str();
    }
};

TEST_F(Velabox, KeyFiveCyclesTheBoxesOfTheModelsReceivers)
{
    struct Case
    {
        const char* what;
        uint8_t statusFlags;
        uint8_t receiverFlags;
        std::vector<std::string> labels; // key 5 before each press
        std::vector<uint8_t> keyBytes;   // KBButtons after each step
    };
    const std::vector<Case> cases = {
        {"second receiver", Model::STATUS_DOUBLE_PATH, 0, {"KB 1", "KB 2", "KB 1"}, {0xF1, 0xF3, 0xF1}},
        {"900 MHz receiver", 0, Model::RECEIVER_900, {"KB 1", "KB 900", "KB 1"}, {0xF1, 0xF5, 0xF1}},
        {"both",
         Model::STATUS_DOUBLE_PATH,
         Model::RECEIVER_900,
         {"KB 1", "KB 2", "KB 900", "KB 1"},
         {0xF1, 0xF3, 0xF5, 0xF1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int forms = formsOpen();
        FormVelabox* box = openBox(c.statusFlags, c.receiverFlags);
        ASSERT_NE(box, nullptr);
        // The label names the box in use and the low bits of the byte follow it: 0xF1 for KB 1,
        // 0xF3 for KB 2, 0xF5 for KB 900. The last entry of each case is KB 1 again, which proves
        // that the cycle wraps.
        for (size_t i = 0; i < c.labels.size(); ++i) {
            harness.step();
            EXPECT_EQ(keyFive(box), c.labels[i]);
            EXPECT_EQ(KBButtons.load(), c.keyBytes[i]);
            tap(KEY_5);
        }
        EXPECT_EQ(top<FormVelabox>(), box) << "key 5 does not close";
        tap(KEY_ESC);
        // Closing takes ten steps with the keys released, so twelve are enough for the form to go.
        harness.step(12);
        EXPECT_EQ(formsOpen(), forms);
    }
}

TEST_F(Velabox, HeldKeysClearTheirBits)
{
    FormVelabox* box = openBox(0, 0);
    ASSERT_NE(box, nullptr);
    harness.press(KEY_1 | KEY_3);
    harness.step();
    EXPECT_EQ(KBButtons.load(), 0x31) << "bits 7 and 6 cleared, 5 and 4 set";
    harness.release();
    harness.step();
    EXPECT_EQ(KBButtons.load(), 0xF1);
    // A held key clears its bit: 0xF1 without bits 5 and 4 is 0xC1. With keys 1 and 3 above, all
    // four upper bits are covered.
    harness.press(KEY_2 | KEY_4);
    harness.step();
    EXPECT_EQ(KBButtons.load(), 0xC1);
    harness.release();
    harness.step();
    tap(KEY_ESC);
    harness.step(12);
}

TEST_F(Velabox, OkClosesAfterTenReleasedSteps)
{
    const int forms = formsOpen();
    FormVelabox* box = openBox(0, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(keyFive(box), "Ok");
    harness.press(KEY_5);
    harness.step();
    harness.release();
    // The step with key 5 down counts too if the byte already reads 0xF1.
    int released = KBButtons.load() == 0xF1 ? 1 : 0;
    for (int i = 0; i < 20 && top<FormVelabox>() == box; ++i) {
        harness.step();
        // The form is checked again after the step, so the step that closes it is not counted. The
        // limit of 20 ends the loop should it never close.
        if (top<FormVelabox>() == box && KBButtons.load() == 0xF1)
            ++released;
    }
    EXPECT_EQ(formsOpen(), forms);
    EXPECT_EQ(released, 10) << "ten steps of released keys while the screen is still open";
    const uint8_t after = KBButtons.load();
    // Once closed, the two lowest bits are clear and the four key bits are set, so 0xF0 passes and
    // 0xF1 does not.
    EXPECT_EQ(after & 0x03, 0);
    EXPECT_EQ(after & 0xF0, 0xF0);
}

TEST_F(Velabox, BoxBytesShowInTheDisplayCharacterSet)
{
    harness.runOnFirmware([] { velaboxText2[0] = 0x7E; });
    FormVelabox* box = openBox(0, 0);
    ASSERT_NE(box, nullptr);
    const QImage withGlyph = harness.frame();
    harness.step(3);
    // The byte 0x7E becomes "»" and the other fifteen places stay blank, sixteen characters in
    // all.
    EXPECT_EQ(std::string(box->line.c_str()), "»" + std::string(15, ' ')) << "the lower line as drawn";
    harness.runOnFirmware([] { velaboxText2[0] = ' '; });
    harness.step(3);
    EXPECT_NE(harness.frame(), withGlyph) << "the glyph is drawn and goes again";
    tap(KEY_ESC);
    harness.step(12);
}

TEST_F(Velabox, ALockStillOnClosesTheScreenAfterOneStep)
{
    config.lockCode = 11;
    const int forms = formsOpen();
    // openBox() would give null here, because the active form is the password form and not the
    // box.
    harness.runOnFirmware([] { FormManager::instance(nullptr)->addForm(FormVelabox::instance(nullptr), true); });
    ASSERT_NE(top<FormPassword>(), nullptr);
    ASSERT_NE(dynamic_cast<FormPassword*>(harness.manager()->getActiveForm()), nullptr);
    // Leaving the password form without a code keeps the lock on, so the box below it has to close
    // by itself.
    tap(KEY_ESC);
    harness.step(2);
    EXPECT_EQ(formsOpen(), forms);
}

} // namespace
