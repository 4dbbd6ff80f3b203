// For tests: the loaded map's name and counts, read back after a load.
#pragma once

// The name of the last map loaded by the server ("" when none).
const char *CM_MapName();

int CM_NumLeafs();
int CM_NumClusters();
int CM_NumAreas();
int CM_ClusterBytes();  // bytes per visibility row
