#pragma once

#include "model/Model.h"
#include "ui/FlightModeScope.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Intbox.h"

#include <algorithm>

// Two rows of up to four value boxes, one box per servo, backed by two signed-byte arrays of
// each flight mode (rows(mode, &first, &second) finds them).
struct PairedRows
{
    static constexpr int cMAX = 4;

    Intbox* first[cMAX] = {};
    Intbox* second[cMAX] = {};
    int count = 0;

    // The change of the box `sender` written under the scope: with "Sym." on it moves the same
    // entry of every servo of its row in each written mode, from that mode's own values, clamped
    // to min ... max; with "Sym." off every box's value is written. The other boxes are then
    // reloaded from the shown mode.
    template <typename Rows> void edit(FlightModeScope& scope, bool global, FormComponent* sender, int min, int max, Rows rows)
    {
        if (scope.loading || scope.shownIndex() < 0)
            return;
        Model::startEditing();
        FlightMode* shown = scope.shownMode();
        if (!shown) {
            scope.model->finishEditing(false);
            return;
        }
        signed char* a = nullptr;
        signed char* b = nullptr;
        rows(*shown, &a, &b);
        const int n = count;
        int d1 = 0;
        int d2 = 0;
        short shown1[cMAX];
        short shown2[cMAX];
        for (int i = 0; i < n; ++i) {
            if (sender == first[i])
                d1 = first[i]->value - a[i];
            else if (sender == second[i])
                d2 = second[i]->value - b[i];
            shown1[i] = first[i]->value;
            shown2[i] = second[i]->value;
        }
        const bool symmetric = SymmetricDisp_Get() != 0;
        auto clamp = [min, max](int v) { return static_cast<signed char>(std::max(min, std::min(max, v))); };
        scope.write(global, [&](FlightMode& mode) {
            signed char* x = nullptr;
            signed char* y = nullptr;
            rows(mode, &x, &y);
            for (int i = 0; i < n; ++i) {
                x[i] = symmetric ? clamp(x[i] + d1) : static_cast<signed char>(shown1[i]);
                y[i] = symmetric ? clamp(y[i] + d2) : static_cast<signed char>(shown2[i]);
            }
        });
        const bool was = scope.loading;
        scope.loading = true;
        for (int i = 0; i < n; ++i) {
            if (first[i] != sender)
                first[i]->setValue(a[i], true);
            if (second[i] != sender)
                second[i]->setValue(b[i], true);
        }
        scope.loading = was;
        scope.model->finishEditing(true);
    }
};
