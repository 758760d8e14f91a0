/*
 * Draws and edits the point lists of the model's sequencers, two at a time, against a scrolling
 * time axis. showSequencer picks a sequencer and primes the state. updateSequence, run at each
 * draw, moves the time box along with a run and selects the point nearest to that time; the key
 * and box handlers then work on that point. They all share shown, selected and loading. The record
 * is read and written between startEditing and finishEditing, whose argument is true on the paths
 * that write and false after mere reading.
 */
#include "screens/tuning/FormSequencer.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/tuning/FormSequencerAdvanced.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_SECONDS = 27;
constexpr int cMESSAGE_SWITCH = 140;
constexpr int cMESSAGE_VALUE = 149;
constexpr int cMESSAGE_ADVANCED = 463;
constexpr int cMESSAGE_TITLE = 497;
constexpr int cMESSAGE_TIME = 511;
constexpr int cHELP_PAGE = 61;
// Counted in tenths, so the time box ends at 999.9 seconds.
constexpr int cMAX_TIME = 9999;
constexpr int cSLOT_HEIGHT = 45;
constexpr int cGRAPH_HEIGHT = 41;

} // namespace

// The pointers lead into q itself: writes through them change the model, and they are used only
// until finishEditing. An asymmetric sequencer gives its backward list while FLAG_FORWARD is
// clear; a symmetric one gives the forward list whatever its direction.
SequenceList shownList(Sequencer& q)
{
    const bool backward = (q.flags & Sequencer::FLAG_ASYMMETRIC) && !(q.flags & Sequencer::FLAG_FORWARD);
    if (backward)
        return {&q.pointCountBack, q.pointTimesBack, q.pointValuesBack, true};
    return {&q.pointCount, q.pointTimes, q.pointValues, false};
}

// Zero until the cursor reaches its right stop, then the axis moves instead: 50 tenths give 5 * 50
// - 190 = 60 pixels, 38 tenths or less give 0.
int FormSequencer::scrollFor(int tenths)
{
    return std::max(0, cPX_PER_TENTH * tenths - cCURSOR_MAX);
}

// Stops at 95 + 190 = 285 from 38 tenths on. scrollFor takes up the rest, so the two together stay
// at 95 + 5 * tenths.
int FormSequencer::cursorX(int tenths)
{
    return cAXIS_X + std::min(cPX_PER_TENTH * tenths, cCURSOR_MAX);
}

// Rows enter the frame in the order of the Rows enum, the spacer being the graphics row.
// showSequencer comes last because it fills the boxes made before it.
FormSequencer::FormSequencer() : model(&config.model)
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::ButtonDown);
    setButtonIcon(1, &Images::ButtonUp);
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    // Keeps the room that printForm draws into: two slots of 45 pixels and the closing line at 95.
    rootFrame->addComponent(new Spacer(-1, 98));

    auto* row = new BigRow(6);
    row->addComponent(new Label(*locale.get(cMESSAGE_SWITCH), FONT_NORMAL), 60);
    SwitchItem none(false, true);
    switchBox = new Inputbox(&none, FONT_NORMAL);
    switchBox->setDimensions(62, 18, 5);
    switchBox->setCallback(selectedIndexChanged, this);
    row->addComponent(switchBox, 62);
    row->addComponent(new Label(*locale.get(cMESSAGE_TIME), true, 0, FONT_NORMAL), 43);
    timeBox = new Intbox(0, cMAX_TIME, 0, 1, 5, locale.get(cMESSAGE_SECONDS), FONT_NORMAL);
    // The box counts tenths; one decimal shows 125 as 12.5.
    timeBox->decimals = 1;
    timeBox->hideIcon = 1;
    timeBox->setCallback(selectedIndexChanged, this);
    row->addComponent(timeBox, -1);
    row->addComponent(new Label(*locale.get(cMESSAGE_VALUE), FONT_NORMAL), -1);
    valueBox = new Intbox(-125, 125, 0, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
    valueBox->hideIcon = 1;
    valueBox->setCallback(selectedIndexChanged, this);
    row->addComponent(valueBox, 44);
    rootFrame->addComponent(row);

    advancedLink = new LinkSmall(*locale.get(cMESSAGE_ADVANCED), -1, FONT_BOLD);
    advancedLink->setCallback(advancedClicked, this);
    rootFrame->addComponent(advancedLink);

    showSequencer(0, false);
}

