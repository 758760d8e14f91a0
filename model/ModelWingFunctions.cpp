#include "model/Model.h"

// Stand-in until the helicopter throttle limiter is built: the throttle passes unchanged.
void Model::limitThrottle(FlightMode*, short*) const
{
}
