#include "render/eglcontext.h"
