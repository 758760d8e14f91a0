/*
 * Edits two rows of percent shares, one column per servo, for whichever tail layout a TailMixKind
 * describes. The constructor settles the servo count once, and building, loading and copying all
 * loop over it. setValues brings the shown mode's shares into the boxes under scope.loading, while
 * edits go back through rows.edit, which learns from a small lambda where the two halves of
 * tailMix lie. The scope button works on the flag bit that the kind names.
 */
#include "screens/tuning/FormTailMix.h"

#include "graphics/Images.h"
#include "model/Model.h"
#include "screens/system/FormReceiverOutput.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_PERCENT = 26;
constexpr int cMESSAGE_MODE = 38;
constexpr int cMESSAGE_ELEVATOR = 108;
constexpr int cSHARE_MAX = 100;

// servo must be 0 to 3; the clamp on servoCount keeps the loop in buildMenu within that range.
const char* servoName(int servo, bool spaced)
{
    static const char* const plain[FormTailMix::cMAX_SERVOS] = {"S1", "S2", "S3", "S4"};
    static const char* const wide[FormTailMix::cMAX_SERVOS] = {"S1  ", "S2  ", "S3  ", "S4  "};
    return spaced ? wide[servo] : plain[servo];
}

} // namespace

// Keeps a reference to k, so the kind must outlive the form. first and second point into rows, so
// boxes stored through them are the ones that rows holds.
FormTailMix::FormTailMix(const TailMixKind& k)
    : kind(k), model(&config.model), scope(this, &config.model), servoCount(0), first(rows.first), second(rows.second),
      scopeIcon(nullptr)
{
    setTitle(locale.get(kind.title));
    setHelp(kind.help);
    FlightModeScope::showSymmetricKey(this, 0);
    setButtonIcon(1, &Images::ServoDisplay);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    Model::startEditing();
    // A fixed count in the kind wins over the number of aileron servos. The clamp protects the
    // four-entry name tables and the halves of tailMix: 6 becomes 4, and a negative count becomes
    // 0.
    const int servos = kind.servos > 0 ? kind.servos : model->getServoCount(FUNC_AILERON);
    servoCount = std::max(0, std::min(cMAX_SERVOS, servos));
    rows.count = servoCount;
    const bool serves = model->modelType == MODEL_AERO && model->tailType == kind.tailType;
    model->finishEditing(false);
    // The boxes are created at a provisional 50, which must not be taken for an edit.
    scope.loading = true;
    buildMenu();
    scope.loading = false;
    if (!serves) {
        removeForm();
        return;
    }
    setValues();
}

