// Basic types and engine-wide limits, as the engine includes them. They are defined with the
// module tables in abi/, which sit below every engine library.
#pragma once

#include "abi/base_types.h"
