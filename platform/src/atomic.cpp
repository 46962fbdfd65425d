// Keeps InterlockedIncrement, InterlockedDecrement and InterlockedAdd exported from the platform
// library for binaries built when they were out-of-line calls; code built now inlines them.
// Taking their addresses here makes this object carry an exported copy of each.
#include "platform/atomic.h"

namespace {

typedef LONG (*StepFunction)(LONG volatile*);
typedef LONG (*AddFunction)(LONG volatile*, LONG);

__attribute__((used))
const StepFunction kExportedSteps[] = {&InterlockedIncrement, &InterlockedDecrement};
__attribute__((used)) const AddFunction kExportedAdd = &InterlockedAdd;

}  // namespace
