#include "toolkit/observable.h"
