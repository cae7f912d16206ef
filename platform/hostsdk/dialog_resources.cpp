/*
 * Keeps a process-wide table of (module, template) pairs under a mutex. Each
 * DialogTemplateResource adds its pair when constructed and removes it when destroyed.
 * FindDialogTemplate searches the table newest first for a module and template number.
 */
#include "hostsdk/dialog_resources.h"

#include <algorithm>
#include <mutex>
#include <ranges>
#include <vector>

namespace orvik::hostsdk {

namespace {

struct ResourceEntry {
  ModuleHandle module;
  const ui::DialogTemplate* dialog;
};

struct ResourceTable {
  std::mutex mutex;
  std::vector<ResourceEntry> entries;
};

ResourceTable& Table() {
  // A function-local static, so resources built by static initialisers in any library find the
  // table already constructed.
  static ResourceTable table;
  return table;
}

}  // namespace

const ui::DialogTemplate* FindDialogTemplate(ModuleHandle module, int templateId) {
  ResourceTable& table = Table();
  const std::lock_guard lock(table.mutex);
  // The latest registration wins, as with a library loaded over an older one.
  for (const ResourceEntry& entry : table.entries | std::views::reverse) {
    if (entry.module == module && entry.dialog->id == templateId) return entry.dialog;
  }
  return nullptr;
}

DialogTemplateResource::DialogTemplateResource(const ui::DialogTemplate& dialog)
    : module_(ModuleOf(&dialog)), dialog_(&dialog) {
  ResourceTable& table = Table();
  const std::lock_guard lock(table.mutex);
  table.entries.push_back({module_, dialog_});
}

DialogTemplateResource::~DialogTemplateResource() {
  ResourceTable& table = Table();
  const std::lock_guard lock(table.mutex);
  // Entries match on the template's address, not its number, so another template with the same
  // number stays registered.
  std::erase_if(table.entries, [this](const ResourceEntry& entry) {
    return entry.module == module_ && entry.dialog == dialog_;
  });
}

}  // namespace orvik::hostsdk
