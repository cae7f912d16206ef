// The library exports nothing: loading it builds the two class registration records below in the
// host's class registry, the preview device's first; unloading destroys them in reverse order.
#include <cstdint>

#include "hostsdk/fu_id.h"
#include "hostsdk/fusion_app.h"
#include "hostsdk/host_tags.h"
#include "hostsdk/object.h"
#include "hostsdk/registry.h"
#include "hostsdk/script_info.h"
#include "output_manager.h"
#include "tarsa_df_prefs_page.h"
#include "tarsa_df_preview.h"

namespace {

using orvik::hostsdk::FuID;
using orvik::hostsdk::Object;
using orvik::hostsdk::Registry;
using orvik::hostsdk::ScriptInfo;
using orvik::hostsdk::TagList;
namespace host = orvik::hostsdk;

// "Built: " and the build date in the compiler's form ("Nov  3 2011").
constexpr char kBuildText[] = "Built: " __DATE__;

constexpr std::int64_t kPreviewClassType = 0x1c0000;
constexpr std::int64_t kPrefsPageClassType = 0x230000;
constexpr host::Tag kPreviewTag12 = host::kRegTag12;
constexpr host::Tag kPreviewTag05 = host::kRegTag05;
constexpr host::Tag kPreviewTag06 = host::kRegTag06;
constexpr host::Tag kPrefsPageTag2b = host::kRegTag2B;

// ---- the preview device ----

// The output manager comes up with the class and goes down with it.
bool InitPreviewClass() {
  try {
    return CreateOutputManager() == kOutputManagerOk;
  } catch (...) {
    return false;
  }
}

std::int32_t CleanupPreviewClass() {
  try {
    return DestroyOutputManager();
  } catch (...) {
    return kOutputManagerFailed;
  }
}

// The device's Object base is its first base: the pointer stays what it is.
Object* PreviewToObject(void* instance) { return static_cast<TarsaDFPreview*>(instance); }
void* PreviewFromObject(Object* object) { return static_cast<TarsaDFPreview*>(object); }

ScriptInfo previewScriptInfo(1, "Orvik.Orvik", "", "", &PreviewToObject, &PreviewFromObject);
const FuID previewClassId("Orvik.Orvik");
Registry previewRegistration(previewClassId,
                             TagList{
                                 {host::kRegClassInit, &InitPreviewClass},
                                 {host::kRegClassCleanup, &CleanupPreviewClass},
                                 {host::kRegClassType, kPreviewClassType},
                                 {host::kRegBuildText, kBuildText},
                                 {host::kRegBaseClassId, &orvik::hostsdk::Preview::ClassID},
                                 {host::kRegScriptInfo, &previewScriptInfo},
                                 {host::kRegDisplayName, "Orvik Preview"},
                                 {host::kRegFactory, &TarsaDFPreview::Factory},
                                 {kPreviewTag12, 0},
                                 {kPreviewTag05, 1},
                                 {kPreviewTag06, 1},
                             });

// ---- the preferences page ----

bool InitPrefsPageClass() {
  orvik::hostsdk::GetApp();
  return true;
}

std::int32_t CleanupPrefsPageClass() { return 0; }

// The page's Object base is its second base (after the property page): the pointer moves.
Object* PrefsPageToObject(void* instance) { return static_cast<TarsaDFPrefsPage*>(instance); }
void* PrefsPageFromObject(Object* object) { return static_cast<TarsaDFPrefsPage*>(object); }

ScriptInfo prefsPageScriptInfo(1, "TarsaDFPrefsPage", "", "", &PrefsPageToObject,
                               &PrefsPageFromObject);
const FuID prefsPageClassId("TarsaDFPrefsPage");
Registry prefsPageRegistration(prefsPageClassId,
                               TagList{
                                   {host::kRegClassInit, &InitPrefsPageClass},
                                   {host::kRegClassCleanup, &CleanupPrefsPageClass},
                                   {host::kRegClassType, kPrefsPageClassType},
                                   {host::kRegBuildText, kBuildText},
                                   {host::kRegBaseClassId, &orvik::hostsdk::PrefsPage::ClassID},
                                   {host::kRegScriptInfo, &prefsPageScriptInfo},
                                   {host::kRegFactory, &TarsaDFPrefsPage::Factory},
                                   {host::kRegDisplayName, "I/O\\Orvik Preview"},
                                   {kPrefsPageTag2b, 1},
                               });

}  // namespace
