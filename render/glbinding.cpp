#include "render/glbinding.h"
