// Until the external image is bound by the driver: no image provides the
// drawing entries.
#include "display/driver/image_drawing.h"

namespace hlxq {

ImageAlphaBlt pfnImageAlphaBlt(PDEV*) { return nullptr; }
ImageGradientFill pfnImageGradientFill(PDEV*) { return nullptr; }
void* pImageContext(PDEV*) { return nullptr; }

}  // namespace hlxq
