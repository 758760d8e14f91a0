/*
 * Drives the screen that edits which timers and telemetry values a flight mode displays. Tests
 * prepare the flight modes of the global model inside an editing bracket, open the screen and
 * press keys, then compare the stored lists with the boxes, buttons and focus shown. In global
 * mode an edit is expected in the other flight modes too, so several tests keep lists of different
 * content or length side by side.
 */
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/devices/FormDisplayedTimers.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/screens/support/ScreenKeys.h"
#include "ui/Row.h"
#include "ui/dialogs/FormInputTelemetry.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/TelemetrySelectBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Input slots for the switches of flight modes 3 and 1. TearDown sets both back to 0, so a later
// test does not start with a mode switched on.
constexpr int cMODE3_SLOT = 22;
constexpr int cMODE1_SLOT = 23;
constexpr int cTERMINAL_BOX = 7;

// Short form of a stored item, from which the tests build a TimerTelemList; doubleSize becomes a
// flag bit in its kind.
struct Item
{
    DisplayedType kind;
    int id;
    bool doubleSize;
};

class DisplayedItemsScreen : public ScreenKeys
{
protected:
    void TearDown() override
    {
        harness.inputs().set(cMODE3_SLOT, 0);
        harness.inputs().set(cMODE1_SLOT, 0);
    }
    static Model& model() { return config.model; }
    // Flight modes up to `count`, each with no items.
    void makeModes(int count)
    {
        Model::startEditing();
        // addFlightMode raises flightModeCount, which ends the loop. Modes that already exist are
        // kept, and the loop below empties their lists as well.
        while (model().flightModeCount < count) {
            FlightMode mode;
            ASSERT_EQ(model().addFlightMode(mode), 0);
        }
        for (int m = 0; m < count; ++m)
            model().flightModes[m].displayedItems.clear();
        model().finishEditing(false);
    }
    void setItems(int mode, const std::vector<Item>& items)
    {
        Model::startEditing();
        Vector<TimerTelemList>& list = model().flightModes[mode].displayedItems;
        list.clear();
        for (const Item& i : items) {
            TimerTelemList item(i.kind, i.id, 0);
            // The size flag shares the kind field with the item type, so it is added with OR;
            // tests that want the type alone call getType().
            if (i.doubleSize)
                item.kind |= TimerTelemList::FLAG_DOUBLE_SIZE;
            list.append(item);
        }
        model().finishEditing(false);
    }
    std::vector<int> ids(int mode)
    {
        std::vector<int> out;
        for (const TimerTelemList& item : model().flightModes[mode].displayedItems)
            out.push_back(item.itemId);
        return out;
    }
    FormDisplayedTimers* openScreen()
    {
        harness.open(new FormDisplayedTimers());
        return top<FormDisplayedTimers>();
    }
};

TEST_F(DisplayedItemsScreen, ShowsTheActiveFlightModeAndFollowsIt)
{
    // Modes 1 and 3 get lists of different length, so the component count tells which one is
    // drawn: the header row plus one item gives 2, plus two items gives 3.
    makeModes(4);
    setItems(1, {{DISPLAYED_BUILT_IN, 1, false}});
    setItems(3, {{DISPLAYED_BUILT_IN, 4, false}, {DISPLAYED_BUILT_IN, 9, false}});
    Model::startEditing();
    model().flightModes[1].modeSwitch = controlSwitch(cMODE1_SLOT);
    model().flightModes[3].modeSwitch = controlSwitch(cMODE3_SLOT);
    model().finishEditing(false);
    // One switch is moved high and the other low, which makes mode 3 active before the screen
    // opens.
    harness.inputs().set(cMODE3_SLOT, 4000);
    harness.inputs().set(cMODE1_SLOT, -4000);
    harness.step();
    ASSERT_EQ(model().actualFlightMode, 3);

    FormDisplayedTimers* screen = openScreen();
    EXPECT_EQ(screen->shownMode, 3);
    EXPECT_EQ(screen->rootFrame->getComponentsCount(), 3);
    // Both switches are now on and mode 1 is the one expected to be shown, although mode 3 was
    // active until here.
    harness.inputs().set(cMODE1_SLOT, 4000);
    harness.step(5);
    EXPECT_EQ(screen->shownMode, 1) << "within 100 ms";
    EXPECT_EQ(screen->rootFrame->getComponentsCount(), 2);
    ASSERT_EQ(screen->sourceBoxes.count(), 1u);
    // The box gives a position in the sources list, not an item id, so the id has to be looked up
    // there.
    const int index = screen->sourceBoxes[0]->selectedIndex();
    EXPECT_EQ(screen->sources[static_cast<unsigned>(index)].itemId, 1);
}

