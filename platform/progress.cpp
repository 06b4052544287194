/*
 * Progress() always has a sink: null installs the do-nothing one, which SetProgress hands back as
 * null so scoped guards restore it.
 */
#include "platform/progress.h"

namespace {
TNullProgress g_null;
IProgress* g_progress = &g_null;
} // namespace

IProgress& Progress() { return *g_progress; }

IProgress* SetProgress(IProgress* progress) {
    IProgress* previous = g_progress;
    g_progress = progress ? progress : &g_null;
    return previous == &g_null ? nullptr : previous;
}