Form* FormSequencer::instance(void*)
{
    return new (std::nothrow) FormSequencer();
}

// lower tells which slot holds the sequencer. Stepping down from Q1 puts Q2 in the lower slot with
// Q1 still above it; stepping up puts the new one in the upper slot and leaves the old one below.
void FormSequencer::showSequencer(int index, bool lower)
{
    shown = index;
    lowerSlot = lower;
    // No point has index -1, so updateSequence reloads the value box even if the nearest point
    // here has the same index as in the last sequencer.
    selected = -1;
    setValues();
    Model::startEditing();
    // Take over this sequencer's direction first, or updateSequence would see the difference from
    // the last one as a turn and pull the time box to the elapsed time.
    lastForward = (model->sequencers[shown].flags & Sequencer::FLAG_FORWARD) != 0;
    model->finishEditing(false);
    updateSequence();
    checkButtons();
}

// Loads the switch only; time and value come from updateSequence.
void FormSequencer::setValues()
{
    loading = true;
    Model::startEditing();
    switchBox->item = model->sequencers[shown].switchItem;
    model->finishEditing(false);
    loading = false;
}

// Brings the time box, selected and the value box in line with the model. The former loading flag
// is restored rather than cleared, so a caller that has set it keeps it.
void FormSequencer::updateSequence()
{
    const bool was = loading;
    loading = true;
    Model::startEditing();
    Sequencer& q = model->sequencers[shown];
    const bool forward = (q.flags & Sequencer::FLAG_FORWARD) != 0;
    const bool moving = (q.flags & Sequencer::FLAG_MOVING) != 0;
    // A change of direction counts as a run too, which catches one that began and ended between
    // two calls. Once the run stops, following lasts one more pass, so the final time is shown
    // before the box is left to the user.
    if (moving || forward != lastForward)
        following = true;
    lastForward = forward;
    if (following) {
        const int ms = std::max(0, q.elapsed);
        // Rounds milliseconds to tenths, an exact half going down: 1250 gives 12, 1251 gives 13.
        const int tenths = ms / 100 + (ms % 100 > 50 ? 1 : 0);
        timeBox->setValue(static_cast<short>(std::min(tenths, cMAX_TIME)), true);
        if (!moving)
            following = false;
    }
    const SequenceList list = shownList(q);
    const int nearest = list.backward ? q.getNearestTimeIndexBack(timeBox->selectedValue())
                                      : q.getNearestTimeIndex(timeBox->selectedValue());
    // The value box is loaded only when the point changes, so repeated draws leave it alone. On a
    // negative index the box keeps its number, ready for the next insert.
    if (nearest != selected) {
        selected = nearest;
        if (nearest >= 0)
            valueBox->setValue(list.values[nearest], true);
    }
    model->finishEditing(false);
    loading = was;
}

