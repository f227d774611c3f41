// Count checks shared by the load handlers: one place builds the "N things needed" messages.
#include "sections/sections.h"

#include "kernel/report.h"
#include "kernel/section.h"

static void sectionCheckCount(int count, int n, const char* one, const char* many) {
    if (count != n) sectionError("%d %s needed", n, n == 1 ? one : many);
}

void sectionCheckParams(int n) {
    sectionCheckCount(currentSection->paramCount, n, "param", "params");
}

void sectionCheckStrings(int n) {
    sectionCheckCount(currentSection->stringCount, n, "string", "strings");
}

void sectionCheckSplines(int n) {
    sectionCheckCount(currentSection->splineCount, n, "spline", "splines");
}

int sectionParamTruncInRange(int index, int low, int high) {
    double value = currentSection->params[index];
    // truncation moves towards zero, so the fractions that still land on a bound lie on its far
    // side from zero; every comparison is false for NaN
    int aboveLow = low > 0 ? value >= low : value > (double)low - 1.0;
    int belowHigh = high < 0 ? value <= high : value < (double)high + 1.0;
    return aboveLow && belowHigh;
}
