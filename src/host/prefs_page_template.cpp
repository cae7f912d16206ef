/*
 * Holds the preferences page's dialog layout as a constant table and hands it out through
 * PrefsPageTemplate. Each item gives a control id, kind, caption, x, y, width, height and style in
 * dialog units. The template wraps the table with the page's id, caption, font and size. The first
 * call also registers the template as a dialog resource through a function-local static, so
 * registration happens once.
 */
#include "prefs_page_template.h"

#include "hostsdk/dialog_resources.h"

namespace {

using orvik::ui::DialogItem;
using orvik::ui::DialogTemplate;
using Kind = orvik::ui::DialogItemKind;
// Every plain label shares one unbound id, while the SDI2 label and the LUT name have ids of their
// own.
constexpr int kLabel = orvik::ui::kUnboundItemId;
constexpr auto kRight = orvik::ui::kStaticRightAligned;
// For drop-down lists the height is that of the opened list, which is why Primary Format has 319
// and most other lists 76.
constexpr auto kList = orvik::ui::kComboDropDownList;

// Each label sits left of its list, three units below the list's top.
constexpr DialogItem kItems[] = {
    {kLabel, Kind::StaticText, "Board:", 23, 11, 71, 8, kRight},
    {kIdBoard, Kind::DropDownList, "", 97, 8, 156, 91, kList},
    {kIdPreviewOptions, Kind::GroupBox, "Preview Options:", 7, 24, 247, 172, 0},
    {kLabel, Kind::StaticText, "Primary Format:", 14, 44, 80, 8, kRight},
    {kIdPrimaryFormat, Kind::DropDownList, "", 97, 41, 149, 319, kList},
    {kIdAutoResize, Kind::CheckBox, "Auto Resize", 97, 58, 89, 10, 0},
    {kLabel, Kind::StaticText, "Secondary Format:", 14, 76, 80, 8, kRight},
    {kIdSecondaryFormat, Kind::DropDownList, "", 97, 73, 149, 76, kList},
    {kLabel, Kind::StaticText, "Convert Mode:", 14, 93, 80, 8, kRight},
    {kIdConvertMode, Kind::DropDownList, "", 97, 90, 149, 76, kList},
    {kLabel, Kind::StaticText, "YUV<->RGB Range:", 14, 110, 80, 8, kRight},
    {kIdRgbRange, Kind::DropDownList, "", 97, 106, 149, 76, kList},
    {kLabel, Kind::StaticText, "SDI1 Output:", 14, 126, 80, 8, kRight},
    {kIdSdi1Output, Kind::DropDownList, "", 97, 123, 149, 76, kList},
    {kIdSecondOutputLabel, Kind::StaticText, "SDI2 Output:", 14, 143, 80, 8, kRight},
    {kIdSecondOutput, Kind::DropDownList, "", 97, 140, 149, 76, kList},
    {kLabel, Kind::StaticText, "Analog Output:", 14, 160, 80, 8, kRight},
    {kIdAnalogOutput, Kind::DropDownList, "", 97, 157, 149, 184, kList},
    {kLabel, Kind::StaticText, "Reference:", 14, 177, 80, 8, kRight},
    {kIdReference, Kind::DropDownList, "", 97, 174, 149, 76, kList},
    {kIdColorOptions, Kind::GroupBox, "Color Options:", 7, 203, 247, 106, 0},
    {kLabel, Kind::StaticText, "Output 8-bit As:", 16, 222, 80, 8, kRight},
    {kIdPixelChoice, Kind::DropDownList, "", 99, 219, 149, 76, kList},
    {kLabel, Kind::StaticText, "YUV SD Matrix:", 16, 239, 80, 8, kRight},
    {kIdSdMatrix, Kind::DropDownList, "", 99, 236, 149, 76, kList},
    {kLabel, Kind::StaticText, "YUV HD Matrix:", 16, 256, 80, 8, kRight},
    {kIdHdMatrix, Kind::DropDownList, "", 99, 253, 149, 76, kList},
    {kIdImportLut, Kind::PushButton, "Import LUT", 46, 274, 50, 14, 0},
    {kIdLutName, Kind::StaticText, "None", 99, 277, 148, 8, 0},
    {kIdEnableLut, Kind::CheckBox, "Enable LUT", 99, 294, 64, 10, 0},
    {kIdClearLut, Kind::PushButton, "Clear LUT", 198, 292, 50, 14, 0},
    {kIdTestOptions, Kind::GroupBox, "Test Options:", 7, 318, 247, 59, 0},
    {kLabel, Kind::StaticText, "Test:", 16, 333, 80, 8, kRight},
    {kIdTestPattern, Kind::DropDownList, "", 99, 330, 149, 148, kList},
    {kIdUpload, Kind::PushButton, "Upload", 143, 351, 50, 14, 0},
};

// An 8-point font and a page 266 wide by 386 high. The last group box ends at 318 + 59 = 377,
// inside the page height.
constexpr DialogTemplate kTemplate{
    kPrefsPageTemplateId, "Orvik PrefsPage", "MS Sans Serif", 8, 266, 386, 0x48c00044, kItems};

}  // namespace

// The static is built on the first call only, so the resource is registered once however often the
// template is fetched. The caller always gets kTemplate itself.
const DialogTemplate& PrefsPageTemplate() {
  // Registered under this library's module, where the page's resource instance points.
  static const orvik::hostsdk::DialogTemplateResource resource(kTemplate);
  return kTemplate;
}
