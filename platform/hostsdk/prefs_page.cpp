/*
 * Builds a preferences page as both a PropertyPage and an Object, taking the page's dialog
 * template number from the kPrefsPageTemplate construction tag.
 */
#include "hostsdk/prefs_page.h"

#include <limits>

#include "hostsdk/host_tags.h"

namespace orvik::hostsdk {

namespace {

int TemplateNumber(const TagList& tags) {
  const std::int64_t number = tags.GetLong(kPrefsPageTemplate, 0);
  // A missing tag, a negative value and anything above INT_MAX all become 0; 3000000000 gives 0.
  return number < 0 || number > std::numeric_limits<int>::max() ? 0 : static_cast<int>(number);
}

}  // namespace

const FuID PrefsPage::ClassID("PrefsPage");

PrefsPage::PrefsPage(Registry* record, const ScriptVal& value, const TagList& tags)
    : PropertyPage(TemplateNumber(tags)), Object(record, value, tags) {}

PrefsPage::~PrefsPage() = default;

}  // namespace orvik::hostsdk
