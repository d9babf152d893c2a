#include "tools/hlxsim/steps.h"

#include <iterator>

namespace hlxsim {

namespace {

// Loading the display driver and running the OpenGL workload join here as
// they become available.
constexpr Step kSteps[] = {
    {"machine", PrintMachineStep},
    {"registry", PrintRegistryStep},
    {"miniport", MiniportStep},
};

}  // namespace

const Step* Steps(size_t* count) {
    *count = std::size(kSteps);
    return kSteps;
}

}  // namespace hlxsim
