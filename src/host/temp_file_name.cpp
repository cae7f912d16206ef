/*
 * Joins folder and file name, adding "/" only when the folder needs one.
 */
#include "temp_file_name.h"

#include <cinttypes>
#include <cstdio>

std::string MakeTempFileName(std::string_view folder, std::uint64_t processId, const void* owner) {
  const bool hasSeparator = folder.empty() || folder.back() == '/' || folder.back() == '\\';
  char tail[64];
  // The longest tail is 39 characters, well within 64.
  std::snprintf(tail, sizeof tail, "DF%" PRIX64 "_%016" PRIXPTR ".tga", processId,
                reinterpret_cast<std::uintptr_t>(owner));
  std::string name(folder);
  if (!hasSeparator) name += '/';
  name += tail;
  return name;
}
