#include "tools/hlxsim/steps.h"

#include <iterator>

namespace hlxsim {

namespace {

// Loading the display driver joins here when it becomes available.
constexpr Step kSteps[] = {
    {"machine", PrintMachineStep},
    {"registry", PrintRegistryStep},
    {"miniport", MiniportStep},
    {"display", DisplayStep},
    {"opengl", OpenGlStep},
    {"opengl on the display driver", OpenGlOnDisplayStep},
};

}  // namespace

const Step* Steps(size_t* count) {
    *count = std::size(kSteps);
    return kSteps;
}

}  // namespace hlxsim
