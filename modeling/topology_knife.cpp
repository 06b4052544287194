#include "modeling/topology.h"

int KnifeCut(TMeshObj&, IHistorySaver*, const TKnifeQuad&, const TKnifeLimit&) { return 0; }
int InsertPointOnEdge(TMeshObj&, IHistorySaver*, int, float) { return -1; }
int RemovePoint(TMeshObj&, IHistorySaver*, int) { return -1; }
int WeldUVVertices(TMeshObj&, IHistorySaver*, float) { return 0; }
