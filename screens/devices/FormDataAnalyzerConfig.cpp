/*
 * Shows one selection row for each display unit and writes the choices straight into the owning
 * analyzer. Rows follow AnalyzerUnit, so one row number indexes the labels, the choice counts, the
 * boxes and the analyzer's units alike. A change also marks the analyzer as modified; saving and
 * converting are left to its openSettings() after this page closes.
 */
#include "screens/devices/FormDataAnalyzerConfig.h"

#include "model/telemetry/TelemetryUnits.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "settings/Locale.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_DATA_ANALYZER = 56;
constexpr int cMESSAGE_CELSIUS = 201;
constexpr int cMESSAGE_FAHRENHEIT = 202;
constexpr int cHELP_DATA_ANALYZER = 17;

// The degree sign's literal ends before the "C" because C is a hex digit and would otherwise be
// read as part of the \xB0 escape.
const char* const cUNIT_LABELS[UNIT_COUNT] = {"[m]", "[m/s]", "[\xC2\xB0" "C]", "[kPa]", "[ml]", "[ml/min]"};

// Unit names of a row, or null for the temperature row, whose names come from the messages.
const char* const* unitNames(int row)
{
    // A table must hold at least cUNIT_COUNTS[row] names, since the constructor reads that many.
    switch (row) {
    case UNIT_DISTANCE:
        return DistanceUnits;
    case UNIT_SPEED:
        return SpeedUnits;
    case UNIT_PRESSURE:
        return PressureUnits;
    case UNIT_VOLUME:
        return VolumeUnits;
    case UNIT_FLOW:
        return FlowUnits;
    default:
        return nullptr;
    }
}

} // namespace

FormDataAnalyzerConfig::FormDataAnalyzerConfig(FormDataAnalyzer* owner)
    : analyzer(owner), boxes{}, choices{}, changed(false), loading(true)
{
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_DATA_ANALYZER);
    setTitle(locale.get(cMESSAGE_DATA_ANALYZER));
    auto* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    for (int row = 0; row < UNIT_COUNT; ++row) {
        const int count = FormDataAnalyzer::cUNIT_COUNTS[row];
        const char* const* names = unitNames(row);
        for (int k = 0; k < count; ++k) {
            if (names) {
                // The box gets pointers, so the copied names are kept in the form's own texts
                // array.
                texts[row][k].assign(names[k]);
                choices[row][k] = &texts[row][k];
            } else {
                // Celsius is index 0 and Fahrenheit 1, the same numbering the analyzer's
                // constructor uses for its default.
                choices[row][k] = locale.get(k == 0 ? cMESSAGE_CELSIUS : cMESSAGE_FAHRENHEIT);
            }
        }
        auto* line = new Row(3);
        line->addComponent(new Label(cUNIT_LABELS[row], FONT_NORMAL), 140);
        line->addComponent(new Label(">>", FONT_BOLD), 30);
        boxes[row] = new Selectbox(choices[row], count, FONT_NORMAL, false);
        boxes[row]->setIndex(analyzer ? analyzer->units[row] : 0);
        boxes[row]->setCallback(unitChanged, this);
        line->addComponent(boxes[row], 140);
        frame->addComponent(line);
    }
    frame->setFocus(true, 0);
    frame->disableAnimating();
    loading = false;
}

FormDataAnalyzerConfig::~FormDataAnalyzerConfig() = default;

void FormDataAnalyzerConfig::unitChanged(void* context, FormComponent*)
{
    auto* self = static_cast<FormDataAnalyzerConfig*>(context);
    if (self->loading || !self->analyzer)
        return;
    // The sender is ignored and all six rows are copied again, which gives unchanged rows the
    // value they already had. A box without a selection counts as 0.
    for (int row = 0; row < UNIT_COUNT; ++row) {
        const int index = self->boxes[row]->selectedIndex();
        self->analyzer->units[row] = static_cast<uint8_t>(index < 0 ? 0 : index);
    }
    self->analyzer->modified = 1;
    self->changed = true;
}

// Both keys just close the page. The choices are already in the analyzer by then, so escape does
// not take them back.
bool FormDataAnalyzerConfig::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}
