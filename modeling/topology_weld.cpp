#include "modeling/topology.h"

std::vector<int> SelectedVertexChain(const TMeshObj&, bool) { return {}; }
int DeleteSelected(TMeshObj&, IHistorySaver*, bool) { return 0; }
int MergeVertices(TMeshObj&, int, int, IHistorySaver*) { return -1; }
TWeldResult WeldVertices(TMeshObj&, IHistorySaver*, float) { return {}; }
