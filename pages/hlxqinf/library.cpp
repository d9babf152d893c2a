// hlxqinf: the library's framework variant, exports and own resources (the
// background picture and the logo; every other resource is the language
// library's).
#include "pages/common/framework.h"
#include "pages/hlxqinf/info_page.h"
#include "hlxqinf_files.h"

namespace {

WORD tabIcon() { return 130; }

constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
    HLX_BITMAP_RESOURCE(pages::info::kLogoBitmap, hlx_file_logo_bmp),
    HLX_BITMAP_RESOURCE(pages::info::kLogoMask, hlx_file_logo_mask_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);

const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::Info, tabIcon, pages::IsOwnPrimaryDisplay, nullptr, pages::info::CreateInfoPage,
    pages::info::DestroyInfoPage, nullptr};

PAGE_LIBRARY_EXPORTS()
