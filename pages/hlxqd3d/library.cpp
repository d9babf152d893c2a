// hlxqd3d: the library's framework variant, exports and own resources (the
// background picture; every other resource is the language library's).
#include "pages/common/framework.h"
#include "pages/hlxqd3d/d3d_page.h"
#include "hlxqd3d_files.h"

namespace {

WORD tabIcon() { return 130; }

constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);

const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::Direct3D, tabIcon, pages::IsOwnOrdinalDisplay, nullptr, pages::d3d::CreateDirect3DPage,
    pages::d3d::DestroyDirect3DPage, nullptr};

PAGE_LIBRARY_EXPORTS()