TEST_F(DisplayedItemsScreen, AddedItemLeftEmptyWhenTheChooserIsEscaped)
{
    makeModes(1);
    FormDisplayedTimers* screen = openScreen();
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON_ALT) << "Delete greyed on the header row";
    // Adding stores an empty item first and then opens the chooser as a third form. Escaping
    // closes the chooser but leaves the item in the list, with type DISPLAYED_EMPTY and id -1.
    tap(KEY_3);
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_ESC);
    EXPECT_EQ(formsOpen(), 2);
    ASSERT_EQ(model().flightModes[0].displayedItems.count(), 1u);
    EXPECT_EQ(model().flightModes[0].displayedItems[0].getType(), DISPLAYED_EMPTY);
    EXPECT_EQ(model().flightModes[0].displayedItems[0].itemId, -1);
    EXPECT_STREQ(screen->sourceBoxes[0]->shownText(), locale.get(25)->c_str());
    EXPECT_EQ(screen->rootFrame->getFocusIndex(), 1);
    EXPECT_EQ(screen->buttons[3].type, BUTTON_ICON);
    tap(KEY_3);
    tap(KEY_ESC);
    // Each row is 22 high with no gap: row 1 starts at 22 and row 2 at 44. The group lines are
    // placed by that multiplication, so a changed row height would draw them through the rows.
    EXPECT_EQ(screen->rootFrame->getComponentsTop(1), 22) << "group lines at 22 x row fall between rows";
    EXPECT_EQ(screen->rootFrame->getComponentsTop(2), 44);
}

TEST_F(DisplayedItemsScreen, TerminalBoxAsksNothingAndOffersTwoBoxesWithTwoPaths)
{
    makeModes(1);
    Model::startEditing();
    // The double path flag is set before the screen opens; the size box of a terminal item then
    // offers KB 1 and KB 2 instead of a display size.
    model().statusFlags |= Model::STATUS_DOUBLE_PATH;
    model().finishEditing(false);
    FormDisplayedTimers* screen = openScreen();
    tap(KEY_3);
    ASSERT_EQ(formsOpen(), 3);
    pickBuiltIn(screen->sources, cTERMINAL_BOX);
    EXPECT_EQ(formsOpen(), 2) << "no double-size question";
    Selectbox* size = screen->sizeBoxes[0];
    ASSERT_EQ(size->optionCount, 2);
    EXPECT_STREQ(size->options[0]->c_str(), "KB 1");
    EXPECT_STREQ(size->options[1]->c_str(), "KB 2");
    const TimerTelemList& stored = model().flightModes[0].displayedItems[0];
    EXPECT_EQ(stored.getType(), DISPLAYED_BUILT_IN);
    EXPECT_EQ(stored.itemId, cTERMINAL_BOX);

    Model::startEditing();
    // The complement is an int after promotion, hence the cast back to the width of the flags.
    model().statusFlags &= static_cast<uint8_t>(~Model::STATUS_DOUBLE_PATH);
    model().finishEditing(false);
    // The screen is closed and opened again so that its boxes are filled under the changed flag.
    tap(KEY_ESC);
    screen = openScreen();
    EXPECT_EQ(screen->sizeBoxes[0]->optionCount, 0) << "one path: no choice";

    // The terminal item is already at index 0, so this one is added at index 1. Its source is not
    // the terminal box, so a double-size question follows the choice, and KEY_5 answers yes.
    tap(KEY_3);
    pickBuiltIn(screen->sources, 4);
    ASSERT_EQ(formsOpen(), 3) << "another source asks for double size";
    tap(KEY_5);
    EXPECT_EQ(formsOpen(), 2);
    const TimerTelemList& added = model().flightModes[0].displayedItems[1];
    EXPECT_EQ(added.itemId, 4);
    EXPECT_NE(added.kind & TimerTelemList::FLAG_DOUBLE_SIZE, 0);
    // Index 1 of an ordinary size box stands for double size, matching the flag stored above.
    EXPECT_EQ(screen->sizeBoxes[1]->selectedIndex(), 1);
}

