// For tests: the line counter that the line-tracking parse routines advance.
#pragma once

void Text_ResetLineCount();
int Text_LineCount();
