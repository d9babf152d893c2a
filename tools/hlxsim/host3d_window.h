// Where the 3D host step's window lies on the screen; what it drew stays
// there after the step, over the desktop.
#pragma once

namespace hlxsim::host3dwindow {

constexpr int kX = 60;
constexpr int kY = 60;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

}  // namespace hlxsim::host3dwindow
