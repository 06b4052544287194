#include "formats/importexport.h"
