/*
 * Checks the widgets that show text or react to KEY_ENTER: formatted labels, links, the text box
 * and buttons. Texts and marks are read straight from the objects, while the key tests run a
 * screen in a WidgetHarness: widgets are added and callbacks attached first, then start is called
 * and keys are tapped. What the key tests pin down is mainly when a callback runs, at once or only
 * after an opened screen has closed, and that the focus then goes back to the frame.
 */
#include "graphics/Images.h"
#include "settings/Config.h"
#include "tests/ui/ProbeForm.h"
#include "tests/ui/widgets/PaintProbe.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Textbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Knows the name "v" with its argument count, and "twice(n)".
int exprNames(const char* name, int count, int* args, bool* found, void* context)
{
    if (std::strcmp(name, "v") == 0) {
        *found = true;
        return *static_cast<int*>(context);
    }
    if (std::strcmp(name, "twice") == 0 && count == 1) {
        *found = true;
        return 2 * args[0];
    }
    // An unknown name ends as 0 and leaves *found as the caller set it.
    return 0;
}

TEST(LabelFormattedText, ExpressionsInDecimalAndHexadecimalForms)
{
    struct Case
    {
        const char* tpl;
        const char* text;
    };
    // A digit after the closing brace sets the decimals, so 1234 with 2 reads 12.34; a digit
    // before X sets the number of hexadecimal digits, so -1 with 4 is cut to FFFF. An unclosed
    // brace drops the rest of the template, and a broken expression counts as 0.
    const Case cases[] = {
        {"{255}2X", "FF"},
        {"{255}4X", "00FF"},
        {"{255}X", "FF"},
        {"{255}x!", "FF!"},
        {"{255}1", "25.5"},
        {"{255}", "255"},
        {"{1234}2 V", "12.34 V"},
        {"{-1}4X", "FFFF"},
        {"{74565}15X", "12345"},
        {"a{1+2}{3}b", "a33b"},
        {"Mode {2*3", "Mode "},
        {"{v()}/{twice(21)}", "7/42"},
        {"{v(}", "0"},
        {"", ""},
    };
    int seven = 7;
    String text;
    for (const Case& c : cases) {
        LabelFormatted label(c.tpl, FONT_NORMAL);
        label.setExprParser(exprNames, &seven);
        label.getFormattedText(text);
        EXPECT_STREQ(text.c_str(), c.text) << c.tpl;
    }
    LabelFormatted noParser("{v()}+{1}", FONT_NORMAL);
    noParser.getFormattedText(text);
    EXPECT_STREQ(text.c_str(), "0+1");
}

TEST(LabelAlignment, CentreOffMeansRight)
{
    Label label("Text", FONT_NORMAL);
    EXPECT_FALSE(label.isFocusable());
    EXPECT_EQ(label.padding, 10);
    label.setCenterAlignment(true);
    EXPECT_TRUE(label.alignCenter);
    EXPECT_FALSE(label.alignRight);
    label.setCenterAlignment(false);
    EXPECT_FALSE(label.alignCenter);
    EXPECT_TRUE(label.alignRight);
    label.setAlignment(false);
    EXPECT_FALSE(label.alignRight);
}

TEST(LinkSmallMarks, TheForwardMarkIsCutByCharacters)
{
    // The label is 8 bytes but 7 characters long, since its \xC3\xBC is one letter. Mixing the two
    // counts while cutting would take too much or leave part of the mark. The blank before the
    // mark stays.
    LinkSmall link("Men\xC3\xBC >>", 100, FONT_NORMAL);
    EXPECT_TRUE(link.forwardMark);
    EXPECT_FALSE(link.backMark);
    EXPECT_STREQ(link.text.c_str(), "Men\xC3\xBC ");
    // Unlike the constructor, setLabel leaves the >> in the text.
    link.setLabel("Weiter >>");
    EXPECT_TRUE(link.forwardMark);
    EXPECT_STREQ(link.text.c_str(), "Weiter >>");

    LinkSmall back("  << Back", 100, FONT_NORMAL);
    EXPECT_TRUE(back.backMark);
    EXPECT_FALSE(back.forwardMark);
    LinkSmall bare(">>", 100, FONT_NORMAL);
    EXPECT_TRUE(bare.forwardMark);
    EXPECT_STREQ(bare.text.c_str(), "");
}

