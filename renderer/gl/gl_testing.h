// For benchmarks and tests: whether a GL driver is loaded, the logging count, and how many
// console variables the renderer asked for.
#pragma once

bool KGL_IsLoaded();
// 0 when logging is off, else the count that switched it on.
int KGL_LoggingCount();

// The number of requests the last R_RequestCvars made.
int R_CvarRequestCount();