TEST_F(DisplayedItemsScreen, SeparatorRows)
{
    const Item single{DISPLAYED_BUILT_IN, 1, false};
    const Item twice{DISPLAYED_BUILT_IN, 1, true};
    const Item terminal{DISPLAYED_BUILT_IN, cTERMINAL_BOX, false};
    const Item timer{DISPLAYED_TIMER, 1, false};
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        std::vector<short> rows;
    };
    // Expected values are screen rows that start a new group. The header is row 0, so item i is on
    // row i + 1: of seven singles the first six share a group and the seventh, on row 7, starts
    // the next. After five singles a double no longer fits, so its own row 6 is the answer. A
    // terminal box behind one single starts a group on row 2 and shares it with two singles, which
    // puts the last single on row 5.
    const Case cases[] = {
        {"single, double, double, single", {single, twice, twice, single}, {4}},
        {"seven singles", {single, single, timer, single, single, single, single}, {7}},
        {"double after five", {single, single, single, single, single, twice}, {6}},
        {"terminal box after one", {single, terminal, single, single, single}, {2, 5}},
        {"terminal box first", {terminal, single, single, single}, {4}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<TimerTelemList> items;
        for (const Item& i : c.items) {
            TimerTelemList item(i.kind, i.id, 0);
            if (i.doubleSize)
                item.kind |= TimerTelemList::FLAG_DOUBLE_SIZE;
            items.push_back(item);
        }
        // separatorRows fills just the first n entries and returns n. The rest of the array stays
        // uninitialised, so the comparison stops there.
        short rows[cMAX_DISPLAYED_TIMERS];
        const int n = FormDisplayedTimers::separatorRows(items.data(), static_cast<int>(items.size()), rows);
        EXPECT_EQ(std::vector<short>(rows, rows + n), c.rows) << c.what;
    }
}

TEST_F(DisplayedItemsScreen, GlobalModeAsksAndCopiesTheShownList)
{
    makeModes(2);
    Model::startEditing();
    model().globalFlags &= static_cast<uint8_t>(~Model::GLOBAL_TELEMETRY);
    model().finishEditing(false);
    // The lists of the two modes differ, so a copy from mode 0 to mode 1 can be seen in the ids: 9
    // alone before, 1 and 4 after.
    setItems(0, {{DISPLAYED_BUILT_IN, 1, false}, {DISPLAYED_BUILT_IN, 4, true}});
    setItems(1, {{DISPLAYED_BUILT_IN, 9, false}});
    FormDisplayedTimers* screen = openScreen();
    ASSERT_EQ(screen->rootFrame->getFocusIndex(), 0);
    EXPECT_EQ(screen->scopeButton->image, &Images::Single);

    // Focus is on the header row, where ENTER presses the scope button. Going from single to
    // global would overwrite other lists, so a question comes first; KEY_1 declines and KEY_5
    // accepts.
    tap(KEY_ENTER);
    ASSERT_EQ(formsOpen(), 3);
    tap(KEY_1);
    EXPECT_EQ(model().globalFlags & Model::GLOBAL_TELEMETRY, 0);
    EXPECT_EQ(ids(1), std::vector<int>{9}) << "no changes no list";
    EXPECT_EQ(screen->scopeButton->image, &Images::Single);

    tap(KEY_ENTER);
    tap(KEY_5);
    EXPECT_NE(model().globalFlags & Model::GLOBAL_TELEMETRY, 0);
    EXPECT_EQ(ids(1), (std::vector<int>{1, 4}));
    // The copy carries the size flag along with the id.
    EXPECT_NE(model().flightModes[1].displayedItems[1].kind & TimerTelemList::FLAG_DOUBLE_SIZE, 0);
    EXPECT_EQ(screen->scopeButton->image, &Images::Global);

    // Returning to single mode overwrites no list, so the flag changes at once and no third form
    // opens.
    tap(KEY_ENTER);
    EXPECT_EQ(formsOpen(), 2) << "back to single asks nothing";
    EXPECT_EQ(model().globalFlags & Model::GLOBAL_TELEMETRY, 0);
    EXPECT_EQ(screen->scopeButton->image, &Images::Single);
}

