// A look at an OpenEXR file's header before OpenImageIO opens it. OpenEXR reserves the size an
// attribute declares before reading its value, so a few hundred bytes that declare a 1.6 GB
// attribute cost 1.6 GB and seconds to refuse. No attribute of a real file is larger than the file.
#pragma once

#include <string>

namespace orvik::host {

// Empty when the file is not an OpenEXR file (by its first four bytes) or every attribute its
// header(s) declare fits in the bytes the file has; else the reason, starting "its OpenEXR header".
std::string ExrHeaderProblem(const std::string& path);

}  // namespace orvik::host
