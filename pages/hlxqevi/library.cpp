// hlxqevi: the library's framework variant, exports and own resources (the
// background picture; every other resource is the language library's).
#include "pages/common/framework.h"
#include "pages/hlxqevi/evi_page.h"
#include "hlxqevi_files.h"

namespace {

WORD tabIcon() { return 130; }

constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);

const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::ExtendedVisuals, tabIcon, pages::IsOwnPrimaryDisplay, nullptr,
    pages::evi::CreateExtendedVisualsPage, pages::evi::DestroyExtendedVisualsPage, nullptr};

PAGE_LIBRARY_EXPORTS()