Form* probeFactory(void*)
{
    auto* probe = new ProbeForm(0);
    probe->closeKey = KEY_ESC;
    return probe;
}

// Menu rows start their texts at one x whatever the width of their pictures: the 16 px servo
// picture among the 24 px ones included, focused or not.
TEST(LinkPaint, TextsOfAMenuStartInOneColumn)
{
    PaintProbe probe;
    for (bool focus : {false, true}) {
        SCOPED_TRACE(focus ? "focused" : "unfocused");
        auto textColumns = [&](const Image* icon) {
            Link link("Servo", 300, nullptr, icon);
            // The probe is called without its focus argument, so the widget's own flag is set or
            // cleared here for each pass.
            link.flags = static_cast<uint8_t>(focus ? link.flags | FormComponent::FLAG_FOCUSED
                                                    : link.flags & ~FormComponent::FLAG_FOCUSED);
            const QImage shot = probe.paint(link, 300, link.height);
            // Right of the widest picture's column: only the text.
            QImage text = shot.copy(PaintProbe::X + 5 + 24, PaintProbe::Y, 200, link.height - 1);
            return text;
        };
        // If each text started right after its own picture, the servo row's would stand 8 px
        // further left (16 instead of 24) and the crops would differ.
        const QImage reference = textColumns(&Images::Basic);
        EXPECT_EQ(textColumns(&Images::Servos), reference);
        EXPECT_EQ(textColumns(&Images::Timer), reference);
    }
}

TEST(LinkKeys, OpensTheFactoryScreenAndCallsBackAfterItCloses)
{
    WidgetHarness ui;
    auto* link = ui.add(new Link("Setup", -1, probeFactory, nullptr));
    auto* plain = ui.add(new Link("Nothing", -1, nullptr, nullptr));
    CallbackRecorder recorder;
    CallbackRecorder plainRecorder;
    recorder.attach<Link>(link, [](Link*) { return 1L; });
    plainRecorder.attach<Link>(plain, [](Link*) { return 2L; });
    ui.start();
    EXPECT_EQ(link->height, 26);
    // The callback waits for the opened screen: nothing after KEY_ENTER, one entry after KEY_ESC
    // has closed it. The second link has no factory, so its KEY_ENTER opens nothing and calls
    // nothing.
    ui.tap(KEY_ENTER);
    EXPECT_NE(ui.manager()->getActiveForm(), ui.screen);
    EXPECT_TRUE(recorder.seen.empty());
    ui.tap(KEY_ESC);
    EXPECT_EQ(ui.manager()->getActiveForm(), ui.screen);
    EXPECT_EQ(recorder.seen, (std::vector<long>{1}));
    EXPECT_TRUE(ui.screen->frame->isFocused());

    ui.tap(KEY_UP);
    EXPECT_TRUE(plain->isFocused());
    ui.tap(KEY_ENTER);
    EXPECT_EQ(ui.manager()->getActiveForm(), ui.screen);
    EXPECT_TRUE(plainRecorder.seen.empty());
    EXPECT_TRUE(ui.screen->frame->isFocused());
}

