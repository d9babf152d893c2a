// hlxqadj: the library's framework variant, exports and own resources (the
// background picture and the arrow buttons' pictures; every other resource
// is the language library's).
#include "pages/common/framework.h"
#include "pages/common/registry_client.h"
#include "pages/hlxqadj/adapter.h"
#include "pages/hlxqadj/adjust_page.h"
#include "hlxqadj_files.h"

namespace {

WORD tabIcon() { return 131; }

// The shared ownership test is given this library's own check for a usable second display.
bool isOwnDisplay() { return pages::IsOwnAttachedDisplay(pages::adjust::SecondDisplayUsable); }

// A non-zero "GammaOnly" offers the gamma page in place of the adjustment page.
pages::PropertyPage* createPage() {
    pages::RegistryKey key(HKEY_LOCAL_MACHINE);
    DWORD gammaOnly = 0;
    // The value is not asked for when the key fails to open. A missing key and a missing value
    // both end at 0, which selects the adjustment page; a stored 1, or any other non-zero value,
    // selects the gamma page.
    if (key.Open(pages::adjust::kAdjustmentKey, KEY_READ) != ERROR_SUCCESS || !key.GetDword("GammaOnly", &gammaOnly)) {
        gammaOnly = 0;
    }
    return gammaOnly ? pages::adjust::CreateGammaPage() : pages::adjust::CreateAdjustPage();
}

// From 1251 on the pictures come in pairs, the odd id for the normal picture and the next even id
// for its "off" form, for example 1251 and 1252 for the left arrow. A new picture should keep that
// pairing.
constexpr HlxResource kResources[] = {
    HLX_BITMAP_RESOURCE(pages::kBackgroundBitmap, hlx_file_background_bmp),
    HLX_BITMAP_RESOURCE(1251, hlx_file_arrow_left_bmp),
    HLX_BITMAP_RESOURCE(1252, hlx_file_arrow_left_off_bmp),
    HLX_BITMAP_RESOURCE(1253, hlx_file_arrow_right_bmp),
    HLX_BITMAP_RESOURCE(1254, hlx_file_arrow_right_off_bmp),
    HLX_BITMAP_RESOURCE(1255, hlx_file_arrow_up_bmp),
    HLX_BITMAP_RESOURCE(1256, hlx_file_arrow_up_off_bmp),
    HLX_BITMAP_RESOURCE(1257, hlx_file_arrow_down_bmp),
    HLX_BITMAP_RESOURCE(1258, hlx_file_arrow_down_off_bmp),
    HLX_BITMAP_RESOURCE(1259, hlx_file_wider_bmp),
    HLX_BITMAP_RESOURCE(1260, hlx_file_wider_off_bmp),
    HLX_BITMAP_RESOURCE(1261, hlx_file_taller_bmp),
    HLX_BITMAP_RESOURCE(1262, hlx_file_taller_off_bmp),
    HLX_BITMAP_RESOURCE(1263, hlx_file_narrower_bmp),
    HLX_BITMAP_RESOURCE(1264, hlx_file_narrower_off_bmp),
    HLX_BITMAP_RESOURCE(1265, hlx_file_shorter_bmp),
    HLX_BITMAP_RESOURCE(1266, hlx_file_shorter_off_bmp),
};

}  // namespace

HLX_RESOURCES(kResources);

// The same destroy function serves whichever of the two pages createPage chose, so both kinds must
// stay destroyable through a PropertyPage pointer.
const pages::PageLibraryVariant pages::kPageLibraryVariant = {
    pages::PageLibraryId::Adjust, tabIcon, isOwnDisplay, nullptr, createPage, pages::adjust::DestroyPage, nullptr};

PAGE_LIBRARY_EXPORTS()
