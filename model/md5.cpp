#include "KIVUtils.h"
