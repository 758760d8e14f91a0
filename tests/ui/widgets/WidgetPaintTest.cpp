/*
 * Paints a list of widgets, focused and unfocused, into a view 24 pixels high at (100, 100) and
 * scans the whole frame buffer for stray pixels. The buffer is blackened before each paint, so a
 * pixel outside the view that is not black was drawn by the widget under test. The option texts
 * and the unit are declared before the widget list and therefore outlive the widgets that point to
 * them.
 */
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "ui/widgets/Bitmapbox.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Channelbox.h"
#include "ui/widgets/Datebox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/Textbox.h"
#include "ui/widgets/Timebox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Every widget, in every state it draws differently, painted into views from nothing to the
// whole screen width: nothing may be drawn outside the view.
TEST(WidgetPaint, EveryWidgetStaysInsideNarrowAndWideViews)
{
    SetColorProfile(0);
    Display display;
    String option("A rather long option text that does not fit");
    String* options[] = {&option};
    const char* const texts[] = {"Eins"};
    const char* files[] = {"none"};
    String unit("%");

    std::vector<std::unique_ptr<FormComponent>> widgets;
    // The list owns the widgets; the raw pointers kept for setting their state stay valid when the
    // vector grows, because only the owning pointers move.
    auto add = [&](FormComponent* w) { widgets.emplace_back(w); };
    auto* select = new Selectbox(options, 1, FONT_NORMAL, false);
    select->editing = 1;
    add(select);
    add(new CharSelectbox(texts, 1, FONT_BOLD));
    add(new KeyValueSelectbox(nullptr, nullptr, 0, FONT_NORMAL));
    add(new FileSelectbox(files, 1, FONT_NORMAL));
    for (int variant = 0; variant < 4; ++variant) {
        // The values are -100, -40, 20 and 80: the lower bound, then both sides of zero. Variants
        // 1 and 3 centre the bar, 2 and 3 are being edited, and 3 has its focus disabled.
        auto* box = new Intbox(-100, 100, variant * 60 - 100, 1, 5, &unit, FONT_NORMAL);
        box->showBar = 1;
        box->centeredBar = variant & 1;
        box->editing = variant >= 2;
        box->greyWhenDisabled = 1;
        box->disableFocus(variant == 3);
        add(box);
    }
    auto* timer = new Intbox32(-356400000, 356400000, 356400000, 1, 9, nullptr, FONT_NORMAL);
    timer->showBar = 1;
    add(timer);
    auto* date = new Datebox(2024, 2, 29, FONT_NORMAL);
    date->field = Datebox::FIELD_YEAR;
    add(date);
    auto* time = new Timebox(true, -3723000, FONT_NORMAL);
    time->field = Timebox::FIELD_SIGN;
    add(time);
    add(new Channelbox(12, FONT_NORMAL));
    add(new Label("Label", true, 10, FONT_NORMAL));
    add(new LabelFormatted("{1}{2}X", FONT_NORMAL));
    add(new Link("Link", -1, nullptr, &Images::ListIcon));
    add(new LinkSmall("Next >>", -1, true, 10, FONT_NORMAL));
    add(new Textbox(String("Some text"), 20, FONT_NORMAL));
    auto* button = new Buttonbox(String("Button"), &Images::ConfirmSmall, FONT_NORMAL);
    button->selected = true;
    add(button);
    add(new Bitmapbox(":help", false, FONT_NORMAL));
    add(new Bitmapbox("none.bmp", false, FONT_NORMAL));

    for (int width : {0, 1, 5, 40, 120, 320}) {
        for (auto& widget : widgets) {
            for (bool focused : {false, true}) {
                // Clearing for each paint keeps one widget's pixels from being counted against the
                // next.
                DisplayAdapter root(&display);
                root.setColor(0xFF000000u);
                root.filledRectangle(0, 0, Display::WIDTH, Display::HEIGHT);
                DisplayAdapter view(&root);
                view.setDimensions(100, 100, static_cast<unsigned short>(width), 24);
                widget->setFocus(focused);
                widget->printComponent(&view, focused);
                const unsigned char* buffer = display.getFrameBuffer();
                int outside = 0;
                for (int y = 0; y < Display::HEIGHT; ++y) {
                    for (int x = 0; x < Display::WIDTH; ++x) {
                        // At width 0 this is true for no pixel, so anything drawn at all counts as
                        // outside.
                        if (x >= 100 && x < 100 + width && y >= 100 && y < 124)
                            continue;
                        const unsigned char* p = buffer + y * Display::BYTES_PER_ROW + 3 * x;
                        outside += p[0] != 0 || p[1] != 0 || p[2] != 0;
                    }
                }
                // The reference points into the vector, so the subtraction gives the widget's
                // index in the order of the add calls.
                EXPECT_EQ(outside, 0) << "widget " << (&widget - widgets.data()) << " width " << width;
            }
        }
    }
}

} // namespace
