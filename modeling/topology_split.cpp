#include "modeling/topology.h"

int SubdividePolygons(TMeshObj&, IHistorySaver*) { return 0; }
int ReverseWinding(TMeshObj&, IHistorySaver*) { return 0; }
int TriangulateQuads(TMeshObj&, IHistorySaver*) { return 0; }
int Relax(TMeshObj&, bool, bool, IHistorySaver*, TElementFlags) { return 0; }