// Sets only the look of the keys; buttonClicked makes its own range tests. selected can be older
// than the list, since the path may have turned since the last draw, hence the test against count
// before times is read.
void FormSequencer::checkButtons()
{
    Model::startEditing();
    Sequencer& q = model->sequencers[shown];
    const SequenceList list = shownList(q);
    const int count = *list.count;
    const bool onSelected = selected >= 0 && selected < count && list.times[selected] == timeBox->selectedValue();
    model->finishEditing(false);
    setButtonIcon(0, &Images::ButtonDown, shown < cMAX_SEQUENCES - 1 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(1, &Images::ButtonUp, shown > 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(2, &Images::Add, count < cMAX_SEQUENCE_POINTS && !onSelected ? BUTTON_ICON : BUTTON_ICON_ALT);
    setButtonIcon(3, &Images::Delete, count > 0 && selected >= 0 ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormSequencer::timerCallback()
{
    checkButtons();
    return true;
}

bool FormSequencer::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        if (shown < cMAX_SEQUENCES - 1)
            showSequencer(shown + 1, true);
        return true;
    case KEY_2:
        if (shown > 0)
            showSequencer(shown - 1, false);
        return true;
    case KEY_3: {
        Model::startEditing();
        Sequencer& q = model->sequencers[shown];
        const SequenceList list = shownList(q);
        const bool room = *list.count < cMAX_SEQUENCE_POINTS;
        if (room) {
            const auto time = static_cast<unsigned short>(timeBox->selectedValue());
            const auto value = static_cast<signed char>(valueBox->selectedValue());
            if (list.backward)
                q.insertPointBack(time, value);
            else
                q.insertPoint(time, value);
        }
        model->finishEditing(room);
        // Forces a fresh look-up, as an insert can give the points other indices.
        selected = -1;
        updateSequence();
        checkButtons();
        return true;
    }
    case KEY_4: {
        Model::startEditing();
        Sequencer& q = model->sequencers[shown];
        const SequenceList list = shownList(q);
        const bool valid = selected >= 0 && selected < *list.count;
        if (valid) {
            if (list.backward)
                q.deletePointBack(selected);
            else
                q.deletePoint(selected);
        }
        model->finishEditing(valid);
        // If the next point takes over the deleted index, updateSequence would see no change
        // without this and leave the deleted point's value in the box.
        selected = -1;
        updateSequence();
        checkButtons();
        return true;
    }
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Shared by the three boxes. Each stored call writes the switch; a new value goes into the
// selected point at once, while a new time only moves the cursor and leaves the points where they
// are.
void FormSequencer::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* form = static_cast<FormSequencer*>(context);
    // Tested before startEditing, so a callback raised inside updateSequence does not open a
    // second section.
    if (form->loading)
        return;
    Model::startEditing();
    Sequencer& q = form->model->sequencers[form->shown];
    q.switchItem = form->switchBox->item;
    if (sender == form->valueBox) {
        const SequenceList list = shownList(q);
        // With no point selected the value just waits in the box until KEY_3 inserts it.
        if (form->selected >= 0 && form->selected < *list.count)
            list.values[form->selected] = static_cast<signed char>(form->valueBox->selectedValue());
    }
    form->model->finishEditing(true);
    if (sender == form->timeBox)
        form->updateSequence();
    form->checkButtons();
}

void FormSequencer::advancedClicked(void* context, FormComponent*)
{
    static_cast<FormSequencer*>(context)->openAdvanced();
}

// The steps after addForm rely on the form having closed by then. It may have changed the path
// kind, which can swap the shown list, or reset the sequencer, so everything is loaded again.
void FormSequencer::openAdvanced()
{
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new (std::nothrow) FormSequencerAdvanced(model, shown), true);
    setValues();
    selected = -1;
    updateSequence();
    checkButtons();
}

// Updates first, so that cursor, scroll and selected point all follow from one time value. top
// carries the frame's scroll into each y, which keeps the drawing level with the spacer row.
void FormSequencer::printForm(DisplayAdapter* view)
{
    updateSequence();
    const int t = timeBox->selectedValue();
    const int s = scrollFor(t);

    DisplayAdapter content(view);
    content.setDimensions(5, 5, static_cast<unsigned short>(width - 10), static_cast<unsigned short>(height - 10));
    const int w = content.getWidth();
    const int top = -rootFrame->scrollShown;

    Model::startEditing();
    // Left panel: the two slots, the current one highlighted.
    const int upper = lowerSlot ? shown - 1 : shown;
    char text[16];
    for (int slot = 0; slot < 2; ++slot) {
        const int index = upper + slot;
        if (index < 0 || index >= cMAX_SEQUENCES)
            continue;
        Sequencer& q = model->sequencers[index];
        const int y = top + slot * cSLOT_HEIGHT;
        const bool current = index == shown;
        if (current) {
            setColor(&content, CR_SECONDARY);
            content.filledRectangle(1, y + 1, 88, 41);
            setColor(&content, CR_HIGHLIGHT);
            content.rectangle(0, y, 90, 43);
        }
        setColor(&content, CR_TEXT);
        std::snprintf(text, sizeof text, "Q%d", index + 1);
        content.string(5, y + 5, text, FONT_BOLD);
        if (current)
            content.bitmap(Images::EditIcon, 70, y + 5, FONT_NORMAL);
        // The output counts 40 to the percent: 4000 prints as 100.
        std::snprintf(text, sizeof text, "%4d%s", q.output / 40, locale.get(cMESSAGE_PERCENT)->c_str());
        content.string(25, y + 10, text, FONT_MINI);
        content.string(5, y + 24, q.label, FONT_NORMAL);
    }

    // Time axis, cursor and whole seconds.
    setColor(&content, CR_TEXT);
    const int cx = cursorX(t);
    content.line(cx, top, cx, top + 87);
    // A second is 50 pixels wide, so s / 50 is the first one that can still show. With a scroll of
    // 60 the loop starts at second 1, whose label is at 97 + 50 - 60 = 87 and whose tick, at 85,
    // is left of the axis and not drawn; second 2 has its tick at 135.
    for (int k = s / 50;; ++k) {
        const int x = labelX(k, s);
        if (x >= w - 100)
            break;
        std::snprintf(text, sizeof text, "%d", k);
        content.string(x, top + 39, text, FONT_MINI);
        const int tick = x - 2;
        if (tick > cAXIS_X)
            content.line(tick, top + 40, tick, top + 48);
    }
    content.line(0, top + 95, w, top + 95);
    model->finishEditing(false);

    for (int slot = 0; slot < 2; ++slot) {
        const int index = upper + slot;
        if (index < 0 || index >= cMAX_SEQUENCES)
            continue;
        DisplayAdapter graph(view);
        // Placed on view, not on content: content starts at 5 and the axis lies at 95 in it, so
        // 100 puts the graph's left edge on the axis.
        graph.setDimensions(100, static_cast<short>(top + 6 + slot * cSLOT_HEIGHT), static_cast<unsigned short>(w - 100),
                            cGRAPH_HEIGHT);
        printSlider(&graph, static_cast<signed char>(index), s, index == shown);
    }
}

// Works in graph coordinates, where x 0 is the axis and row 20 the value zero. The line starts at
// time 0 and value 0, so the first point is joined to that origin. It opens its own editing
// section and is called outside printForm's.
void FormSequencer::printSlider(DisplayAdapter* view, signed char index, int scroll, bool current)
{
    if (index < 0 || index >= cMAX_SEQUENCES)
        return;
    setColor(view, current ? CR_TEXT : CR_SECONDARY);
    view->line(0, 0, 0, 40);
    view->line(0, 20, view->getWidth(), 20);
    Model::startEditing();
    Sequencer& q = model->sequencers[index];
    const SequenceList list = shownList(q);
    setColor(view, current ? CR_HIGHLIGHT : CR_SECONDARY);
    int px = -scroll;
    int py = 20;
    for (int i = 0; i < *list.count && i < cMAX_SEQUENCE_POINTS; ++i) {
        const int x = cPX_PER_TENTH * list.times[i] - scroll;
        // Dividing by 6 fits the box's range into rows 0 to 40: 125 gives 20 - 20 = 0, and -125
        // gives 40.
        const int y = 20 - list.values[i] / 6;
        view->line(px, py, x, y);
        // selected indexes the shown sequencer's list, so it marks a point in that graph only.
        if (current && i == selected)
            view->circle(x, y, 4);
        else
            view->filledRectangle(x - 2, y - 2, 5, 5);
        px = x;
        py = y;
    }
    model->finishEditing(false);
}
