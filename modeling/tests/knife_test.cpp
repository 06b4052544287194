#include "modeling/tests/topotest.h"
#include "modeling/topology.h"
