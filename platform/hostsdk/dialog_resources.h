// Dialog templates by module and template number, as a library's resources hold them. A library
// registers its templates at load (a static DialogTemplateResource) and a page finds its template
// in its resource instance.
#pragma once

#include "hostsdk/module_handle.h"
#include "ui/dialog_template.h"

namespace orvik::hostsdk {

// Null when `module` holds no template with that number.
const ui::DialogTemplate* FindDialogTemplate(ModuleHandle module, int templateId);

// Registers a template under the module that holds it (found from the template's address) for
// as long as it lives. A template that no module holds (one on the heap or stack) is registered
// under the null module.
class DialogTemplateResource {
 public:
  explicit DialogTemplateResource(const ui::DialogTemplate& dialog);
  ~DialogTemplateResource();
  DialogTemplateResource(const DialogTemplateResource&) = delete;
  DialogTemplateResource& operator=(const DialogTemplateResource&) = delete;

  ModuleHandle Module() const { return module_; }

 private:
  ModuleHandle module_;
  const ui::DialogTemplate* dialog_;
};

}  // namespace orvik::hostsdk
