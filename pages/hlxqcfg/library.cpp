// hlxqcfg: the library's framework variant, exports and own resources (the
// background picture and the skin's elements; every other resource is the
// language library's).
#include "pages/common/framework.h"
#include "pages/hlxqcfg/config_page.h"
#include "hlxqcfg_files.h"

namespace {

constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
    HLX_BITMAP_RESOURCE(138, hlx_file_button_round_bmp),
    HLX_BITMAP_RESOURCE(139, hlx_file_button_round_down_bmp),
    HLX_BITMAP_RESOURCE(140, hlx_file_toggle_bmp),
    HLX_BITMAP_RESOURCE(141, hlx_file_toggle_down_bmp),
    HLX_BITMAP_RESOURCE(142, hlx_file_push_bmp),
    HLX_BITMAP_RESOURCE(143, hlx_file_push_down_bmp),
    HLX_BITMAP_RESOURCE(144, hlx_file_frame_bmp),
};

bool ownDisplay() { return pages::config::IdentifyConfigDisplay(); }

}  // namespace

HLX_RESOURCES(kResources);

const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::Config, pages::config::ConfigIcon, ownDisplay, nullptr, pages::config::CreateConfigPage,
    pages::config::DestroyConfigPage, nullptr};

PAGE_LIBRARY_EXPORTS()
