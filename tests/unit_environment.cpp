// Unit tests run without a display: a fatal error then never waits on a message box, whatever
// the environment that started the tests.
#include <stdlib.h>

static const int unitTestsHaveNoDisplay = unsetenv("DISPLAY");
