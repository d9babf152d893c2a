// The hooks step's desktop as a program of its own: a two-display machine
// joined into the large desktop, the hook loader, and an application's
// windows placed across the seam. hlxsim runs it; its argument is where the
// desktop diagram goes.
#include <iostream>
#include <string>

#include "tools/hlxsim/steps.h"

int main(int argc, char** argv) {
    const std::string picture = argc > 1 ? argv[1] : "hooks.png";
    const int status = hlxsim::HooksDesktopProgram(picture, std::cout);
    std::cout.flush();
    return status;
}