TEST_F(DisplayedItemsScreen, GlobalMovesReachEveryFlightModeOfEqualLength)
{
    makeModes(3);
    Model::startEditing();
    model().globalFlags |= Model::GLOBAL_TELEMETRY;
    model().finishEditing(false);
    setItems(0, {{DISPLAYED_BUILT_IN, 1, false}, {DISPLAYED_BUILT_IN, 4, false}, {DISPLAYED_BUILT_IN, 9, false}});
    setItems(1, {{DISPLAYED_BUILT_IN, 1, false}, {DISPLAYED_BUILT_IN, 4, false}, {DISPLAYED_BUILT_IN, 9, false}});
    // Mode 2 has one item while the others have three. An edit at a position this list does not
    // have must leave it alone.
    setItems(2, {{DISPLAYED_BUILT_IN, 1, false}});
    FormDisplayedTimers* screen = openScreen();
    focusRow(screen->rootFrame, 1);
    EXPECT_EQ(screen->buttons[1].type, BUTTON_ICON_ALT) << "the first item cannot move up";
    // KEY_1 moves the focused item down and KEY_2 moves it up. Item 1 goes from the first place to
    // the second, and the focus goes from row 1 to row 2 with it, so further presses move the same
    // item.
    tap(KEY_1);
    EXPECT_EQ(ids(0), (std::vector<int>{4, 1, 9}));
    EXPECT_EQ(ids(1), (std::vector<int>{4, 1, 9}));
    EXPECT_EQ(ids(2), std::vector<int>{1}) << "a list too short is skipped";
    EXPECT_EQ(screen->rootFrame->getFocusIndex(), 2) << "the focus follows the item";
    tap(KEY_1);
    // Item 1 reached the last place with the press before, so this one changes nothing.
    tap(KEY_1);
    EXPECT_EQ(ids(1), (std::vector<int>{4, 9, 1})) << "the last item stays";
    tap(KEY_2);
    EXPECT_EQ(ids(0), (std::vector<int>{4, 1, 9}));
    EXPECT_EQ(ids(1), (std::vector<int>{4, 1, 9}));

    focusRow(screen->rootFrame, 1);
    focusRow(screen->rootFrame, 3);
    Selectbox* size = screen->sizeBoxes[2];
    tap(KEY_ENTER);
    tap(KEY_UP);
    // ENTER goes into the row and KEY_UP moves along its components. The inner focus must be on
    // component 2, the size box, before choose() edits it.
    ASSERT_EQ(static_cast<Row*>(screen->rootFrame->getComponent(3))->getFocusIndex(), 2);
    choose(0, 1);
    EXPECT_EQ(size->selectedIndex(), 1);
    EXPECT_NE(model().flightModes[1].displayedItems[2].kind & TimerTelemList::FLAG_DOUBLE_SIZE, 0)
        << "a global write reaches the other flight mode";
    EXPECT_EQ(model().flightModes[2].displayedItems[0].kind & TimerTelemList::FLAG_DOUBLE_SIZE, 0);

    // ESC leaves the row again, so that KEY_4 deletes the third item in both long lists. Row 3 is
    // gone then, and the focus drops to row 2.
    tap(KEY_ESC);
    tap(KEY_4);
    EXPECT_EQ(ids(0), (std::vector<int>{4, 1}));
    EXPECT_EQ(ids(1), (std::vector<int>{4, 1}));
    EXPECT_EQ(screen->rootFrame->getFocusIndex(), 2) << "the nearest row before";
}

} // namespace
