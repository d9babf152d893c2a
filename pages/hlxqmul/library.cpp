// hlxqmul: the library's framework variant, exports and own resources (the
// background and the monitor pictures; every other resource is the
// language library's).
#include "pages/common/framework.h"
#include "pages/hlxqmul/multi_screen_page.h"
#include "hlxqmul_files.h"

namespace {

WORD tabIcon() { return 130; }

constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
    HLX_BITMAP_RESOURCE(165, hlx_file_monitor165_bmp),
    HLX_BITMAP_RESOURCE(166, hlx_file_monitor166_bmp),
    HLX_BITMAP_RESOURCE(167, hlx_file_monitor167_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);

const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::MultiScreen, tabIcon, pages::mul::IsOwnMultiScreenDisplay, nullptr,
    pages::mul::CreateMultiScreenPage, pages::mul::DestroyMultiScreenPage, nullptr};

PAGE_LIBRARY_EXPORTS()
