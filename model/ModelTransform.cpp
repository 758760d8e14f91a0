#include "model/Model.h"

// Stand-in until the transform pass is built: the outputs stay empty and the state word does not move.
void Model::transform(Vector<short>& outputs, short)
{
    outputs.clear();
}
