#pragma once

// An application's paths follow the data folder's rule for outside paths (base/Beneath.h), which
// the picture loads an application asks for follow too.
#include "base/Beneath.h"

namespace LuaPaths = Beneath;
