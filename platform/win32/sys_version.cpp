// Placeholder for the platform layer's first sources.
#include "core/version.h"
