// For tests: the lip-sync cache emptied between cases.
#pragma once

void Lip_ClearCache();
