#include "render/displaymodel.h"
