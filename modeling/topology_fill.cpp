#include "modeling/topology.h"

int FlipDiagonals(TMeshObj&, IHistorySaver*) { return 0; }
int FillHoles(TMeshObj&, IHistorySaver*, bool, TMaterial*) { return 0; }
int SelectEdgeLoop(TMeshObj&, IHistorySaver*, int) { return 0; }
int SelectPolygonRing(TMeshObj&, IHistorySaver*, int) { return 0; }
