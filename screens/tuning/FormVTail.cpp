/*
 * Sets up the shared tail-mix screen for a V-tail by handing FormTailMix one constant description
 * of the mix.
 */
#include "screens/tuning/FormVTail.h"

#include "graphics/ModelImages.h"
#include "model/Model.h"

namespace {

const TailMixKind kVTail = {384, 91, 1, 2, &Images::WingTailV, FUNC_RUDDER, 109, Model::GLOBAL_VTAIL, false, true, true};

} // namespace

FormVTail::FormVTail() : FormTailMix(kVTail)
{
}

Form* FormVTail::instance(void*)
{
    return new FormVTail();
}
