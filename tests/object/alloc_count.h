// Counts the test binary's heap allocations through the global operator new (see
// alloc_count.cpp), so a test can show that a path allocates nothing.
#pragma once

long AllocationCount();