void FormTailMix::buildMenu()
{
    auto* head = new BigRow(2);
    head->addComponent(new Label(*locale.get(cMESSAGE_MODE), FONT_NORMAL), 260);
    scopeIcon = new Buttonbox(&Images::Single);
    scopeIcon->setCallback(globalLocalChanged, this);
    head->addComponent(scopeIcon, 50);
    rootFrame->addComponent(head);

    if (kind.picture) {
        auto* pictureRow = new BigRow(2);
        pictureRow->disableFocus(true);
        pictureRow->addComponent(new Spacer(1, 0), 1);
        auto* picture = new Buttonbox(kind.picture);
        picture->disableFocus(true);
        pictureRow->addComponent(picture);
        rootFrame->addComponent(pictureRow);
    } else {
        rootFrame->addComponent(new Spacer(-1, 8));
    }

    const short labelColumn = kind.fixedColumns ? 100 : -1;
    // Fixed columns divide 210 among the servos: 2 get 105 each, 3 get 70, and 4 get 52 after
    // truncation. Testing the count first avoids a division by zero.
    const short servoColumn = kind.fixedColumns && servoCount > 0 ? static_cast<short>(210 / servoCount) : -1;
    // One column for the label plus one per servo.
    const short shares = static_cast<short>(servoCount + 1);

    auto* labels = new BigRow(shares);
    labels->disableFocus(true);
    // Fills the label column, so that the servo names stand over their boxes.
    labels->addComponent(new Spacer(50, 0), labelColumn);
    for (int i = 0; i < servoCount; ++i)
        labels->addComponent(new Label(servoName(i, kind.spacedLabels), true, 0, FONT_BOLD), servoColumn);
    rootFrame->addComponent(labels);

    Model::startEditing();
    String names[2];
    const short codes[2] = {FUNC_ELEVATOR, kind.secondFunction};
    // Used when the model has no function for a code, so that both rows still get a name.
    const int fallback[2] = {cMESSAGE_ELEVATOR, kind.secondMessage};
    for (int r = 0; r < 2; ++r) {
        ModelFunction* function = model->getFunctionById(codes[r], nullptr);
        names[r] = function ? function->label : *locale.get(fallback[r]);
    }
    model->finishEditing(false);

    for (int r = 0; r < 2; ++r) {
        if (r == 1)
            rootFrame->addComponent(new Spacer(-1, 4));
        auto* row = new BigRow(shares);
        row->addComponent(new Label(names[r], FONT_NORMAL), labelColumn);
        Intbox** boxes = r == 0 ? first : second;
        for (int i = 0; i < servoCount; ++i) {
            boxes[i] = new Intbox(-cSHARE_MAX, cSHARE_MAX, 50, 1, 4, locale.get(cMESSAGE_PERCENT), FONT_NORMAL);
            boxes[i]->hideIcon = kind.editMarker ? 0 : 1;
            boxes[i]->setCallback(selectedIndexChanged, this);
            row->addComponent(boxes[i], servoColumn);
        }
        rootFrame->addComponent(row);
    }
}

bool FormTailMix::global() const
{
    return (model->globalFlags & kind.globalFlag) != 0;
}

void FormTailMix::setValues()
{
    // Saved and restored, so that a nested call does not drop a guard set further out.
    const bool was = scope.loading;
    scope.loading = true;
    Model::startEditing();
    if (FlightMode* mode = scope.shownMode()) {
        // The second row starts at entry 4 whatever the count is: two servos use entries 0 and 1
        // for the first row, 4 and 5 for the second.
        for (int i = 0; i < servoCount; ++i) {
            first[i]->setValue(mode->tailMix[i], true);
            second[i]->setValue(mode->tailMix[4 + i], true);
        }
    }
    FlightModeScope::show(scopeIcon, global());
    model->finishEditing(false);
    scope.loading = was;
}

bool FormTailMix::timerCallback()
{
    scope.followAndReload([this] { setValues(); });
    return true;
}

bool FormTailMix::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_1:
        SymmetricDisp_Toggle();
        // Sets the key again right after the toggle, so that it matches the new state.
        FlightModeScope::showSymmetricKey(this, 0);
        return true;
    case KEY_2:
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->addForm(new FormReceiverOutput(), true);
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}

// Gives rows.edit the limits and, through the lambda, the start of each row's shares. The offset
// of 4 has to agree with setValues and globalLocalChanged, or edits would land on entries that the
// other two do not read.
void FormTailMix::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormTailMix*>(context);
    self->rows.edit(self->scope, self->global(), sender, -cSHARE_MAX, cSHARE_MAX,
                    [](FlightMode& mode, signed char** elevatorShares, signed char** secondShares) {
                        *elevatorShares = mode.tailMix;
                        *secondShares = mode.tailMix + 4;
                    });
}

void FormTailMix::globalLocalChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormTailMix*>(context);
    // Only n entries of each half are copied: with 3 servos, entries 3 and 7 of the target mode
    // stay as they were.
    const int n = self->servoCount;
    self->scope.toggle(static_cast<Buttonbox*>(sender), &self->model->globalFlags, self->kind.globalFlag,
                       [n](FlightMode& from, FlightMode& to) {
                           for (int i = 0; i < n; ++i) {
                               to.tailMix[i] = from.tailMix[i];
                               to.tailMix[4 + i] = from.tailMix[4 + i];
                           }
                       });
}