TEST(LinkSmallKeys, EnterCallsBackAndReturnsTheFocus)
{
    WidgetHarness ui;
    auto* link = ui.add(new LinkSmall("More >>", 200, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<LinkSmall>(link, [](LinkSmall*) { return 1L; });
    ui.start();
    ui.tap(KEY_ENTER);
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_TRUE(ui.screen->frame->isFocused());
}

TEST(TextboxKeys, TheCallbackRunsAfterACancelledDialog)
{
    WidgetHarness ui;
    auto* box = ui.add(new Textbox(String("Glider"), 16, FONT_NORMAL));
    CallbackRecorder recorder;
    // The recorder stores the text's length, so the single entry 6 shows both that cancelling
    // calls back and that "Glider" is unchanged.
    recorder.attach<Textbox>(box, [](Textbox* b) { return static_cast<long>(b->getValue()->length()); });
    ui.start();
    ui.tap(KEY_ENTER);
    EXPECT_NE(ui.manager()->getActiveForm(), ui.screen) << "the keyboard is open";
    EXPECT_TRUE(recorder.seen.empty());
    ui.tap(KEY_ESC);
    EXPECT_EQ(recorder.seen, (std::vector<long>{6}));
    EXPECT_STREQ(box->getValue()->c_str(), "Glider");
    EXPECT_EQ(ui.manager()->getActiveForm(), ui.screen);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_FALSE(ui.screen->saw(KEY_ENTER));
}

// Three plain buttons and a toggle in one row; the callback sees (button number, selected).
class ButtonRow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        row = new Row(4);
        for (int i = 0; i < 4; ++i) {
            buttons[i] = new Buttonbox(String("B"), nullptr, FONT_NORMAL);
            buttons[i]->setCallback(&ButtonRow::hook, this);
            row->addComponent(buttons[i]);
        }
        buttons[0]->selected = true;
        buttons[3]->toggle = true;
        ui.add(row);
        ui.start();
    }
    // Packs number and state into one value: 11 is button 1 selected, 30 is button 3 released.
    static void hook(void* context, FormComponent* sender)
    {
        auto* self = static_cast<ButtonRow*>(context);
        for (int i = 0; i < 4; ++i) {
            if (self->buttons[i] == sender)
                self->calls.push_back(10 * i + self->buttons[i]->selected);
        }
    }
    std::vector<bool> states() const
    {
        std::vector<bool> out;
        for (Buttonbox* b : buttons)
            out.push_back(b->selected);
        return out;
    }

    WidgetHarness ui;
    Row* row = nullptr;
    Buttonbox* buttons[4] = {};
    std::vector<int> calls;
};

TEST_F(ButtonRow, PlainButtonsAreARadioGroupAndTheToggleFlips)
{
    ui.tap(KEY_ENTER);
    ui.tap(KEY_UP);
    ui.tap(KEY_ENTER);
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false, false}));
    // Button 0 reports its release (0) before button 1 reports its selection (11). Pressing button
    // 1 again calls nothing, as it is already selected.
    EXPECT_EQ(calls, (std::vector<int>{0, 11}));
    ui.tap(KEY_ENTER);
    EXPECT_EQ(calls, (std::vector<int>{0, 11}));

    calls.clear();
    // Two steps lead from button 1 to the toggle, button 3. Its first press gives 10 and 31, its
    // second 30; switching it off does not bring button 1 back, so nothing stays selected.
    ui.tap(KEY_UP);
    ui.tap(KEY_UP);
    ui.tap(KEY_ENTER);
    ui.tap(KEY_ENTER);
    // The toggle's press also releases the radio button of its row.
    EXPECT_EQ(calls, (std::vector<int>{10, 31, 30}));
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false}));
}

TEST(ButtonboxInFrame, KeepsItsStateAndCallsNothing)
{
    WidgetHarness ui;
    auto* button = ui.add(new Buttonbox(String("Go"), nullptr, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<Buttonbox>(button, [](Buttonbox* b) { return static_cast<long>(b->selected); });
    ui.start();
    // Outside a Row, KEY_ENTER neither selects the button nor calls back.
    ui.tap(KEY_ENTER);
    EXPECT_FALSE(button->selected);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(ui.screen->frame->isFocused());
}

} // namespace
